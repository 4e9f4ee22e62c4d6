// Lookup tables built once at start-up and only read afterwards.
#pragma once

#include <cstdint>

extern std::uint16_t NoteTable[102];     // Hz, about 20 * 1.0595^i
extern std::uint16_t RowOffsets[200];    // y * 320
extern float SinTable[2160];             // sin(i * pi / 360): three turns of half degrees
extern float CosTable[2160];

void BuildNoteTable();
void BuildGeometryTables();
