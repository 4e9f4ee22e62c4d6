// Float-to-integer conversions of the 3D path, defined for every input:
// the 16-bit values keep the low bits of the truncated value, as a 16-bit
// store of a wider integer would, and NaN or an infinity gives 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/fpu.h"  // RoundEven

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "narrowing a double to a single relies on IEEE rounding and infinities");

// Rounds to single the way the FPU stores a result: nearest, overflow to infinity.
inline float Single(double v) { return static_cast<float>(v); }

// Low 16 bits of Trunc(v), two's complement. A conversion to int32 truncates
// by itself; beyond its range fmod, which is exact, takes the low bits first.
inline std::int16_t TruncLow16(double v) {
    const auto low16 = [](std::int32_t i) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(i & 0xFFFF)); };
    if (std::fabs(v) < 2147483648.0) return low16(static_cast<std::int32_t>(v));
    if (!std::isfinite(v)) return 0;
    return low16(static_cast<std::int32_t>(std::fmod(std::trunc(v), 65536.0)));
}
