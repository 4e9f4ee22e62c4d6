// InitParticleField and StepParticleField: falling "TMT" letters on 80x50 text.
#include <cstring>

#include "scenes/scenes.h"

std::uint8_t TextShadow[TextBytes];
const char groupLetters[4] = {'T', 'M', 'T', 0};

namespace {
// The stored constants, each the nearest value of the real format.
const Real WindDriftLimit = StoreRealFast(0.001L);
const Real WindBiasHigh = StoreRealFast(-0.8L);
const Real WindBiasLow = StoreRealFast(-1.2L);
const Real WindBiasStart = StoreRealFast(-1.0L);
const Real LastColumn = 79.0;
const Real LastRow = 49.0;
}  // namespace

void InitParticleField(ParticleField& field) {
    field.windDrift = 0.0;
    field.windBias = WindBiasStart;
    field.particleCount = 0;
}

void StepParticleField(ParticleField& field) {
    // Blank on light grey: character 0, attribute 7.
    for (int cell = 0; cell < TextBytes; cell += 2) {
        TextShadow[cell] = 0;
        TextShadow[cell + 1] = 7;
    }

    // The wind: a bounded random walk of its drift, and of the bias by the drift.
    field.windDrift = StoreRealFast(field.windDrift + Random(3) / 10000.0L - 0.0001L);
    if (field.windDrift > WindDriftLimit) field.windDrift = WindDriftLimit;
    if (field.windDrift < -WindDriftLimit) field.windDrift = -WindDriftLimit;
    field.windBias = StoreRealFast(static_cast<long double>(field.windBias) + field.windDrift);
    if (field.windBias > WindBiasHigh) field.windBias = WindBiasHigh;
    if (field.windBias < WindBiasLow) field.windBias = WindBiasLow;

    // Draw, then move; a later particle overwrites an earlier one in its cell.
    const std::uint16_t count = field.particleCount;
    for (int n = 0; n < count; ++n) {
        Particle& p = field.particles[n];
        const std::uint8_t attribute = static_cast<std::uint8_t>(Random(256));  // blink bit included
        const char letter = groupLetters[TruncReal(p.kind)];
        const int cell = (RoundReal(p.y) * TextColumns + RoundReal(p.x)) * 2;
        TextShadow[cell] = static_cast<std::uint8_t>(letter);
        TextShadow[cell + 1] = attribute;

        p.vx = StoreRealFast(static_cast<long double>(p.vx) + Random(3) / 128.0L + field.windBias / 128.0L);
        p.x = StoreRealFast(static_cast<long double>(p.x) + p.vx);
        p.y = StoreRealFast(static_cast<long double>(p.y) + (p.kind + 1.0L) / 3.0L);
        // Strict compares: exactly 0 and exactly 79 are on the screen and stay.
        if (p.x < 0.0) p.x = LastColumn;
        if (p.x > LastColumn) p.x = 0.0;
        if (p.y >= LastRow) {
            p.x = Random(80);
            p.vx = 0.0;
            p.y = 0.0;
            p.kind = Random(3);
        }
    }

    // One new particle a step until the field is full; first drawn next step.
    if (field.particleCount < MaxParticles) {
        Particle& p = field.particles[field.particleCount++];
        p.vx = 0.0;
        p.x = Random(80);
        p.y = 0.0;
        p.kind = Random(48) / 16.0;
    }

    WaitRetrace();
    std::memcpy(TextScreen, TextShadow, TextBytes);  // the text memory is only ever written
}
