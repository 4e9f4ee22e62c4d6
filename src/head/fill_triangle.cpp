// FillTriangle: the flat-shaded triangle, scan-converted in two halves with
// the edges stepped in 16-bit fixed point, 7 fraction bits.
#include <algorithm>
#include <utility>

#include "driver/tables.h"
#include "head/convert.h"
#include "head/head.h"
#include "platform/frame.h"

namespace {

std::int16_t Step(std::int16_t x, std::int16_t slope, std::uint32_t rows) {
    // rows additions of slope at once; unsigned arithmetic keeps the 16-bit wrap exact.
    const std::uint32_t sum = static_cast<std::uint16_t>(x) + rows * static_cast<std::uint16_t>(slope);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(sum));
}

std::int16_t Column(std::int16_t position) {
    // Division truncates toward zero: -1/128 is column 160, as the original's idiv gives.
    return static_cast<std::int16_t>(std::clamp(position / 128 + 160, 0, ScreenWidth - 1));
}

void Span(int row, std::int16_t left, std::int16_t right, std::uint8_t colour) {
    DrawSpan(Column(left), Column(right), RowOffsets[row + 100], colour);
}

enum class Side { LongRight, LongLeft, OnLong };

}  // namespace

void FillTriangle(const ScreenVertex& first, const ScreenVertex& second, const ScreenVertex& third,
                  std::uint8_t colour) {
    ScreenVertex a = first, b = second, c = third;
    // Strict compares: which of two equal-y vertices ends up on top follows from this order alone.
    if (b.y < a.y) std::swap(a, b);
    if (c.y < a.y) std::swap(a, c);
    if (c.y < b.y) std::swap(b, c);
    if (double(c.y) - a.y == 0.0) return;

    const std::int16_t slopeLong = TruncLow16((double(c.x) - a.x) / (double(c.y) - a.y) * 128.0);
    const std::int16_t offsetLong = TruncLow16(slopeLong * (double(b.y) - a.y) / 128.0);
    const double longAtMiddle = offsetLong + double(a.x);
    const Side side = longAtMiddle > b.x ? Side::LongRight : longAtMiddle < b.x ? Side::LongLeft : Side::OnLong;
    const bool longRight = side == Side::LongRight;

    if (b.y > a.y) {
        std::int16_t xLong = TruncLow16(a.x * 128.0);
        std::int16_t xShort = xLong;
        const std::int16_t slopeShort = TruncLow16((double(b.x) - a.x) / (double(b.y) - a.y) * 128.0);
        if (side != Side::OnLong) {
            int row = TruncLow16(a.y);
            const int last = TruncLow16(b.y);
            if (row < -100 && row <= last) {
                // Rows above the screen draw nothing and only step the edges: take them all at once.
                const int skipped = std::min(last + 1, -100) - row;
                xLong = Step(xLong, slopeLong, static_cast<std::uint32_t>(skipped));
                xShort = Step(xShort, slopeShort, static_cast<std::uint32_t>(skipped));
                row += skipped;
            }
            for (; row <= last; ++row) {
                if (row >= 100) return;  // the rest lies below the screen
                if (longRight)
                    Span(row, xShort, xLong, colour);
                else
                    Span(row, xLong, xShort, colour);
                xLong = Step(xLong, slopeLong, 1);
                xShort = Step(xShort, slopeShort, 1);
            }
        }
    }

    if (c.y > b.y) {
        std::int16_t xLong = TruncLow16(a.x * 128.0 + slopeLong * (double(b.y) - a.y));
        std::int16_t xShort = TruncLow16(b.x * 128.0);
        const std::int16_t slopeLow = TruncLow16((double(c.x) - b.x) / (double(c.y) - b.y) * 128.0);
        const int last = TruncLow16(c.y);
        for (int row = TruncLow16(b.y); row <= last; ++row) {
            if (row >= 100) return;
            // Once the edges have crossed nothing changes any more, so no later row can pass.
            if (longRight ? !(xShort < xLong) : !(xLong <= xShort)) return;
            if (row >= -100) {
                if (longRight)
                    Span(row, xShort, xLong, colour);
                else
                    Span(row, xLong, xShort, colour);
            }
            xLong = Step(xLong, slopeLong, 1);
            xShort = Step(xShort, slopeLow, 1);
        }
    }
}
