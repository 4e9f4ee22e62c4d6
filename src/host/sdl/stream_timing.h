// When the sound device asked for each buffer, and where the first loud
// sample of what it played lies. With a recording of the device's output
// these tell how long a sample takes from being rendered (when the machine's
// ticks in it happen, as the main flow sees them) to being heard:
// bench/sound_delay.py reads them from TMT_STATS. The device's clock is not
// the steady clock (a few hundred ppm apart is common), so the render times
// are fitted with a straight line rather than taken at the nominal rate.
// SDL-free; the audio thread writes, the main flow reads once the device is
// closed.
#pragma once

#include <cstdint>

class StreamTiming {
public:
    // A sample this loud (of full scale) or louder marks the sound's start.
    static constexpr float LoudLevel = 0.01f;
    // Buffers whose render times are compared with their own mean: about a
    // second's, short enough for the clocks' drift not to count.
    static constexpr int BlockBuffers = 100;

    explicit StreamTiming(int sampleRateHz) : sampleRateHz_(sampleRateHz) {}

    // A buffer asked for by the device at nowNs (steady clock), then its
    // samples as they are rendered, in one piece or more.
    void Buffer(std::int64_t nowNs);
    void Played(const float* samples, int count);

    std::int64_t Buffers() const { return buffers_; }
    // The least-squares line through (samples played before a buffer, its
    // render time): where it puts sample 0 on the steady clock, and its rate
    // in samples a second. Needs two buffers.
    std::int64_t ZeroNs() const;
    double SamplesPerSecond() const;
    // How much earlier than its second's mean a buffer was asked for, at most
    // (the seconds completed).
    std::int64_t MostEarlyNs() const { return mostEarlyNs_; }
    // The first sample at LoudLevel or above, counted from the stream's first; -1 if none yet.
    std::int64_t FirstLoudSample() const { return firstLoud_; }

private:
    const int sampleRateHz_;
    std::int64_t played_ = 0;  // samples handed to the device
    std::int64_t buffers_ = 0;
    std::int64_t firstNs_ = 0;
    // Sums for the fit, from the first buffer's time: doubles hold hours of them.
    double sumX_ = 0, sumY_ = 0, sumXX_ = 0, sumXY_ = 0;
    // The current block: render time less the nominal time of its first sample.
    int blockCount_ = 0;
    std::int64_t blockSumNs_ = 0, blockLeastNs_ = 0;
    std::int64_t mostEarlyNs_ = 0;
    std::int64_t firstLoud_ = -1;
};
