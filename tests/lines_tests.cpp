// DrawLine into the screen and DrawSpan into the off-screen frame.
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "machine_fixture.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;  // (x, y)

class LinesTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::fill(GraphicsScreen, GraphicsScreen + ScreenBytes, 0);
        ClearFrame();
    }
    static Pixels Lit(const std::uint8_t* memory) {
        Pixels lit;
        for (int k = 0; k < ScreenBytes; ++k)
            if (memory[k] != 0) lit.insert({k % ScreenWidth, k / ScreenWidth});
        return lit;
    }
};

TEST_F(LinesTest, DrawLineWritesTheMidpointPixels) {
    struct Case {
        int x1, y1, x2, y2;
        Pixels expected;
    } cases[] = {
        {7, 9, 7, 9, {{7, 9}}},
        {3, 5, 7, 5, {{3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}},
        {8, 4, 8, 1, {{8, 4}, {8, 3}, {8, 2}, {8, 1}}},
        {2, 2, 5, 5, {{2, 2}, {3, 3}, {4, 4}, {5, 5}}},  // dx = dy: x-major, all diagonal steps
        {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},          // err = 0 takes the diagonal step
        {2, 1, 0, 0, {{2, 1}, {1, 0}, {0, 0}}},          // traced from the first point
        {160,
         100,
         170,
         103,
         {{160, 100},
          {161, 100},
          {162, 101},
          {163, 101},
          {164, 101},
          {165, 102},
          {166, 102},
          {167, 102},
          {168, 102},
          {169, 103},
          {170, 103}}},
        {5, 5, 6, 9, {{5, 5}, {5, 6}, {6, 7}, {6, 8}, {6, 9}}},  // y-major
        {10, 10, 7, 8, {{10, 10}, {9, 9}, {8, 9}, {7, 8}}},      // both steps negative
        {0, 0, 319, 0, {}},                                      // filled below: the whole first row
        {319, 199, 0, 199, {}},                                  // the whole last row
    };
    for (Case& c : cases) {
        if (c.expected.empty())
            for (int x = 0; x < ScreenWidth; ++x) c.expected.insert({x, c.y1});
        std::fill(GraphicsScreen, GraphicsScreen + ScreenBytes, 0);
        DrawLine(static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1), static_cast<std::int16_t>(c.x2),
                 static_cast<std::int16_t>(c.y2), 9);
        EXPECT_EQ(Lit(GraphicsScreen), c.expected) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
        EXPECT_EQ(GraphicsScreen[c.y2 * ScreenWidth + c.x2], 9);
    }
    EXPECT_TRUE(Lit(FrameBuffer).empty());  // lines go straight to the screen
}

TEST_F(LinesTest, DrawSpanAcceptsOneToThreeHundredTwentyPixels) {
    struct Case {
        int x1, x2, row;
        int first, last;  // written columns; first > last: nothing
    } cases[] = {
        {5, 5, 0, 5, 5},         {0, 319, 199, 0, 319},  // length 320, up to the last byte of the frame
        {17, 42, 100, 17, 42},   {10, 9, 50, 1, 0},      // length 0
        {10, 3, 50, 1, 0},                               // negative length, huge when unsigned
        {300, -32768, 50, 1, 0},
    };
    for (const Case& c : cases) {
        ClearFrame();
        DrawSpan(static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.x2), RowOffsets[c.row], 4);
        Pixels expected;
        for (int x = c.first; x <= c.last; ++x) expected.insert({x, c.row});
        EXPECT_EQ(Lit(FrameBuffer), expected) << c.x1 << ".." << c.x2;
    }
    EXPECT_TRUE(Lit(GraphicsScreen).empty());
}

TEST_F(LinesTest, DrawSpanSetsExactlyItsPixelsAtEveryLength) {
    // Short spans are merged into 8-byte words and long ones written in
    // overlapping words: every length, at word-aligned and unaligned columns
    // and against both ends of the frame, must change its own bytes and none
    // of the bytes around its row.
    const auto background = [](int k) { return static_cast<std::uint8_t>(k * 7 + 3); };
    for (int k = 0; k < ScreenBytes; ++k) FrameBuffer[k] = background(k);
    for (int length = 1; length <= ScreenWidth; ++length)
        for (int row : {0, 100, 199})
            for (int x1 : {0, 3, 8, 13, ScreenWidth - length}) {
                if (x1 + length > ScreenWidth) continue;
                const int first = RowOffsets[row] + x1, last = first + length - 1;
                DrawSpan(static_cast<std::int16_t>(x1), static_cast<std::int16_t>(x1 + length - 1), RowOffsets[row],
                         0xC5);
                const int from = std::max(0, RowOffsets[row] - 16),
                          to = std::min(ScreenBytes, RowOffsets[row] + ScreenWidth + 16);
                for (int k = from; k < to; ++k) {
                    const std::uint8_t want = k >= first && k <= last ? 0xC5 : background(k);
                    ASSERT_EQ(FrameBuffer[k], want)
                        << "row " << row << " columns " << x1 << ".." << x1 + length - 1 << ", byte " << k;
                    FrameBuffer[k] = background(k);
                }
            }
}

}  // namespace
