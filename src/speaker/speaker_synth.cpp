// The PC speaker, sample by sample: PIT channel 2 in mode 3, band-limited
// edges, and a small cone in a PC case.
#include "speaker/speaker_synth.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int Width = SpeakerSynth::DelaySamples;  // half-width of a step, in samples
constexpr int Phases = 256;                        // table resolution within one sample
constexpr int Taps = 2 * Width;
constexpr int RowLength = Phases + 1;

double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// The band-limited step, less the naive one, at each tap and sub-sample
// phase. Row r serves the sample r - Width after the edge's sample; entry p
// of a row is for an edge p / Phases of a sample before that sample. The
// impulse is a Kaiser-windowed sinc cut at 0.3 of the sample rate, so all of
// its transition band lies below Nyquist and whatever the square has above
// Nyquist is 90 dB down before it can fold back.
std::vector<float> BuildStepTable() {
    constexpr double cutoff = 0.3;  // cycles per sample
    constexpr double beta = 9.0;
    constexpr int fine = 2;  // Simpson steps per table step: already exact to float
    const double pi = std::acos(-1.0);
    const double windowScale = 1 / BesselI0(beta);
    auto impulse = [&](double x) {
        const double u = 2 * cutoff * x;
        const double sinc = u == 0 ? 1.0 : std::sin(pi * u) / (pi * u);
        const double r = x / Width;
        return 2 * cutoff * sinc * BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) * windowScale;
    };
    // Running integral from -Width on a grid of 1 / (Phases * fine) samples (Simpson per cell).
    const int points = Taps * Phases;
    std::vector<double> step(points + 1);
    const double h = 1.0 / (Phases * fine);
    double acc = 0.0;
    step[0] = 0.0;
    for (int i = 0; i < points; ++i) {
        const double x0 = -Width + double(i) / Phases;
        for (int k = 0; k < fine; ++k) {
            const double a = x0 + k * h;
            acc += h / 6 * (impulse(a) + 4 * impulse(a + h / 2) + impulse(a + h));
        }
        step[i + 1] = acc;
    }
    std::vector<float> table(Taps * RowLength);
    for (int r = 0; r < Taps; ++r) {
        const double naive = r >= Width ? 1.0 : 0.0;
        for (int p = 0; p <= Phases; ++p)
            table[r * RowLength + p] = static_cast<float>(step[r * Phases + p] / acc - naive);
    }
    return table;
}

const float* StepTable() {
    static const std::vector<float> table = BuildStepTable();
    return table.data();
}

// Bilinear-transform filters, prewarped to their corner frequencies.
struct Corner {
    double k, q;
};
Corner Prewarp(double hz, double q, int rate) { return {std::tan(std::acos(-1.0) * hz / rate), q}; }

}  // namespace

double SpeakerSynth::Biquad::Run(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    // Decaying state must not crawl into denormals during a long silence.
    if (std::fabs(z1) < 1e-30) z1 = 0;
    if (std::fabs(z2) < 1e-30) z2 = 0;
    return y;
}

SpeakerSynth::SpeakerSynth(int sampleRateHz)
    : sampleUnits_(11931818), clockUnits_(10LL * sampleRateHz), blep_(StepTable()) {
    // DC blocker: first order at 20 Hz.
    {
        const Corner c = Prewarp(20.0, 0.0, sampleRateHz);
        dcBlocker_.b0 = 1 / (1 + c.k);
        dcBlocker_.b1 = -dcBlocker_.b0;
        dcBlocker_.a1 = (c.k - 1) / (c.k + 1);
    }
    // The cone gives up gently below about 110 Hz (second order, a soft knee).
    {
        const Corner c = Prewarp(110.0, 0.6, sampleRateHz);
        const double norm = 1 / (1 + c.k / c.q + c.k * c.k);
        cone_.b0 = norm;
        cone_.b1 = -2 * norm;
        cone_.b2 = norm;
        cone_.a1 = 2 * (c.k * c.k - 1) * norm;
        cone_.a2 = (1 - c.k / c.q + c.k * c.k) * norm;
    }
    // Small cone, closed case: the treble falls away above about 4.5 kHz.
    {
        const Corner c = Prewarp(4500.0, 0.707, sampleRateHz);
        const double norm = 1 / (1 + c.k / c.q + c.k * c.k);
        treble_.b0 = c.k * c.k * norm;
        treble_.b1 = 2 * treble_.b0;
        treble_.b2 = treble_.b0;
        treble_.a1 = 2 * (c.k * c.k - 1) * norm;
        treble_.a2 = (1 - c.k / c.q + c.k * c.k) * norm;
    }
}

