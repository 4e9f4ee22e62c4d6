// ClearFrame, ShowFrame and the six-phase dissolve.
#include "platform/frame.h"

#include <cstring>

std::uint8_t* FrameBuffer = nullptr;
std::uint8_t dissolvePhase = 0;

void AllocateFrameBuffer() {
    // One block for the whole run; its contents stay undefined until ClearFrame.
    if (FrameBuffer == nullptr) FrameBuffer = new std::uint8_t[ScreenBytes];
}

void ClearFrame() { std::memset(FrameBuffer, 0, ScreenBytes); }

void ShowFrame(std::uint8_t* screen) { std::memcpy(screen, FrameBuffer, ScreenBytes); }

void DissolveFrame(std::uint8_t* screen) {
    dissolvePhase = dissolvePhase < 5 ? dissolvePhase + 1 : 0;
    // 320 = 6 * 53 + 2, so the phase of pixel (x, y) is (x + 2y) mod 6:
    // each phase is a set of diagonals, and six calls cover every pixel once.
    for (int k = dissolvePhase; k < ScreenBytes; k += 6) screen[k] = FrameBuffer[k];
}

void ResetFrameState() { dissolvePhase = 0; }
