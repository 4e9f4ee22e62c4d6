// The off-screen frame, its transfer to the screen, the palette fades, and
// the line and span primitives: the drawing services of the platform layer.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/pc.h"

// 64,000 bytes, allocated once by the demo, and FramePadding bytes after
// them that no picture shows: room for the fills' whole-word reads and
// writes, which leave every byte they do not fill as it was.
extern std::uint8_t* FrameBuffer;

// Start of row y in FrameBuffer and GraphicsScreen: y * 320, looked up as the
// 16-bit code did, with no multiply per pixel. Fixed at compile time, so the
// drawing services work before the demo has built anything.
inline constexpr std::array<std::uint16_t, 200> RowOffsets = [] {
    std::array<std::uint16_t, 200> rows{};
    for (int y = 0; y < 200; ++y) rows[y] = static_cast<std::uint16_t>(y * ScreenWidth);
    return rows;
}();
constexpr int FramePadding = 1024;
extern std::uint8_t dissolvePhase;  // 0..5, kept for the whole run

void AllocateFrameBuffer();
void ClearFrame();
void ShowFrame(std::uint8_t* screen);
void DissolveFrame(std::uint8_t* screen);

extern Palette savedPalette;
extern Palette workPalette;

void FadeOut(std::uint8_t step);
void FadeIn(std::uint8_t step);

void DrawLine(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t colour);

// One colour in every byte of a word, for the run fills below.
constexpr std::uint64_t RunPattern(std::uint8_t colour) { return 0x0101010101010101u * colour; }

// The first length (0..8) bytes of the 8 from p on take the pattern; the
// others are written back as they were read.
inline void MergeRun(std::uint8_t* p, std::int64_t length, std::uint64_t pattern) {
    static_assert(std::endian::native == std::endian::little, "the merge mask keeps the low bytes first");
    static constexpr std::uint64_t LowBytes[9] = {
        0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF};
    std::uint64_t old;
    std::memcpy(&old, p, 8);
    const std::uint64_t merged = old ^ ((old ^ pattern) & LowBytes[length]);
    std::memcpy(p, &merged, 8);
}

// Sets length (1..320) bytes from p on, with at least 8 bytes of the frame
// from p on. The head's spans are mostly one to eight pixels, so those take
// one 8-byte read, merge and write, with no branch on the length; the bytes
// past the run are written back as they were read. Longer runs are whole
// 8-byte stores, the last one overlapping.
inline void FillRunAt(std::uint8_t* p, std::int64_t length, std::uint64_t pattern) {
    if (length <= 8) [[likely]] {
        MergeRun(p, length, pattern);
        return;
    }
    for (std::int64_t k = 0; k < length - 8; k += 8) std::memcpy(p + k, &pattern, 8);
    std::memcpy(p + length - 8, &pattern, 8);
}

// Sets length (1..320) bytes of frame (FrameBuffer, which the caller keeps in
// a local: a byte store could alias the global pointer and force a reload)
// from offset on.
inline void FillRun(std::uint8_t* frame, int offset, int length, std::uint64_t pattern) {
    if (length <= 8 && offset > ScreenBytes - 8) {  // the frame's last bytes: no 8-byte read past its end
        for (int k = 0; k < length; ++k) frame[offset + k] = static_cast<std::uint8_t>(pattern);
        return;
    }
    FillRunAt(frame + offset, length, pattern);
}

// Fills columns x1..x2 of the row at rowOffset. The length is unsigned 16-bit:
// a reversed span wraps to a huge length and is refused.
inline void DrawSpan(std::int16_t x1, std::int16_t x2, std::uint16_t rowOffset, std::uint8_t colour) {
    const std::uint16_t length = static_cast<std::uint16_t>(x2 - x1 + 1);
    if (length > 320 || length == 0) return;
    FillRun(FrameBuffer, rowOffset + x1, length, RunPattern(colour));
}

// Program-load values of this layer's variables, for a fresh run in the same process.
void ResetFrameState();
