// Sharp scaling for the video. Area weights in source coordinates are the
// same as nearest-neighbour upscaling by any whole factor and then averaging
// over each output pixel, so the integer step costs nothing here.
#include <stdexcept>

#include "capture.h"

SharpScaler::Axis SharpScaler::MakeAxis(int source, int target) {
    // In units of 1 / target source pixels, source pixel i spans [i * target,
    // (i + 1) * target) and output pixel j spans [j * source, (j + 1) * source).
    Axis axis;
    for (int j = 0; j < target; ++j) {
        axis.first.push_back(static_cast<int>(axis.taps.size()));
        const std::int64_t lo = std::int64_t(j) * source, hi = lo + source;
        std::uint32_t given = 0;
        std::size_t largest = axis.taps.size();
        std::int64_t largestOverlap = -1;
        for (std::int64_t i = lo / target; i * target < hi; ++i) {
            const std::int64_t overlap = std::min(hi, (i + 1) * target) - std::max(lo, i * target);
            const auto weight = static_cast<std::uint32_t>(overlap * 256 / source);
            if (overlap > largestOverlap) {
                largestOverlap = overlap;
                largest = axis.taps.size();
            }
            axis.taps.push_back(Tap{static_cast<int>(i), weight});
            given += weight;
        }
        // Rounding leftovers go to the main tap, so the weights sum to 256
        // and a flat area keeps its exact colour.
        axis.taps[largest].weight += 256 - given;
    }
    axis.first.push_back(static_cast<int>(axis.taps.size()));
    return axis;
}

SharpScaler::SharpScaler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight)
    : sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), targetWidth_(targetWidth), targetHeight_(targetHeight) {
    if (sourceWidth < 1 || sourceHeight < 1 || targetWidth < 1 || targetHeight < 1)
        throw std::invalid_argument("SharpScaler: empty image");
    xAxis_ = MakeAxis(sourceWidth, targetWidth);
    yAxis_ = MakeAxis(sourceHeight, targetHeight);
    rows_.resize(std::size_t(sourceHeight) * targetWidth * 3);
}

void SharpScaler::Scale(const std::uint32_t* argb, std::uint8_t* rgb) {
    // Across first: each source row becomes targetWidth pixels of 8.8 fixed point.
    for (int y = 0; y < sourceHeight_; ++y) {
        const std::uint32_t* in = argb + std::size_t(y) * sourceWidth_;
        std::uint16_t* out = rows_.data() + std::size_t(y) * targetWidth_ * 3;
        for (int x = 0; x < targetWidth_; ++x) {
            std::uint32_t r = 0, g = 0, b = 0;
            for (int t = xAxis_.first[x]; t < xAxis_.first[x + 1]; ++t) {
                const std::uint32_t p = in[xAxis_.taps[t].index], w = xAxis_.taps[t].weight;
                r += (p >> 16 & 0xFF) * w;
                g += (p >> 8 & 0xFF) * w;
                b += (p & 0xFF) * w;
            }
            out[x * 3] = static_cast<std::uint16_t>(r);
            out[x * 3 + 1] = static_cast<std::uint16_t>(g);
            out[x * 3 + 2] = static_cast<std::uint16_t>(b);
        }
    }
    // Then down: at most 255 * 256 * 256, well inside 32 bits.
    const int values = targetWidth_ * 3;
    for (int y = 0; y < targetHeight_; ++y) {
        std::uint8_t* out = rgb + std::size_t(y) * values;
        const int firstTap = yAxis_.first[y], endTap = yAxis_.first[y + 1];
        if (endTap - firstTap == 1) {
            const std::uint16_t* in = rows_.data() + std::size_t(yAxis_.taps[firstTap].index) * values;
            for (int v = 0; v < values; ++v) out[v] = static_cast<std::uint8_t>((in[v] + 128) >> 8);
            continue;
        }
        for (int v = 0; v < values; ++v) {
            std::uint32_t sum = 0;
            for (int t = firstTap; t < endTap; ++t)
                sum += rows_[std::size_t(yAxis_.taps[t].index) * values + v] * yAxis_.taps[t].weight;
            out[v] = static_cast<std::uint8_t>((sum + 32768) >> 16);
        }
    }
}
