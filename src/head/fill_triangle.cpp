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

bool FitsIn16(int v) { return static_cast<unsigned>(v + 32768) <= 65535u; }

// Column = position / 128 + 160, the division truncating toward zero. Over a
// half whose edge keeps one sign that is (position + bias) >> 7, with the 160
// and, for negative positions, 127 folded into the bias: one shift a row.
constexpr int CentreBias = 160 * 128;
int BiasOf(int position) { return CentreBias + (position < 0 ? 127 : 0); }
int ColumnAt(int position) { return (position + BiasOf(position)) >> 7; }

// The rows of one half, top down, from offset on. With Crossing (the lower
// half, the last one drawn) a row whose edges have crossed (left >= right +
// slack) ends the triangle. Without it, a row whose left column passes its
// right one draws nothing.
template <bool Crossing>
[[gnu::always_inline]] inline void FillHalf(std::uint8_t* frame, std::uint64_t pattern, int offset, int rows,
                                            int left, int leftStep, int right, int rightStep, int slack) {
    const int lastLeft = left + (rows - 1) * leftStep, lastRight = right + (rows - 1) * rightStep;
    const int end = offset + rows * ScreenWidth;
    // The common case: both edges keep their sign over the half, so the biases
    // stay fixed, and the half ends above the frame's last row, whose last
    // bytes could not take an 8-byte read.
    if ((((left ^ lastLeft) | (right ^ lastRight)) >= 0) & (end < ScreenBytes)) {
        // 64-bit from here on: the pointer arithmetic needs no widening.
        const std::int64_t biasLeft = BiasOf(left), biasRight = BiasOf(right);
        const std::int64_t limit = slack + biasLeft - biasRight;
        std::int64_t l64 = left + biasLeft, r64 = right + biasRight;
        std::uint8_t* row = frame + offset;
        std::uint8_t* const stop = frame + end;
        do {
            if (Crossing && !(l64 < r64 + limit)) return;
            const std::int64_t l = l64 >> 7, length = (r64 >> 7) - l + 1;
            if (Crossing || length > 0) FillRunAt(row + l, length, pattern);
            l64 += leftStep;
            r64 += rightStep;
            row += ScreenWidth;
        } while (row != stop);
        return;
    }
    for (; offset != end; offset += ScreenWidth) {
        if (Crossing && !(left < right + slack)) return;
        const int l = ColumnAt(left), r = ColumnAt(right);
        if (Crossing || l <= r) FillRun(frame, offset + l, r - l + 1, pattern);
        left += leftStep;
        right += rightStep;
    }
}

void FillVertexTriangle(ScreenPoint first, ScreenPoint second, ScreenPoint third, std::uint8_t colour);

[[gnu::always_inline]] inline void FillOnScreen(ScreenPoint first, ScreenPoint second, ScreenPoint third, std::uint8_t* frame,
                         std::uint8_t colour) {
    int ax = first.x, ay = first.y, bx = second.x, by = second.y, cx = third.x, cy = third.y;
    if (by < ay) { std::swap(ax, bx); std::swap(ay, by); }
    if (cy < ay) { std::swap(ax, cx); std::swap(ay, cy); }
    if (cy < by) { std::swap(bx, cx); std::swap(by, cy); }
    const int height = cy - ay;
    if (height == 0) return;
    const int upper = by - ay, lower = cy - by;
    const int slopeLong = SlopeOf(cx - ax, height);
    const int slopeShort = SlopeOf(bx - ax, upper);
    const int slopeLow = SlopeOf(cx - bx, lower);
    if (!(FitsIn16(slopeLong) & FitsIn16(slopeShort) & FitsIn16(slopeLow))) {
        FillVertexTriangle({static_cast<std::int16_t>(ax), static_cast<std::int16_t>(ay)},
                           {static_cast<std::int16_t>(bx), static_cast<std::int16_t>(by)},
                           {static_cast<std::int16_t>(cx), static_cast<std::int16_t>(cy)}, colour);
        return;
    }
    const int longAtMiddle = slopeLong * upper / 128 + ax;
    const bool longRight = longAtMiddle > bx;
    const std::uint64_t pattern = RunPattern(colour);

    if (upper > 0 && longAtMiddle != bx) {
        const int start = 128 * ax;
        const int offset = (ay + 100) * ScreenWidth;
        if (longRight)
            FillHalf<false>(frame, pattern, offset, upper + 1, start, slopeShort, start, slopeLong, 0);
        else
            FillHalf<false>(frame, pattern, offset, upper + 1, start, slopeLong, start, slopeShort, 0);
    }
    if (lower > 0) {
        const int xLong = 128 * ax + slopeLong * upper, xShort = 128 * bx;
        const int offset = (by + 100) * ScreenWidth;
        // Long edge right, the edges must not meet; long edge left (or through
        // the middle vertex), they may: one more unit of slack.
        if (longRight)
            FillHalf<true>(frame, pattern, offset, lower + 1, xShort, slopeLow, xLong, slopeLong, 0);
        else
            FillHalf<true>(frame, pattern, offset, lower + 1, xLong, slopeLong, xShort, slopeLow, 1);
    }
}

// Whole numbers on the screen, as the integer path takes them.
bool OnScreen(const ScreenVertex& v, ScreenPoint& p) {
    if (!(v.x >= -160.0f && v.x < 160.0f && v.y >= -100.0f && v.y < 100.0f)) return false;
    p = {static_cast<std::int16_t>(v.x), static_cast<std::int16_t>(v.y)};
    return p.x == v.x && p.y == v.y;
}

// The fill in floating point, for any corners.
void FillAnyTriangle(const ScreenVertex& first, const ScreenVertex& second, const ScreenVertex& third,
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

void FillVertexTriangle(ScreenPoint first, ScreenPoint second, ScreenPoint third, std::uint8_t colour) {
    const auto vertex = [](ScreenPoint p) { return ScreenVertex{float(p.x), float(p.y)}; };
    FillAnyTriangle(vertex(first), vertex(second), vertex(third), colour);
}

}  // namespace

void FillTriangle(const ScreenVertex& first, const ScreenVertex& second, const ScreenVertex& third,
                  std::uint8_t colour) {
    ScreenPoint a, b, c;
    if (OnScreen(first, a) && OnScreen(second, b) && OnScreen(third, c))
        FillOnScreen(a, b, c, FrameBuffer, colour);
    else
        FillAnyTriangle(first, second, third, colour);
}

void FillTrianglesOnScreen(const ScreenTriangle* triangles, int count) {
    std::uint8_t* const frame = FrameBuffer;
    for (int k = 0; k < count; ++k) {
        const ScreenTriangle& t = triangles[k];
        FillOnScreen(t.corner[0], t.corner[1], t.corner[2], frame, t.colour);
    }
}
