// One-pass sharp scaling: whole-factor enlargement folded into linear taps.
// A window of a million pixels must cost well under a millisecond, 70 times
// a second: blended rows mix 8 bytes at a time (GCC and Clang vector types).
#include "monitor/sharp_bilinear.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Eight lanes of 16 bits fill one SSE2 register, the x86-64 baseline.
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));
using Words8 = std::uint16_t __attribute__((vector_size(16)));

// out = first and second mixed byte by byte, (256 - weight) : weight.
void MixBytes(const std::uint8_t* first, const std::uint8_t* second, unsigned weight, std::uint8_t* out,
              std::size_t count) {
    Words8 w;
    for (int k = 0; k < 8; ++k) w[k] = static_cast<std::uint16_t>(weight);
    const Words8 wa = 256 - w;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t same[2];
        std::memcpy(&same[0], first + i, 8);
        std::memcpy(&same[1], second + i, 8);
        if (same[0] == same[1]) {  // backgrounds: the mix of one colour with itself
            std::memcpy(out + i, &same[0], 8);
            continue;
        }
        Bytes8 a, b;
        std::memcpy(&a, first + i, 8);
        std::memcpy(&b, second + i, 8);
        // At most 255 * 256: 16 bits hold the sum.
        const Words8 sum = __builtin_convertvector(a, Words8) * wa + __builtin_convertvector(b, Words8) * w;
        const Bytes8 r = __builtin_convertvector(sum >> 8, Bytes8);
        std::memcpy(out + i, &r, 8);
    }
    for (; i < count; ++i) out[i] = static_cast<std::uint8_t>((first[i] * (256 - weight) + second[i] * weight) >> 8);
}

