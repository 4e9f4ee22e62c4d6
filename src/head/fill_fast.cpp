// The fast paths of FillTriangle (head_frame.cpp): one for any corners, one
// for runs of triangles with whole-number corners on the screen. Contract:
// FillTriangle's pixels, every one, and no byte written outside FrameBuffer
// but bytes of its padding rewritten as they were. Change FillTriangle first,
// then make these match; the head tests compare them on every path.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "head/convert.h"
#include "head/fast.h"
#include "platform/frame.h"

// ---- any corners ----
namespace {

std::int16_t Step(std::int16_t x, std::int16_t slope, std::uint32_t rows) {
    // rows additions of slope at once; unsigned arithmetic keeps the 16-bit wrap exact.
    const std::uint32_t sum = static_cast<std::uint16_t>(x) + rows * static_cast<std::uint16_t>(slope);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(sum));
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

}  // namespace

void FillTriangleFast(const ScreenVertex& first, const ScreenVertex& second, const ScreenVertex& third,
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
                const int left = EdgeColumn(e.left), right = EdgeColumn(e.right);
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
            const int left = EdgeColumn(e.left), right = EdgeColumn(e.right);
            FillRun(frame, offset + left, right - left + 1, pattern);
            StepEdges(e);
        }
    }
}

// ---- whole-number corners on the screen ----
namespace {

// There every value of the fixed-point path is exact in small integers: the
// quotient 128 dx / dy (|128 dx| <= 40832, 1 <= dy <= 199) is at least 1/199
// from a whole number unless it is one, farther than a single's rounding of
// it can move (40832 * 2^-24 < 1/400), so Trunc of the rounded quotient, in
// double or in single, is the integer quotient; the products below stay
// under 2^24, exact in a single too. Positions stay between the corners'
// columns, so nothing wraps or needs clamping, unless a slope itself leaves
// 16 bits (an edge more than 256 pixels wide per row): such a triangle, like
// one with a corner off the screen, takes the floating-point path.
//
// The set-up of W triangles at a time (four, or eight with AVX2) runs in
// vector registers, lane by lane the scalar steps; the rows are then drawn
// one triangle after the other, in order. The helpers on the vectors are
// always inlined, so no call passes a wide vector and the ABI note on 32-byte
// vectors never applies.
#pragma GCC diagnostic ignored "-Wpsabi"
template <int W>
struct Lanes {
    typedef std::int32_t Int __attribute__((vector_size(4 * W)));
    typedef float Float __attribute__((vector_size(4 * W)));
};
#define TMT_LANE_HELPER  \
    template <class Int> \
    [[gnu::always_inline]] inline

template <class Int>
using FloatOf = typename Lanes<int(sizeof(Int) / 4)>::Float;

TMT_LANE_HELPER FloatOf<Int> ToFloat(Int v) { return __builtin_convertvector(v, FloatOf<Int>); }
TMT_LANE_HELPER Int ToInt(FloatOf<Int> v) { return __builtin_convertvector(v, Int); }  // truncates toward zero
TMT_LANE_HELPER Int Times320(Int v) { return (v << 8) + (v << 6); }

// trunc(128 dx / dy), 0 for a half of no rows.
TMT_LANE_HELPER Int Slopes(Int dx, Int dy) {
    const Int none = dy == 0;
    return ToInt<Int>(ToFloat(dx << 7) / ToFloat((dy & ~none) | (1 & none))) & ~none;
}

TMT_LANE_HELPER Int Select(Int mask, Int yes, Int no) { return (yes & mask) | (no & ~mask); }

TMT_LANE_HELPER void Store(std::int32_t* to, Int v) { std::memcpy(to, &v, sizeof v); }

// Column = position / 128 + 160, the division truncating toward zero: one
// shift, with the 160 and, for a negative position, 127 added first.
constexpr int CentreBias = 160 * 128;
TMT_LANE_HELPER Int ColumnsOf(Int position) { return (position + CentreBias + ((position >> 31) & 127)) >> 7; }

// One row's span from both halves' columns, each half where it is shown. On
// the middle vertex's row both are: their spans meet at the long edge's
// column, the same position in both halves, so the union is one span, in the
// triangle's one colour. Length 0 where neither half is shown.
TMT_LANE_HELPER void UnionSpan(Int upperShown, Int ul, Int ur, Int lowerShown, Int ll, Int lr, Int& left, Int& length) {
    const Int zero = Int{} + 0;
    const Int l = Select(upperShown, ul, Select(lowerShown, ll, zero + ScreenWidth));
    const Int r = Select(upperShown, ur, Select(lowerShown, lr, zero - 1));
    left = Select(lowerShown & (ll < l), ll, l);
    const Int right = Select(lowerShown & (lr > r), lr, r);
    length = (right - left + 1) & (upperShown | lowerShown);
}

void FillVertexTriangle(ScreenPoint first, ScreenPoint second, ScreenPoint third, std::uint8_t colour);

// What a triangle of more than eight rows needs for the rest of its rows.
template <int W>
struct TallTriangles {
    alignas(4 * W) std::int32_t start[W], upperLeftStep[W], upperRightStep[W], upperRows[W], lowerLeft[W],
        lowerLeftStep[W], lowerRight[W],
        lowerRightStep[W], lowerRows[W], middle[W], slack[W], top[W], crossed[W], height[W];
};

// Rows 8 onward of lane k, W at a time, each row a lane: the same tests as
// the first eight rows, with the lower half's crossing carried from one
// block to the next. Every product here is below 2^24.
template <int W>
[[gnu::always_inline]] inline void FillRowsFromEight(std::uint8_t* frame, std::uint64_t pattern,
                                                     const TallTriangles<W>& t, int k) {
    using Int = typename Lanes<W>::Int;
    const Int zero = Int{} + 0;
    Int rows = zero;
    for (int j = 0; j < W; ++j) rows[j] = 8 + j;
    const Int spare = (rows - 8 + k * 8) * 8 + ScreenBytes;  // W <= 8: inside the lane's own place
    const Int upperRows = zero + t.upperRows[k], middle = zero + t.middle[k], lowerEnd = middle + t.lowerRows[k];
    const Int slack = zero + t.slack[k];
    const Int upperLeftStep = zero + t.upperLeftStep[k], upperRightStep = zero + t.upperRightStep[k];
    const Int lowerLeftStep = zero + t.lowerLeftStep[k], lowerRightStep = zero + t.lowerRightStep[k];
    Int upperL = t.start[k] + ToInt<Int>(ToFloat(rows) * ToFloat(upperLeftStep));
    Int upperR = t.start[k] + ToInt<Int>(ToFloat(rows) * ToFloat(upperRightStep));
    Int lowerL = t.lowerLeft[k] + ToInt<Int>(ToFloat(rows - middle) * ToFloat(lowerLeftStep));
    Int lowerR = t.lowerRight[k] + ToInt<Int>(ToFloat(rows - middle) * ToFloat(lowerRightStep));
    Int crossedBefore = zero + t.crossed[k];
    for (Int row = rows; row[0] < t.height[k]; row += W) {
        const Int ul = ColumnsOf(upperL), ur = ColumnsOf(upperR);
        const Int upperShown = (row < upperRows) & (ul <= ur);
        const Int inLower = (row >= middle) & (row < lowerEnd);
        Int crossed = (inLower & ~(lowerL < lowerR + slack)) | crossedBefore;
        // Each row also counts the crossings of the rows above it.
        if constexpr (W == 8) {
            crossed |= __builtin_shufflevector(crossed, zero, 8, 0, 1, 2, 3, 4, 5, 6);
            crossed |= __builtin_shufflevector(crossed, zero, 8, 9, 0, 1, 2, 3, 4, 5);
            crossed |= __builtin_shufflevector(crossed, zero, 8, 9, 10, 11, 0, 1, 2, 3);
        } else {
            crossed |= __builtin_shufflevector(crossed, zero, 4, 0, 1, 2);
            crossed |= __builtin_shufflevector(crossed, zero, 4, 5, 0, 1);
        }
        crossedBefore = zero + crossed[W - 1];
        const Int lowerShown = inLower & ~crossed;
        Int left, spanLength;
        UnionSpan(upperShown, ul, ur, lowerShown, ColumnsOf(lowerL), ColumnsOf(lowerR), left, spanLength);
        alignas(4 * W) std::int32_t at[W], length[W];
        Store(length, spanLength);
        Store(at, Select(upperShown | lowerShown, t.top[k] + Times320(row) + left, spare));
        std::int32_t longest = 0;
        for (int j = 0; j < W; ++j) longest |= length[j];
        if (longest < 8) [[likely]] {
#pragma GCC unroll 8
            for (int j = 0; j < W; ++j) MergeRun(frame + at[j], length[j], pattern);
        } else {
            for (int j = 0; j < W; ++j) FillRunAt(frame + at[j], length[j], pattern);
        }
        upperL += upperLeftStep * W;
        upperR += upperRightStep * W;
        lowerL += lowerLeftStep * W;
        lowerR += lowerRightStep * W;
    }
}

using Int4 = Lanes<4>::Int;

// Four records, transposed: corner j of all four triangles in one vector.
[[gnu::always_inline]] inline void Transpose(const ScreenTriangle* t, Int4& c0, Int4& c1, Int4& c2) {
    static_assert(sizeof(ScreenTriangle) == 16 && std::endian::native == std::endian::little,
                  "a triangle is one 16-byte load, each corner a word with y in its high half");
    Int4 r[4];
    std::memcpy(r, t, sizeof r);
    const Int4 lo01 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5),
               lo23 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
    const Int4 hi01 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7),
               hi23 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
    c0 = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5);
    c1 = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
    c2 = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
}