std::int64_t SpeakerSynth::HalfCycleUnits() const {
    // Mode 3: the high half gets the odd clock. A count of 1 would give an
    // empty low half; hold each half to at least one clock.
    const std::uint32_t clocks = outHigh_ ? (divisor_ + 1) / 2 : divisor_ / 2;
    return std::int64_t(clocks < 1 ? 1 : clocks) * clockUnits_;
}

void SpeakerSynth::Step(std::int64_t atUnits, double newLevel) {
    const double delta = newLevel - level_;
    level_ = newLevel;
    if (delta == 0) return;
    // The edge lies frac of a sample before the sample about to be made.
    const double frac = double(sampleUnits_ - atUnits) / double(sampleUnits_);
    const double pos = frac * Phases;
    int p = static_cast<int>(pos);
    if (p >= Phases) p = Phases - 1;
    const double t = pos - p;
    for (int r = 0; r < Taps; ++r) {
        const float* row = blep_ + r * RowLength + p;
        const double v = row[0] + t * (row[1] - row[0]);
        ring_[(sample_ + r - Width) & (RingSize - 1)] += delta * v;
    }
}

void SpeakerSynth::RunEdgesBefore(std::int64_t limitUnits, bool inclusive) {
    while (gateOpen_ && (untilEdge_ < limitUnits || (inclusive && untilEdge_ == limitUnits))) {
        // A count written during a half-cycle is loaded at its end.
        divisor_ = pendingDivisor_;
        outHigh_ = !outHigh_;
        Step(untilEdge_, outHigh_ ? Amplitude : -Amplitude);
        untilEdge_ += HalfCycleUnits();
    }
}

void SpeakerSynth::SetState(SpeakerState state) {
    // The change falls on the next sample's instant: the edges before it first.
    RunEdgesBefore(sampleUnits_, false);
    if (state.sounding && !gateOpen_) {
        // A rising gate reloads the counter and starts the cycle high. The cone
        // rests midway, so the first edge is half a swing, with no DC step
        // for the high-pass to turn into a thump at every tick.
        gateOpen_ = true;
        divisor_ = pendingDivisor_ = state.divisor;
        outHigh_ = true;
        Step(sampleUnits_, Amplitude);
        untilEdge_ = sampleUnits_ + HalfCycleUnits();
    } else if (!state.sounding && gateOpen_) {
        gateOpen_ = false;
        Step(sampleUnits_, 0.0);
    } else if (state.sounding) {
        pendingDivisor_ = state.divisor;
    }
}

void SpeakerSynth::Render(float* out, int count) {
    constexpr std::uint32_t mask = RingSize - 1;
    for (int i = 0; i < count; ++i) {
        RunEdgesBefore(sampleUnits_, true);
        ring_[sample_ & mask] += level_;
        double& slot = ring_[(sample_ - Width) & mask];
        const double x = slot;
        slot = 0.0;
        ++sample_;
        if (gateOpen_) untilEdge_ -= sampleUnits_;
        out[i] = static_cast<float>(treble_.Run(cone_.Run(dcBlocker_.Run(x))));
    }
}

std::int16_t ToPcm16(float sample) {
    const float s = sample > 1.0f ? 1.0f : sample < -1.0f ? -1.0f : sample;
    return static_cast<std::int16_t>(std::lrint(s * 32767.0f));
}
