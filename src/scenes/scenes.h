// The other scenes: line casting, the text-mode particle field and scene,
// the announcement; and the program's one pseudo-random generator.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

#include "platform/fpu.h"
#include "platform/pc.h"

// Linear congruential generator, 32-bit state, 0 at program load; the
// announcement scene reseeds it once from the time of day.
extern std::uint32_t randSeed;
std::uint16_t Random(std::uint16_t n);
// The state formed from a time of day: centiseconds since midnight.
std::uint32_t SeedFromTime(const TimeOfDay& t);

// Real-to-integer conversions of the scenes: Round to nearest with halves to
// even, Trunc toward zero. Every value rounded is far below 2^51, and the
// fast way costs the rings' 21,630 points a frame no call into the maths library.
inline std::int16_t RoundReal(double v) { return static_cast<std::int16_t>(RoundEvenFast(v)); }
inline std::int16_t TruncReal(double v) { return static_cast<std::int16_t>(std::trunc(v)); }

// The particle field's reals lived in a 40-bit-significand format: results
// are formed in extended precision and rounded to that form when stored.
// A double holds every such value exactly.
using Real = double;
Real StoreReal(long double v);
// StoreReal's value from the x87 format's bits where the machine has it; what
// the scene calls.
Real StoreRealFast(long double v);

struct Particle {
    Real x;     // column, 0..79 when drawn
    Real y;     // row, 0 <= y < 49 when drawn
    Real vx;    // columns per step
    Real kind;  // 0 <= kind < 3: letter and fall speed
};

constexpr int MaxParticles = 200;

struct ParticleField {
    Real windBias;   // -1.2..-0.8
    Real windDrift;  // -0.001..0.001
    Particle particles[MaxParticles];
    std::uint16_t particleCount;
};

// The frame is composed here and reaches TextScreen in one copy after the retrace.
extern std::uint8_t TextShadow[TextBytes];
extern const char groupLetters[4];

void InitParticleField(ParticleField& field);
void StepParticleField(ParticleField& field);

extern const std::string_view LineCastingCaption;
extern const std::string_view TextSceneCaptions[4];
extern const std::string_view AnnouncementLines[4];
extern const std::string_view unleashLine;
extern const std::string_view DemoNames[7];

// The caption scenes' pauses are counted in retraces.
inline void WaitRetraces(int n) {
    for (int k = 0; k < n; ++k) WaitRetrace();
}

void RunLineCastingScene();
void RunTextModeScene();
void RunAnnouncementScene();

// Program-load values of the scenes' variables (the generator's state).
void ResetSceneState();
