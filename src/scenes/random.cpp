// Random, its seed from the clock, and the particle field's stored reals.
#include <cmath>

#include "scenes/scenes.h"

std::uint32_t randSeed = 0;

std::uint16_t Random(std::uint16_t n) {
    randSeed = randSeed * 134775813u + 1u;
    // The high half of state * n scales the state to 0..n-1 without a division.
    return static_cast<std::uint16_t>((std::uint64_t(randSeed) * n) >> 32);
}

std::uint32_t SeedFromTime(const TimeOfDay& t) {
    // Hundredths since midnight: the finest the clock gives, so runs started
    // a moment apart draw from different places in the sequence.
    return ((std::uint32_t(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

Real StoreReal(long double v) {
    if (v == 0) return 0;
    // 40 significant bits; the first dropped bit rounds the magnitude up.
    int exponent;
    const long double m = std::frexp(std::fabs(v), &exponent);  // 0.5 <= m < 1
    const long double kept = std::floor(std::ldexp(m, 40) + 0.5L);
    const Real magnitude = static_cast<Real>(std::ldexp(kept, exponent - 40));
    return v < 0 ? -magnitude : magnitude;
}

void ResetSceneState() { randSeed = 0; }
