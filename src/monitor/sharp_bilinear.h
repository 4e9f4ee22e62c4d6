// The picture drawn on the CPU, for windows without a hardware renderer:
// the same result as enlarging by whole factors (nearest) and then filtering
// linearly to the final size, computed in one pass. Every source pixel keeps
// hard edges and its neighbours' size; at most one blended line separates two.
// Only the output pixels that read the pixels RenderDisplay changed are drawn
// again, stretch by stretch, so a still picture, a small moving one or a few
// letters scattered over the screen cost little.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "monitor/display.h"
#include "monitor/window_fit.h"

// Output rows first..last - 1 were written, within columns left..right - 1.
struct RowBand {
    int first, last;
    int left, right;
};

class SharpBilinearScaler {
public:
    // Writes src scaled to size into out, rows pitchPixels apart, and lists
    // what was written. Only what reads src's changed pixels is written,
    // unless everything is asked for (out is new) or src lists no changes.
    void Scale(const DisplayImage& src, PixelSize size, std::uint32_t* out, int pitchPixels, bool everything,
               std::vector<RowBand>& written);

private:
    // Output pixel i mixes source pixels index and index + 1 as
    // (256 - weight) : weight; weight 0 is a plain copy.
    struct Tap {
        int index;
        int weight;
    };
    static void BuildTaps(int source, int target, std::vector<Tap>& taps);
    void Resize(PixelSize source, PixelSize target);
    // Output pixels from..to - 1 of one row.
    void ScaleRow(const std::uint32_t* src, std::uint32_t* out, std::size_t from, std::size_t to) const;

    PixelSize source_, target_;
    std::vector<Tap> yTaps_;
    // Across a row: each output pixel's two source pixels and its weight.
    std::vector<int> xFirst_, xSecond_;
    std::vector<std::uint32_t> xWeight_;
    std::vector<std::size_t> firstReader_, pastReaders_;  // per source pixel, the output pixels reading it
    bool xCopiesOnly_ = false;
    int xFactor_ = 0;  // every output pixel copies source pixel x / xFactor_; 0 when not
    // Output columns from..to - 1.
    struct Span {
        std::size_t from, to;
    };
    std::vector<std::uint32_t> lines_;  // every source row scaled across, when that blends
    std::vector<std::uint32_t> mixed_;  // two source rows mixed, before copying across
    // The output columns that read changed pixels: spans_[rowSpans_[r].first
    // .. rowSpans_[r].second - 1] for source row r, in order, apart.
    std::vector<Span> spans_;
    std::vector<std::pair<std::size_t, std::size_t>> rowSpans_;
    std::vector<Span> merged_;  // those of two rows, for a blended output row
};
