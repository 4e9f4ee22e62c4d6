// ClearFrame, ShowFrame and the six-phase dissolve.
#include "platform/frame.h"

#include <cstring>

std::uint8_t* FrameBuffer = nullptr;
std::uint8_t dissolvePhase = 0;

void AllocateFrameBuffer() {
    // One block for the whole run; its contents stay undefined until ClearFrame.
    if (FrameBuffer == nullptr) FrameBuffer = new std::uint8_t[ScreenBytes + FramePadding]();
}

void ClearFrame() { std::memset(FrameBuffer, 0, ScreenBytes); }

void ShowFrame(std::uint8_t* screen) { std::memcpy(screen, FrameBuffer, ScreenBytes); }

void DissolveFrame(std::uint8_t* screen) {
    dissolvePhase = dissolvePhase < 5 ? dissolvePhase + 1 : 0;
    // 320 = 6 * 53 + 2, so the phase of pixel (x, y) is (x + 2y) mod 6:
    // each phase is a set of diagonals, and six calls cover every pixel once.
    // Blocks of 48 bytes, three 16-byte merges each: 48 is a multiple of 6, so
    // every block takes the same three masks. The bytes left over after the
    // last whole block go one at a time.
    using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
    Bytes16 mask[3];
    for (int k = 0; k < 48; ++k) mask[k / 16][k % 16] = k % 6 == dissolvePhase ? 0xFF : 0;
    const std::uint8_t* from = FrameBuffer;
    constexpr int Blocks = ScreenBytes / 48;
    for (int b = 0; b < Blocks; ++b) {
        for (int part = 0; part < 3; ++part) {
            const int at = b * 48 + part * 16;
            Bytes16 shown, drawn;
            std::memcpy(&shown, screen + at, 16);
            std::memcpy(&drawn, from + at, 16);
            shown ^= (shown ^ drawn) & mask[part];
            std::memcpy(screen + at, &shown, 16);
        }
    }
    for (int k = Blocks * 48 + dissolvePhase; k < ScreenBytes; k += 6) screen[k] = from[k];
}

void ResetFrameState() { dissolvePhase = 0; }
