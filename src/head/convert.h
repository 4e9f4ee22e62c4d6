// Float-to-integer conversions of the 3D path, defined for every input:
// the 16-bit values keep the low bits of the truncated value, as a 16-bit
// store of a wider integer would, and NaN or an infinity gives 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "narrowing a double to a single relies on IEEE rounding and infinities");

// Rounds to single the way the FPU stores a result: nearest, overflow to infinity.
inline float Single(double v) { return static_cast<float>(v); }

// Low 16 bits of Trunc(v), two's complement. fmod is exact, so the wrap is
// exact for every finite double, however large.
inline std::int16_t TruncLow16(double v) {
    if (!std::isfinite(v)) return 0;
    const double r = std::fmod(std::trunc(v), 65536.0);  // (-65536, 65536), a whole number
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int32_t>(r) & 0xFFFF));
}