// W triangles, in order.
template <int W>
[[gnu::always_inline]] inline void FillOnScreen(const ScreenTriangle* t, std::uint8_t* frame) {
    using Int = typename Lanes<W>::Int;
    Int c0, c1, c2;
    if constexpr (W == 4) {
        Transpose(t, c0, c1, c2);
    } else {
        Int4 a0, a1, a2, b0, b1, b2;
        Transpose(t, a0, a1, a2);
        Transpose(t + 4, b0, b1, b2);
        c0 = __builtin_shufflevector(a0, b0, 0, 1, 2, 3, 4, 5, 6, 7);
        c1 = __builtin_shufflevector(a1, b1, 0, 1, 2, 3, 4, 5, 6, 7);
        c2 = __builtin_shufflevector(a2, b2, 0, 1, 2, 3, 4, 5, 6, 7);
    }
    Int ax = (c0 << 16) >> 16, ay = c0 >> 16, bx = (c1 << 16) >> 16, by = c1 >> 16, cx = (c2 << 16) >> 16,
        cy = c2 >> 16;

    // Strict compares, whole corners swapped: ties keep the order of the three steps.
    const auto sortPair = [](Int& x0, Int& y0, Int& x1, Int& y1) {
        const Int swap = y1 < y0;
        const Int dx = (x0 ^ x1) & swap, dy = (y0 ^ y1) & swap;
        x0 ^= dx, x1 ^= dx, y0 ^= dy, y1 ^= dy;
    };
    sortPair(ax, ay, bx, by);
    sortPair(ax, ay, cx, cy);
    sortPair(bx, by, cx, cy);
    const Int zero = Int{} + 0, one = zero + 1, hundred = zero + 100;
    const Int upper = by - ay, lower = cy - by;
    const Int slopeLong = Slopes(cx - ax, cy - ay), slopeShort = Slopes(bx - ax, upper),
              slopeLow = Slopes(cx - bx, lower);
    // A slope outside 16 bits ((s + 32768) as unsigned above 65535), or a
    // corner off the screen (x + 160 or 159 - x negative, and so for y): the
    // floating-point path, which takes any corners.
    const Int offScreen = (ax + 160) | (159 - ax) | (bx + 160) | (159 - bx) | (cx + 160) | (159 - cx) | (ay + 100) |
                          (99 - ay) | (by + 100) | (99 - by) | (cy + 100) | (99 - cy);
    const Int fallBack =
        ((((slopeLong + 32768) | (slopeShort + 32768) | (slopeLow + 32768)) >> 16) | (offScreen >> 31)) != 0;
    const Int climb = ToInt<Int>(ToFloat(slopeLong) * ToFloat(upper));     // slopeLong * upper
    const Int longAtMiddle = ((climb + ((climb >> 31) & 127)) >> 7) + ax;  // division truncating toward zero
    const Int longRight = longAtMiddle > bx;
    const Int start = ax << 7;

    const Int upperRows = ((upper > zero) & (longAtMiddle != bx)) & (upper + one),
              lowerRows = (lower > zero) & (lower + one);
    const Int upperLeftStep = Select(longRight, slopeShort, slopeLong),
              upperRightStep = Select(longRight, slopeLong, slopeShort);
    // Long edge right, the edges must not meet; long edge left (or through
    // the middle vertex), they may: one more unit of slack.
    const Int xLong = start + climb, xShort = bx << 7;
    const Int lowerLeft = Select(longRight, xShort, xLong), lowerLeftStep = Select(longRight, slopeLow, slopeLong);
    const Int lowerRight = Select(longRight, xLong, xShort), lowerRightStep = Select(longRight, slopeLong, slopeLow);
    const Int slack = ~longRight & one;
    const Int top = Times320(ay + hundred);

    // The rows are drawn eight at a time from the top corner's row on: the
    // edges, columns and tests of eight rows stepped together in vectors,
    // then eight fills with no branch between them, so that no row count
    // has to be predicted. The middle vertex's row, drawn by both halves,
    // takes the union of their spans: they share the long edge's column, so
    // it is one span, in the triangle's one colour. A row that fills nothing
    // rewrites bytes of the frame's padding, a place of its own for each lane
    // and row. The first eight rows of all lanes go together, lane by lane
    // the same steps; each taller triangle (most of them thin slivers) then
    // goes on alone, eight rows at a time in the lanes of a vector.
    const Int drawn = ~fallBack;
    alignas(4 * W) std::int32_t at[8][W], length[8][W];
    Int wide = zero;  // a span of more than eight pixels
    Int crossed = zero;
    {
        Int lane = zero;
        for (int k = 0; k < W; ++k) lane[k] = k;
        Int upperL = start, upperR = start;
        // The lower half's edges one row above each window row, stepped before use.
        Int lowerL = lowerLeft - ToInt<Int>(ToFloat(upper + one) * ToFloat(lowerLeftStep));
        Int lowerR = lowerRight - ToInt<Int>(ToFloat(upper + one) * ToFloat(lowerRightStep));
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            lowerL += lowerLeftStep;
            lowerR += lowerRightStep;
            const Int ul = ColumnsOf(upperL), ur = ColumnsOf(upperR);
            const Int upperShown = (j < upperRows) & (ul <= ur);
            const Int inLower = (j >= upper) & (j < upper + lowerRows);
            crossed |= inLower & ~(lowerL < lowerR + slack);
            const Int lowerShown = inLower & ~crossed;
            Int left, spanLength;
            UnionSpan(upperShown, ul, ur, lowerShown, ColumnsOf(lowerL), ColumnsOf(lowerR), left, spanLength);
            const Int shown = (upperShown | lowerShown) & drawn;
            spanLength &= drawn;
            wide |= spanLength > 8;
            Store(length[j], spanLength);
            Store(at[j], Select(shown, top + (j * ScreenWidth) + left, ScreenBytes + ((lane * 8 + j) << 3)));
            upperL += upperLeftStep;
            upperR += upperRightStep;
        }
    }
    // Bit 0: a span of more than eight pixels; bit 1: more rows to come; 4: the floating-point path.
    alignas(4 * W) std::int32_t kind[W];
    Store(kind, Select(fallBack, zero + 4, (wide & one) | ((cy - ay >= 8) & 2)));
    TallTriangles<W> tall;
    Store(tall.start, start);
    Store(tall.upperLeftStep, upperLeftStep);
    Store(tall.upperRightStep, upperRightStep);
    Store(tall.upperRows, upperRows);
    Store(tall.lowerLeft, lowerLeft);
    Store(tall.lowerLeftStep, lowerLeftStep);
    Store(tall.lowerRight, lowerRight);
    Store(tall.lowerRightStep, lowerRightStep);
    Store(tall.lowerRows, lowerRows);
    Store(tall.middle, upper);
    Store(tall.slack, slack);
    Store(tall.top, top);
    Store(tall.crossed, crossed);
    Store(tall.height, cy - ay + 1);

    for (int k = 0; k < W; ++k) {
        const std::uint64_t pattern = RunPattern(t[k].colour);
        if (kind[k] == 4) [[unlikely]] {
            FillVertexTriangle(t[k].corner[0], t[k].corner[1], t[k].corner[2], t[k].colour);
            continue;
        }
        if (!(kind[k] & 1)) [[likely]] {
#pragma GCC unroll 8
            for (int j = 0; j < 8; ++j) MergeRun(frame + at[j][k], length[j][k], pattern);
        } else {
            for (int j = 0; j < 8; ++j) FillRunAt(frame + at[j][k], length[j][k], pattern);
        }
        if (kind[k] & 2) FillRowsFromEight(frame, pattern, tall, k);
    }
}

