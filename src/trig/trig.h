// Sines and cosines in half degrees, built once at start-up; read by the head
// scene and the line casting. Angles are table steps of 1/720 of a turn.
#pragma once

// sin(i * pi / 360) and cos(i * pi / 360): three turns, so a sum of two
// angles each below 720 indexes the table directly.
extern float SinTable[2160];
extern float CosTable[2160];

// Fills SinTable and CosTable (the name is the demo's own, for the tables of
// its geometry; the window's geometry is monitor/window_fit.h).
void BuildGeometryTables();
