// Random, its seed from the clock, and the particle field's stored reals.
#include <cfloat>
#include <cmath>
#include <cstring>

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

Real StoreRealFast(long double v) {
#if LDBL_MANT_DIG == 64 && FLT_RADIX == 2
    // The x87 format holds the significand as 64 bits with its leading one:
    // the same rounding is an add and a shift, then the 40 bits go straight
    // into a double's 52. Zero, the denormals and whatever a double cannot
    // hold take the general way.
    std::uint64_t significand;
    std::uint16_t signAndExponent;
    std::memcpy(&significand, &v, sizeof significand);
    std::memcpy(&signAndExponent, reinterpret_cast<const unsigned char*>(&v) + sizeof significand,
                sizeof signAndExponent);
    int exponent = (signAndExponent & 0x7FFF) - 16383;
    if ((significand >> 63) != 0 && exponent > -1000 && exponent < 1000) {
        const std::uint64_t rounded = significand + (std::uint64_t{1} << 23);
        std::uint64_t kept = rounded >> 24;  // leading one at bit 39
        if (rounded < significand) {         // all ones rounded up: the next power of two
            kept = std::uint64_t{1} << 39;
            ++exponent;
        }
        const std::uint64_t bits = std::uint64_t(signAndExponent >> 15) << 63 | std::uint64_t(exponent + 1023) << 52 |
                                   (kept << 13 & ((std::uint64_t{1} << 52) - 1));
        Real stored;
        std::memcpy(&stored, &bits, sizeof stored);
        return stored;
    }
#endif
    return StoreReal(v);
}

void ResetSceneState() { randSeed = 0; }