// Four pixels in one SSE2 register, for copies across by whole factors.
using Pixels4 = std::uint32_t __attribute__((vector_size(16)));
inline Pixels4 Load4(const std::uint32_t* p) {
    Pixels4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store4(std::uint32_t* p, Pixels4 v) { std::memcpy(p, &v, sizeof v); }

// The same mix for one pixel: red and blue in one multiply, alpha and green in another.
inline std::uint32_t MixPixel(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
    const std::uint32_t rest = 256 - weight;
    const std::uint32_t rb = (((a & 0xFF00FFu) * rest + (b & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu;
    const std::uint32_t ag = ((((a >> 8) & 0xFF00FFu) * rest + ((b >> 8) & 0xFF00FFu) * weight)) & 0xFF00FF00u;
    return ag | rb;
}

}  // namespace

void SharpBilinearScaler::BuildTaps(int source, int target, std::vector<Tap>& taps) {
    const int k = PrescaleFactors({source, 1}, {target, 1}, {}).w;
    const std::int64_t enlarged = std::int64_t(source) * k;
    taps.resize(static_cast<std::size_t>(target));
    for (int i = 0; i < target; ++i) {
        // The centre of output pixel i in enlarged pixels, less a half:
        // ((2i + 1) * enlarged - target) / (2 * target), kept exact.
        const std::int64_t num = (2 * std::int64_t(i) + 1) * enlarged - target;
        const std::int64_t den = 2 * std::int64_t(target);
        std::int64_t u = num >= 0 ? num / den : -1;
        std::int64_t frac = num - u * den;
        if (u < 0) u = 0, frac = 0;
        if (u >= enlarged - 1) u = enlarged - 1, frac = 0;
        int index = static_cast<int>(u / k);
        int weight = 0;
        if ((u + 1) / k != u / k) {  // between two source pixels: a blended line
            weight = static_cast<int>((frac * 256 + den / 2) / den);
            if (weight == 256) ++index, weight = 0;
        }
        taps[static_cast<std::size_t>(i)] = {index, weight};
    }
}

void SharpBilinearScaler::ScaleRow(const std::uint32_t* src, std::uint32_t* out, std::size_t from,
                                   std::size_t to) const {
    if (xFactor_ > 0) {
        // Each source pixel becomes xFactor_ equal ones: no table to read.
        const std::size_t k = static_cast<std::size_t>(xFactor_);
        // The partial source pixels at both ends, then whole ones; two
        // divisions a call, as short stretches are the rule.
        std::size_t x = from, s = from / k;
        if (x > s * k) {
            for (; x < to && x < (s + 1) * k; ++x) out[x] = src[s];
            ++s;
        }
        const std::size_t whole = to / k;
        // Four source pixels a step, shuffled into whole registers of copies.
        switch (k) {
        case 2:
            for (; s + 4 <= whole; s += 4, x += 8) {
                const Pixels4 v = Load4(src + s);
                Store4(out + x, __builtin_shufflevector(v, v, 0, 0, 1, 1));
                Store4(out + x + 4, __builtin_shufflevector(v, v, 2, 2, 3, 3));
            }
            break;
        case 3:
            for (; s + 4 <= whole; s += 4, x += 12) {
                const Pixels4 v = Load4(src + s);
                Store4(out + x, __builtin_shufflevector(v, v, 0, 0, 0, 1));
                Store4(out + x + 4, __builtin_shufflevector(v, v, 1, 1, 2, 2));
                Store4(out + x + 8, __builtin_shufflevector(v, v, 2, 3, 3, 3));
            }
            break;
        case 4:
            for (; s + 4 <= whole; s += 4, x += 16) {
                const Pixels4 v = Load4(src + s);
                Store4(out + x, __builtin_shufflevector(v, v, 0, 0, 0, 0));
                Store4(out + x + 4, __builtin_shufflevector(v, v, 1, 1, 1, 1));
                Store4(out + x + 8, __builtin_shufflevector(v, v, 2, 2, 2, 2));
                Store4(out + x + 12, __builtin_shufflevector(v, v, 3, 3, 3, 3));
            }
            break;
        default:
            break;
        }
        for (; s < whole; ++s)
            for (std::size_t j = 0; j < k; ++j) out[x++] = src[s];
        for (; x < to; ++x) out[x] = src[whole];
        return;
    }
    if (xCopiesOnly_) {
        for (std::size_t x = from; x < to; ++x) out[x] = src[xFirst_[x]];
        return;
    }
    for (std::size_t x = from; x < to; ++x) {
        // Neighbours of one colour are the rule (backgrounds, glyph strokes).
        const std::uint32_t a = src[xFirst_[x]], b = src[xSecond_[x]];
        out[x] = a == b ? a : MixPixel(a, b, xWeight_[x]);
    }
}

void SharpBilinearScaler::Resize(PixelSize source, PixelSize target) {
    std::vector<Tap> xTaps;
    BuildTaps(source.w, target.w, xTaps);
    BuildTaps(source.h, target.h, yTaps_);
    const std::size_t n = xTaps.size();
    xFirst_.resize(n);
    xSecond_.resize(n);
    xWeight_.resize(n);
    xCopiesOnly_ = true;
    for (std::size_t x = 0; x < n; ++x) {
        xFirst_[x] = xTaps[x].index;
        xSecond_[x] = xTaps[x].weight ? xTaps[x].index + 1 : xTaps[x].index;
        xWeight_[x] = static_cast<std::uint32_t>(xTaps[x].weight);
        if (xTaps[x].weight) xCopiesOnly_ = false;
    }
    xFactor_ = 0;
    if (xCopiesOnly_ && n % static_cast<std::size_t>(source.w) == 0) {
        const int k = static_cast<int>(n / static_cast<std::size_t>(source.w));
        xFactor_ = k;
        for (std::size_t x = 0; x < n; ++x)
            if (xFirst_[x] != static_cast<int>(x) / k) xFactor_ = 0;
    }
    // The output pixels that read source pixel s: firstReader_[s] .. pastReaders_[s] - 1.
    firstReader_.resize(static_cast<std::size_t>(source.w));
    pastReaders_.resize(static_cast<std::size_t>(source.w));
    for (std::size_t s = 0; s < static_cast<std::size_t>(source.w); ++s) {
        firstReader_[s] = static_cast<std::size_t>(
            std::lower_bound(xSecond_.begin(), xSecond_.end(), static_cast<int>(s)) - xSecond_.begin());
        pastReaders_[s] = static_cast<std::size_t>(
            std::upper_bound(xFirst_.begin(), xFirst_.end(), static_cast<int>(s)) - xFirst_.begin());
    }
    mixed_.resize(static_cast<std::size_t>(source.w));
    // Copies across are made straight from the source, mixed or not.
    lines_.resize(xCopiesOnly_ ? 0 : static_cast<std::size_t>(source.h) * n);
    lines_.shrink_to_fit();
    rowSpans_.resize(static_cast<std::size_t>(source.h));
    source_ = source;
    target_ = target;
}

void SharpBilinearScaler::Scale(const DisplayImage& src, PixelSize size, std::uint32_t* out, int pitchPixels,
                                bool everything, std::vector<RowBand>& written) {
    written.clear();
    if (size.w <= 0 || size.h <= 0 || src.width <= 0 || src.height <= 0) return;
    const PixelSize source{src.width, src.height};
    if (!(source == source_) || !(size == target_)) {
        Resize(source, size);
        everything = true;
    }
    const std::size_t w = static_cast<std::size_t>(source.w), n = static_cast<std::size_t>(size.w);
    // Without the list of what changed, everything is drawn.
    if (src.changedRows.size() != static_cast<std::size_t>(source.h) + 1) everything = true;
    spans_.clear();
    for (std::size_t r = 0; r < static_cast<std::size_t>(source.h); ++r) {
        const std::uint32_t* row = &src.argb[r * w];
        const std::pair<std::uint16_t, std::uint16_t> all{0, static_cast<std::uint16_t>(w)};
        const auto* changed = everything ? &all : src.changes.data() + src.changedRows[r];
        const auto* changedEnd = everything ? &all + 1 : src.changes.data() + src.changedRows[r + 1];
        const std::size_t begin = spans_.size();
        for (; changed != changedEnd; ++changed) {
            // The output pixels that read the changed source pixels.
            const std::size_t from = firstReader_[changed->first], to = pastReaders_[changed->second - 1u];
            if (from >= to) continue;  // shrinking: no output pixel reads these
            if (spans_.size() > begin && from <= spans_.back().to)
                spans_.back().to = std::max(spans_.back().to, to);
            else
                spans_.push_back({from, to});
        }
        rowSpans_[r] = {begin, spans_.size()};
        if (xCopiesOnly_) continue;
        for (std::size_t i = begin; i < spans_.size(); ++i) {
            const auto [from, to] = spans_[i];
            // Blank lines, text lines between glyph rows: a row like the one above
            // it is common, and a copy is much cheaper than scaling it again.
            const std::size_t readFrom = static_cast<std::size_t>(xFirst_[from]);
            const std::size_t readTo = static_cast<std::size_t>(xSecond_[to - 1]) + 1;
            if (r > 0 &&
                std::memcmp(row + readFrom, row - w + readFrom, (readTo - readFrom) * sizeof(std::uint32_t)) == 0)
                std::memcpy(&lines_[r * n + from], &lines_[(r - 1) * n + from], (to - from) * sizeof(std::uint32_t));
            else
                ScaleRow(row, &lines_[r * n], from, to);
        }
    }
    for (int y = 0; y < size.h; ++y) {
        const Tap t = yTaps_[static_cast<std::size_t>(y)];
        const std::size_t first = static_cast<std::size_t>(t.index);
        const Span* list = spans_.data() + rowSpans_[first].first;
        std::size_t count = rowSpans_[first].second - rowSpans_[first].first;
        if (t.weight) {
            // Both rows' stretches, in order, overlapping ones joined.
            const Span* other = spans_.data() + rowSpans_[first + 1].first;
            const std::size_t otherCount = rowSpans_[first + 1].second - rowSpans_[first + 1].first;
            if (count == 0) {
                list = other, count = otherCount;
            } else if (otherCount > 0) {
                merged_.clear();
                std::size_t i = 0, j = 0;
                while (i < count || j < otherCount) {
                    const Span next =
                        j == otherCount || (i < count && list[i].from <= other[j].from) ? list[i++] : other[j++];
                    if (!merged_.empty() && next.from <= merged_.back().to)
                        merged_.back().to = std::max(merged_.back().to, next.to);
                    else
                        merged_.push_back(next);
                }
                list = merged_.data(), count = merged_.size();
            }
        }
        if (count == 0) continue;
        std::uint32_t* line = out + static_cast<std::size_t>(y) * pitchPixels;
        const std::uint32_t* upper = &src.argb[first * w];
        // The row above showed the same source row over the same stretches.
        const bool asAbove = xCopiesOnly_ && t.weight == 0 && y > 0 &&
                             yTaps_[static_cast<std::size_t>(y) - 1].index == t.index &&
                             yTaps_[static_cast<std::size_t>(y) - 1].weight == 0;
        for (std::size_t i = 0; i < count; ++i) {
            const auto [from, to] = list[i];
            const std::size_t bytes = (to - from) * sizeof(std::uint32_t);
            if (asAbove) {
                std::memcpy(line + from, line - pitchPixels + from, bytes);
            } else if (xCopiesOnly_ && t.weight == 0) {
                ScaleRow(upper, line, from, to);
            } else if (xCopiesOnly_) {
                // Copies across commute with the mix down: mixing the source
                // pixels and then copying them costs a third of mixing the copies.
                const std::size_t s0 = static_cast<std::size_t>(xFirst_[from]);
                const std::size_t s1 = static_cast<std::size_t>(xFirst_[to - 1]) + 1;
                MixBytes(reinterpret_cast<const std::uint8_t*>(upper + s0),
                         reinterpret_cast<const std::uint8_t*>(upper + w + s0), static_cast<unsigned>(t.weight),
                         reinterpret_cast<std::uint8_t*>(&mixed_[s0]), (s1 - s0) * 4);
                ScaleRow(mixed_.data(), line, from, to);
            } else if (t.weight == 0) {
                std::memcpy(line + from, &lines_[first * n + from], bytes);
            } else {
                const std::uint32_t* a = &lines_[first * n + from];
                MixBytes(reinterpret_cast<const std::uint8_t*>(a), reinterpret_cast<const std::uint8_t*>(a + n),
                         static_cast<unsigned>(t.weight), reinterpret_cast<std::uint8_t*>(line + from), bytes);
            }
        }
        const int left = static_cast<int>(list[0].from), right = static_cast<int>(list[count - 1].to);
        if (!written.empty() && written.back().last == y) {
            RowBand& band = written.back();
            band.last = y + 1;
            band.left = std::min(band.left, left);
            band.right = std::max(band.right, right);
        } else {
            written.push_back({y, y + 1, left, right});
        }
    }
}
