// MusicPattern and MusicTimerHandler.
#include "music/music.h"
#include "platform/pc.h"

namespace {
constexpr PatternEntry N(std::uint8_t note) { return {note, 111}; }
constexpr PatternEntry Rest{0, 0};
}  // namespace

// Sixteen entries a line, one line per quarter of a voice.
// clang-format off
const PatternEntry MusicPattern[4 * 64] = {
    // voice 1, rows 1-16
    N(24), N(36), N(24), N(36), N(24), N(36), N(24), N(36), N(31), N(43), N(31), N(43), N(31), N(43), N(31), N(43),
    // voice 1, rows 17-32
    N(27), N(39), N(27), N(39), N(27), N(39), N(27), N(39), N(32), N(44), N(32), N(44), N(29), N(41), N(29), N(41),
    // voice 1, rows 33-48
    N(24), N(36), N(24), N(36), N(24), N(36), N(24), N(36), N(31), N(43), N(31), N(43), N(31), N(43), N(31), N(43),
    // voice 1, rows 49-64
    N(27), N(39), N(27), N(39), N(27), N(39), N(27), N(39), N(32), N(44), N(32), N(44), N(29), N(41), N(29), N(41),
    // voice 2, rows 1-16
    N(48), Rest, Rest, N(48), Rest, Rest, N(48), Rest, N(48), Rest, Rest, N(48), Rest, Rest, N(48), Rest,
    // voice 2, rows 17-32
    N(48), Rest, Rest, Rest, Rest, Rest, Rest, Rest, N(50), N(50), Rest, N(50), N(48), Rest, N(48), Rest,
    // voice 2, rows 33-48
    N(48), Rest, N(48), Rest, N(48), Rest, Rest, Rest, Rest, Rest, N(50), N(50), Rest, N(50), Rest, Rest,
    // voice 2, rows 49-64
    N(51), Rest, Rest, Rest, Rest, Rest, Rest, Rest, N(56), N(56), N(56), N(56), Rest, N(50), N(50), Rest,
    // voice 3, rows 1-16
    N(51), Rest, Rest, N(51), Rest, Rest, N(51), Rest, N(51), Rest, Rest, N(51), Rest, Rest, N(51), Rest,
    // voice 3, rows 17-32
    N(51), Rest, Rest, Rest, Rest, Rest, Rest, Rest, N(53), N(53), Rest, N(53), N(51), Rest, N(51), Rest,
    // voice 3, rows 33-48
    N(51), Rest, N(51), Rest, N(51), Rest, Rest, Rest, Rest, Rest, N(55), N(55), Rest, N(53), Rest, Rest,
    // voice 3, rows 49-64
    N(55), Rest, Rest, Rest, Rest, Rest, Rest, Rest, N(60), N(60), N(60), N(60), Rest, N(55), N(55), Rest,
    // voice 4, rows 1-16
    N(55), Rest, Rest, N(55), Rest, Rest, N(55), Rest, N(56), Rest, Rest, N(55), Rest, Rest, N(56), Rest,
    // voice 4, rows 17-32
    N(55), Rest, Rest, Rest, Rest, Rest, Rest, Rest, N(58), N(58), Rest, N(58), N(53), Rest, N(55), Rest,
    // voice 4, rows 33-48
    N(60), Rest, N(58), Rest, N(55), Rest, Rest, Rest, Rest, Rest, N(58), N(58), Rest, N(58), Rest, Rest,
    // voice 4, rows 49-64
    N(58), Rest, Rest, Rest, Rest, Rest, Rest, Rest, N(63), N(63), N(63), N(63), Rest, N(58), N(58), Rest,
};
// clang-format on

const PatternEntry* activePattern = nullptr;

std::atomic<std::uint8_t> ticksPerRow{0};
std::atomic<std::uint8_t> musicTick{0};
std::atomic<std::uint8_t> musicRow{1};
std::atomic<std::uint8_t> musicOn{0};

void MusicTimerHandler() {
    if (musicOn.load() != 0) {
        // One voice per tick: tick k of a row sounds voice k, a fast broken chord.
        std::uint8_t tick = static_cast<std::uint8_t>(musicTick.load() + 1);
        if (tick > ticksPerRow.load()) tick = 1;
        musicTick.store(tick);
        const std::uint8_t row = musicRow.load();
        const PatternEntry& entry = activePattern[64 * (tick - 1) + (row - 1)];
        if (entry.gate != 0)
            StartTone(NoteTable[entry.note]);
        else
            StopTone();
        if (tick == ticksPerRow.load()) musicRow.store(row < 64 ? row + 1 : 1);
    }
    // The system's tick goes on after the music work, on every tick.
    previousTimerHandler.load()();
}

void ResetMusicState() {
    ticksPerRow.store(0);
    musicTick.store(0);
    musicRow.store(1);
    musicOn.store(0);
    activePattern = nullptr;
}
