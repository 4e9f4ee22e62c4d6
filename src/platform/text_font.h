// The text modes' character sets, our own drawing: 8x8 for 80x50 and 8x16
// for 80x25. One byte per scan line, bit 7 the leftmost dot.
#pragma once

#include <array>
#include <cstdint>

template <int Lines>
using TextFont = std::array<std::array<std::uint8_t, Lines>, 256>;

extern const TextFont<8> TextFont8x8;
extern const TextFont<16> TextFont8x16;
