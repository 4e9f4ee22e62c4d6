// The head frame's fast paths: the frame of head_frame.cpp, drawn in vector
// registers and in integers where the arithmetic allows. Their one contract:
// the pixels of DrawHeadFrame and FillTriangle, every one. To change the
// picture, change the definition first, then make the fast paths match.
#pragma once

#include <cstdint>

#include "head/head.h"

// Which code draws DrawHeadFrameFast's frames. Vector: the per-frame passes two
// doubles and four integers wide (SSE2, or NEON elsewhere). WideVector: the
// same source built for AVX2, four doubles and eight integers wide. Chosen at
// start from what the processor has; tests switch it to check every path.
enum class HeadFramePath : std::uint8_t { Plain, Vector, WideVector };
extern HeadFramePath headFramePath;
bool HeadFramePathRuns(HeadFramePath path);  // built in, and the processor has it

// FillTriangle's pixels, with the rows above the screen stepped over at once
// and the spans written as whole words: any corners.
void FillTriangleFast(const ScreenVertex& first, const ScreenVertex& second, const ScreenVertex& third,
                      std::uint8_t colour);

// Corners that are whole numbers on the screen (offsets -160..159 and
// -100..99), the scene's common case: FillTriangle's pixels in integer
// arithmetic, a whole run of triangles per call, filled in order, as wide as
// headFramePath says. A triangle the integers cannot take (an edge more than
// 256 pixels wide per row, or a corner off the screen) goes to FillTriangleFast.
struct ScreenPoint {
    std::int16_t x, y;
};
struct alignas(16) ScreenTriangle {  // one 16-byte load
    ScreenPoint corner[3];
    std::uint8_t colour;
};
void FillTrianglesOnScreen(const ScreenTriangle* triangles, int count);