[[gnu::noinline]] void FillFourOnScreen(const ScreenTriangle* t, std::uint8_t* frame) { FillOnScreen<4>(t, frame); }

// Groups of eight; in the last one the lanes past count are a flat
// triangle, which draws nothing.
#if defined(__x86_64__)
[[gnu::noinline, gnu::target("avx2")]] void FillEightsOnScreen(const ScreenTriangle* t, int count,
                                                               std::uint8_t* frame) {
    int k = 0;
    for (; k + 8 <= count; k += 8) FillOnScreen<8>(t + k, frame);
    if (k == count) return;
    ScreenTriangle eight[8] = {};
    std::copy(t + k, t + count, eight);
    FillOnScreen<8>(eight, frame);
}
#endif

// Up to four triangles: the lanes past count are a flat triangle, which draws nothing.
void FillFewOnScreen(const ScreenTriangle* t, int count, std::uint8_t* frame) {
    ScreenTriangle four[4] = {};
    for (int k = 0; k < count; ++k) four[k] = t[k];
    FillFourOnScreen(four, frame);
}

void FillVertexTriangle(ScreenPoint first, ScreenPoint second, ScreenPoint third, std::uint8_t colour) {
    const auto vertex = [](ScreenPoint p) { return ScreenVertex{float(p.x), float(p.y)}; };
    FillTriangleFast(vertex(first), vertex(second), vertex(third), colour);
}

}  // namespace

void FillTrianglesOnScreen(const ScreenTriangle* triangles, int count) {
    std::uint8_t* const frame = FrameBuffer;
#if defined(__x86_64__)
    if (headFramePath == HeadFramePath::WideVector) return FillEightsOnScreen(triangles, count, frame);
#endif
    int k = 0;
    for (; k + 4 <= count; k += 4) FillFourOnScreen(triangles + k, frame);
    if (k < count) FillFewOnScreen(triangles + k, count - k, frame);
}
