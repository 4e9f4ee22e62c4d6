// NoteTable: the speaker frequency of each note of the tune.
#include <cmath>

#include "music/music.h"

std::uint16_t NoteTable[102];

void BuildNoteTable() {
    // Worked in a 40-bit real on the PC; for all 102 entries that gives
    // the same integers as double precision, halves to even.
    for (int i = 0; i < 102; ++i) NoteTable[i] = static_cast<std::uint16_t>(std::nearbyint(20.0 * std::pow(1.0595, i)));
}
