// The text modes' character sets, our own drawing: 8x8 for 80x50 and 8x16
// for 80x25. One byte per scan line, bit 7 the leftmost dot.
#pragma once

#include <cstdint>

extern const std::uint8_t TextFont8x8[256][8];
extern const std::uint8_t TextFont8x16[256][16];
