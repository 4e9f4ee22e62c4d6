// The off-screen frame, its transfer to the screen, the palette fades, and
// the line and span primitives: the drawing services of the platform layer.
#pragma once

#include <cstdint>

#include "platform/pc.h"

extern std::uint8_t* FrameBuffer;  // 64,000 bytes, allocated once by the driver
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
void DrawSpan(std::int16_t x1, std::int16_t x2, std::uint16_t rowOffset, std::uint8_t colour);

// Program-load values of this layer's variables, for a fresh run in the same process.
void ResetFrameState();
