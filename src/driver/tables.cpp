// NoteTable, RowOffsets, SinTable, CosTable.
#include "driver/tables.h"

#include <cmath>

std::uint16_t NoteTable[102];
std::uint16_t RowOffsets[200];
float SinTable[2160];
float CosTable[2160];

void BuildNoteTable() {
    // The original ran this in a 40-bit real; for all 102 entries that gives
    // the same integers as double precision, halves to even.
    for (int i = 0; i < 102; ++i)
        NoteTable[i] = static_cast<std::uint16_t>(std::nearbyint(20.0 * std::pow(1.0595, i)));
}

void BuildGeometryTables() {
    for (int y = 0; y < 200; ++y) RowOffsets[y] = static_cast<std::uint16_t>(y * 320);
    // Angle formed in extended precision, then rounded once to single.
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int i = 0; i < 2160; ++i) SinTable[i] = static_cast<float>(std::sin(i / 360.0L * pi));
    for (int i = 0; i < 2160; ++i) CosTable[i] = static_cast<float>(std::cos(i / 360.0L * pi));
}
