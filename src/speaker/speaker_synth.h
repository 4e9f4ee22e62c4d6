// Turns the speaker's state (gate, channel 2 divisor), as it changes tick by
// tick, into PCM: what a small cone in a PC case would emit. Every host uses
// it, so the window and the page play exactly the samples the virtual host
// renders.
//
// Channel 2 runs as the PIT's mode 3 in exact integer time: high for ceil(N/2)
// input clocks, low for floor(N/2), a new count taking over at the next
// half-cycle, the gate restarting the cycle high. Each edge goes into the
// stream as a windowed-sinc step (band-limited), then through a speaker model:
// a 20 Hz DC blocker, a gentle cone roll-off in the bass and a gentle low-pass
// in the treble. Render allocates nothing and takes no lock (it runs in the
// audio callback); the same calls give the same samples on every run.
#pragma once

#include <cstdint>

#include "platform/pc.h"

class SpeakerSynth {
public:
    explicit SpeakerSynth(int sampleRateHz);
    // The speaker takes this state at the instant of the next sample rendered.
    // Calling it again with the state already in force changes nothing.
    // One thread at a time: the host's audio thread, or the virtual host.
    void SetState(SpeakerState state);
    // The next count samples, in -1..1.
    void Render(float* out, int count);

    // An edge is centred this many samples after the sample at which it
    // happens: the band-limited step needs that much of its future.
    static constexpr int DelaySamples = 16;
    // Peak of the square before the speaker model. The model's gain, summed
    // over its whole response (edge ringing and filter overshoot included),
    // is about 2.34, so no sequence of edges takes a sample past 0.4 (-8 dBFS).
    static constexpr double Amplitude = 0.17;

private:
    struct Biquad {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
        double Run(double x);
    };

    void Step(std::int64_t atUnits, double newLevel);
    void RunEdgesBefore(std::int64_t limitUnits, bool inclusive);
    std::int64_t HalfCycleUnits() const;

    // Time in units of 1 / (11931818 * rate) s: a sample is 11931818 units and
    // a PIT clock 10 * rate, so every edge lands exactly and nothing drifts.
    std::int64_t sampleUnits_;
    std::int64_t clockUnits_;

    bool gateOpen_ = false;
    bool outHigh_ = false;
    std::uint32_t divisor_ = 65536;         // the count of the running half-cycle
    std::uint32_t pendingDivisor_ = 65536;  // loaded at the next edge
    // From the instant of the previous sample to channel 2's next edge.
    std::int64_t untilEdge_ = 0;
    double level_ = 0.0;  // the unfiltered square as of the last edge

    static constexpr int RingSize = 64;  // >= 2 * DelaySamples, a power of two
    double ring_[RingSize] = {};
    std::uint32_t sample_ = 0;  // index of the next sample, modulo the ring

    Biquad dcBlocker_, cone_, treble_;
    const float* blep_;
};

std::int16_t ToPcm16(float sample);
