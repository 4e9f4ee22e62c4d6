/*
 * Running sums stand in for a history, so the line can be fitted at any time from a few totals.
 * Buffer must come before Played for the same samples, as it reads played_ as the count before
 * them.
 */
#include "host/sdl/stream_timing.h"

#include <algorithm>
#include <cmath>

void StreamTiming::Buffer(std::int64_t nowNs) {
    if (buffers_ == 0) firstNs_ = nowNs;
    const double x = static_cast<double>(played_);
    const double y = static_cast<double>(nowNs - firstNs_);
    sumX_ += x;
    sumY_ += y;
    sumXX_ += x * x;
    sumXY_ += x * y;
    ++buffers_;

    // At 48000 Hz with 480 samples played, 10 ms is nominal, so a buffer 9 ms after the first
    // gives -1000000.
    const std::int64_t offsetNs = nowNs - firstNs_ - played_ * 1'000'000'000 / sampleRateHz_;
    blockLeastNs_ = blockCount_ == 0 ? offsetNs : std::min(blockLeastNs_, offsetNs);
    blockSumNs_ += offsetNs;
    if (++blockCount_ == BlockBuffers) {
        // Subtracting the block's own mean cancels any offset its buffers share.
        mostEarlyNs_ = std::max(mostEarlyNs_, blockSumNs_ / blockCount_ - blockLeastNs_);
        blockCount_ = 0;
        blockSumNs_ = 0;
    }
}

void StreamTiming::Played(const float* samples, int count) {
    // Once firstLoud_ is set, later calls skip the search.
    for (int i = 0; firstLoud_ < 0 && i < count; ++i)
        if (std::fabs(samples[i]) >= LoudLevel) firstLoud_ = played_ + i;
    played_ += count;
}

namespace {

// Nanoseconds per sample of the fitted line, and its value at x = 0.
struct Line {
    double slope, intercept;
};

Line Fit(double n, double sx, double sy, double sxx, double sxy) {
    const double d = n * sxx - sx * sx;
    // With every x equal d is 0, and the line lies flat at the mean.
    const double slope = d > 0 ? (n * sxy - sx * sy) / d : 0.0;
    return {slope, (sy - slope * sx) / n};
}

}  // namespace

std::int64_t StreamTiming::ZeroNs() const {
    if (buffers_ < 2) return -1;
    return firstNs_ + std::llround(Fit(static_cast<double>(buffers_), sumX_, sumY_, sumXX_, sumXY_).intercept);
}

double StreamTiming::SamplesPerSecond() const {
    if (buffers_ < 2) return 0.0;
    const double slope = Fit(static_cast<double>(buffers_), sumX_, sumY_, sumXX_, sumXY_).slope;
    // A slope of 20000 ns per sample gives 50000.
    return slope > 0 ? 1e9 / slope : 0.0;
}
