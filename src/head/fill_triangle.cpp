// FillTriangle: the flat-shaded triangle, scan-converted in two halves with
// the edges stepped in 16-bit fixed point, 7 fraction bits.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "head/convert.h"
#include "head/head.h"
#include "platform/frame.h"

namespace {

std::int16_t Step(std::int16_t x, std::int16_t slope, std::uint32_t rows) {
    // rows additions of slope at once; unsigned arithmetic keeps the 16-bit wrap exact.
    const std::uint32_t sum = static_cast<std::uint16_t>(x) + rows * static_cast<std::uint16_t>(slope);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(sum));
}

int Column(std::int16_t position) {
    // Division truncates toward zero: -1/128 is column 160, as the original's idiv gives.
    return std::clamp(position / 128 + 160, 0, ScreenWidth - 1);
}

// The edges of one half as left and right: which one is the long edge is
// settled once per triangle, not per row.
struct Edges {
    std::int16_t left, right, leftSlope, rightSlope;
};

Edges Order(bool longRight, std::int16_t xLong, std::int16_t slopeLong, std::int16_t xShort, std::int16_t slopeShort) {
    return longRight ? Edges{xShort, xLong, slopeShort, slopeLong} : Edges{xLong, xShort, slopeLong, slopeShort};
}

void StepEdges(Edges& e) {
    e.left = Step(e.left, e.leftSlope, 1);
    e.right = Step(e.right, e.rightSlope, 1);
}

// Sorting swaps whole records; as words the swaps become selects, with no
// branch for the processor to guess wrong on every other triangle.
template <typename Word>
void SwapIf(bool swap, Word& p, Word& q) {
    const Word diff = (p ^ q) & (Word{0} - Word{swap});
    p ^= diff;
    q ^= diff;
}

// ---- whole-number corners on the screen ----
// There every value of the fixed-point path is exact in integers: the
// quotient 128 dx / dy (|128 dx| <= 40832, dy <= 199) is never within a
// double's rounding of a whole number unless it is one, so Trunc of the
// rounded quotient is the integer quotient; positions stay between the
// corners' columns, so nothing wraps or needs clamping, unless a slope itself
// leaves 16 bits (an edge more than 256 pixels wide per row).

// ceil(2^24 / d): (n * Reciprocal[d]) >> 24 is n / d for 0 <= n <= 40832 and
// 1 <= d <= 199, since n (d - 1) < 2^24. Entry 0 gives 0 for a half of no rows.
constexpr auto Reciprocal = [] {
    std::array<std::uint32_t, 200> r{};
    for (std::uint32_t d = 1; d < r.size(); ++d) r[d] = ((1u << 24) + d - 1) / d;
    return r;
}();

int SlopeOf(int dx, int dy) {
    const int n = 128 * dx;
    const int sign = n >> 31;
    const int magnitude = static_cast<int>((std::uint64_t((n ^ sign) - sign) * Reciprocal[dy]) >> 24);
    return (magnitude ^ sign) - sign;  // the quotient truncated toward zero
}

int ColumnOnScreen(int position) { return position / 128 + 160; }

std::uint32_t Pack(ScreenPoint p) { return std::bit_cast<std::uint32_t>(p); }
ScreenPoint Unpack(std::uint32_t w) { return std::bit_cast<ScreenPoint>(w); }

}  // namespace

