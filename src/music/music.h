// The four-voice tune and its timer-interrupt player. musicRow is the demo's
// musical clock. Only the handler writes musicTick and musicRow; the main flow
// writes musicOn and ticksPerRow. On the SDL host the handler runs on the
// audio thread, so all four are atomics.
#pragma once

#include <atomic>
#include <cstdint>

// Hz of note i, about 20 * 1.0595^i; built once at start-up, before the
// handler is installed.
extern std::uint16_t NoteTable[102];
void BuildNoteTable();

struct PatternEntry {
    std::uint8_t note;  // index into NoteTable
    std::uint8_t gate;  // 0: the voice rests on its tick
};

// Voice-major: voice v (1..4), row r (1..64) at entry 64 * (v - 1) + (r - 1).
extern const PatternEntry MusicPattern[4 * 64];
extern const PatternEntry* activePattern;

extern std::atomic<std::uint8_t> ticksPerRow;
extern std::atomic<std::uint8_t> musicTick;
extern std::atomic<std::uint8_t> musicRow;
extern std::atomic<std::uint8_t> musicOn;

void MusicTimerHandler();

// Program-load values, for a fresh run in the same process.
void ResetMusicState();
