// The FPU's default rounding, round to nearest with halves to even (so 2.5
// gives 2), as the demo's conversions of reals to whole numbers rely on it.
#pragma once

#include <cmath>

// Adding 1.5 * 2^52 leaves no bits below the units, so the FPU's own rounding
// does the work, and taking it away again is exact for every |v| < 2^51.
constexpr double RoundEvenShift = 6755399441055744.0;      // 1.5 * 2^52
constexpr double RoundEvenFastLimit = 2251799813685248.0;  // 2^51
// RoundEven's result for |v| < RoundEvenFastLimit, but a zero always +0:
// without a call into the maths library or a branch.
inline double RoundEvenFast(double v) { return (v + RoundEvenShift) - RoundEvenShift; }

// For every input, the sign kept (-0.4 gives -0). From 2^52 on a double is
// whole already; infinities and NaN are their own result.
inline double RoundEven(double v) {
    const double a = std::fabs(v);
    if (!(a < 4503599627370496.0)) return v;  // 2^52
    // 2^51 is even, so taking it off first keeps the parity of the result.
    const double r =
        a < RoundEvenFastLimit ? RoundEvenFast(a) : RoundEvenFast(a - RoundEvenFastLimit) + RoundEvenFastLimit;
    return std::copysign(r, v);
}