void FillTriangle(const ScreenVertex& first, const ScreenVertex& second, const ScreenVertex& third,
                  std::uint8_t colour) {
    ScreenVertex a = first, b = second, c = third;
    // Strict compares: which of two equal-y vertices ends up on top follows from this order alone.
    if (b.y < a.y) std::swap(a, b);
    if (c.y < a.y) std::swap(a, c);
    if (c.y < b.y) std::swap(b, c);
    const double height = double(c.y) - a.y;
    if (height == 0.0) return;
    std::uint8_t* const frame = FrameBuffer;
    const std::uint64_t pattern = RunPattern(colour);
    // Exact differences of singles keep their sign, so these test b.y > a.y and c.y > b.y.
    const double upper = double(b.y) - a.y, lower = double(c.y) - b.y;

    const std::int16_t slopeLong = TruncLow16((double(c.x) - a.x) / height * 128.0);
    const std::int16_t offsetLong = TruncLow16(slopeLong * upper / 128.0);
    const double longAtMiddle = offsetLong + double(a.x);
    const bool longRight = longAtMiddle > b.x;
    const bool onLong = !longRight && !(longAtMiddle < b.x);

    // Rows of the frame are 100 above to 99 below the centre; the first row
    // below it ends the whole triangle.
    if (upper > 0.0 && !onLong) {
        const std::int16_t xStart = TruncLow16(a.x * 128.0);
        const std::int16_t slopeShort = TruncLow16((double(b.x) - a.x) / upper * 128.0);
        Edges e = Order(longRight, xStart, slopeLong, xStart, slopeShort);
        int row = TruncLow16(a.y);
        const int last = TruncLow16(b.y);
        if (row <= last) {
            if (row < -100) {
                // Rows above the screen draw nothing and only step the edges: take them all at once.
                const int skipped = std::min(last + 1, -100) - row;
                e.left = Step(e.left, e.leftSlope, static_cast<std::uint32_t>(skipped));
                e.right = Step(e.right, e.rightSlope, static_cast<std::uint32_t>(skipped));
                row += skipped;
            }
            for (int offset = (row + 100) * ScreenWidth; row <= std::min(last, 99); ++row, offset += ScreenWidth) {
                const int left = Column(e.left), right = Column(e.right);
                // A clamped left column past the right one is refused, as DrawSpan refuses it.
                if (left <= right) FillRun(frame, offset + left, right - left + 1, pattern);
                StepEdges(e);
            }
            if (row <= last) return;  // the rest lies below the screen
        }
    }

    if (lower > 0.0) {
        const std::int16_t xLong = TruncLow16(a.x * 128.0 + slopeLong * upper);
        const std::int16_t slopeLow = TruncLow16((double(c.x) - b.x) / lower * 128.0);
        Edges e = Order(longRight, xLong, slopeLong, TruncLow16(b.x * 128.0), slopeLow);
        // Long edge right, the edges must not meet; long edge left (or through
        // the middle vertex), they may: one more unit of slack.
        const int slack = longRight ? 0 : 1;
        int row = TruncLow16(b.y);
        const int last = TruncLow16(c.y);
        // Once the edges have crossed nothing changes any more, so no later row can pass.
        for (; row <= last && row < -100; ++row) {
            if (!(e.left < e.right + slack)) return;
            StepEdges(e);
        }
        for (int offset = (row + 100) * ScreenWidth; row <= std::min(last, 99); ++row, offset += ScreenWidth) {
            if (!(e.left < e.right + slack)) return;
            const int left = Column(e.left), right = Column(e.right);
            FillRun(frame, offset + left, right - left + 1, pattern);
            StepEdges(e);
        }
    }
}

void FillTriangleOnScreen(ScreenPoint first, ScreenPoint second, ScreenPoint third, std::uint8_t colour) {
    std::uint32_t pa = Pack(first), pb = Pack(second), pc = Pack(third);
    SwapIf(Unpack(pb).y < Unpack(pa).y, pa, pb);
    SwapIf(Unpack(pc).y < Unpack(pa).y, pa, pc);
    SwapIf(Unpack(pc).y < Unpack(pb).y, pb, pc);
    const ScreenPoint a = Unpack(pa), b = Unpack(pb), c = Unpack(pc);
    const int height = c.y - a.y;
    if (height == 0) return;
    std::uint8_t* const frame = FrameBuffer;
    const std::uint64_t pattern = RunPattern(colour);
    const int upper = b.y - a.y, lower = c.y - b.y;

    const int slopeLong = SlopeOf(c.x - a.x, height);
    const int slopeShort = SlopeOf(b.x - a.x, upper);
    const int slopeLow = SlopeOf(c.x - b.x, lower);
    if (std::max({slopeLong, slopeShort, slopeLow}) > 32767 || std::min({slopeLong, slopeShort, slopeLow}) < -32768) {
        const auto vertex = [](ScreenPoint p) { return ScreenVertex{float(p.x), float(p.y)}; };
        FillTriangle(vertex(a), vertex(b), vertex(c), colour);
        return;
    }
    const int longAtMiddle = slopeLong * upper / 128 + a.x;
    const bool longRight = longAtMiddle > b.x;

    int offset = (a.y + 100) * ScreenWidth;
    if (upper > 0 && longAtMiddle != b.x) {
        int left = 128 * a.x, right = left;
        const int leftSlope = longRight ? slopeShort : slopeLong, rightSlope = longRight ? slopeLong : slopeShort;
        for (int row = 0; row <= upper; ++row, offset += ScreenWidth) {
            const int l = ColumnOnScreen(left), r = ColumnOnScreen(right);
            if (l <= r) FillRun(frame, offset + l, r - l + 1, pattern);
            left += leftSlope;
            right += rightSlope;
        }
    }
    if (lower > 0) {
        offset = (b.y + 100) * ScreenWidth;
        const int xLong = 128 * a.x + slopeLong * upper, xShort = 128 * b.x;
        int left = longRight ? xShort : xLong, right = longRight ? xLong : xShort;
        const int leftSlope = longRight ? slopeLow : slopeLong, rightSlope = longRight ? slopeLong : slopeLow;
        const int slack = longRight ? 0 : 1;
        for (int row = 0; row <= lower; ++row, offset += ScreenWidth) {
            if (!(left < right + slack)) return;
            const int l = ColumnOnScreen(left), r = ColumnOnScreen(right);
            FillRun(frame, offset + l, r - l + 1, pattern);
            left += leftSlope;
            right += rightSlope;
        }
    }
}
