// The caption font and writer: glyph mapping, glyph design rules, centring.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "text/text.h"

namespace {

// The screen is filled with this before drawing, so a pixel written as background 0 can be told
// from one never written.
constexpr std::uint8_t Untouched = 0xEE;  // no glyph holds this value

// Slots lie end to end, GlyphBytes apart, with one byte per pixel and 8 per row: row 2, column 3
// is byte 19 of its slot. There is no range check, so callers keep row below 12 and col below 8.
std::uint8_t Pixel(int slot, int row, int col) { return GlyphTable[slot * GlyphBytes + row * 8 + col]; }

// Counts either nonzero value as ink, 1 as well as 9.
bool RowHasInk(int slot, int row) {
    for (int col = 0; col < 8; ++col)
        if (Pixel(slot, row, col) != 0) return true;
    return false;
}

TEST(GlyphMapping, EveryCodeFindsItsSlot) {
    int expected[256];
    // The default must be filled in first, because the later steps overwrite it. For example, 'c'
    // becomes 26 + 2 = 28 and '9' becomes 62 + 8 = 70, while '0' comes after '9' at 71 and so is
    // listed among the singles.
    for (int& slot : expected) slot = 78;  // space and everything unlisted
    for (int c = 'A'; c <= 'Z'; ++c) expected[c] = c - 'A';
    for (int c = 'a'; c <= 'z'; ++c) expected[c] = 26 + c - 'a';
    for (int c = '1'; c <= '9'; ++c) expected[c] = 62 + c - '1';
    const struct {
        int code, slot;
    } singles[] = {{'!', 52}, {'.', 53}, {',', 53}, {'?', 54}, {'@', 55}, {':', 56}, {'\'', 57}, {'-', 58},
                   {'=', 59}, {'0', 71}, {133, 72}, {131, 73}, {130, 74}, {136, 75}, {138, 76},  {151, 77}};
    for (const auto& s : singles) expected[s.code] = s.slot;
    for (int c = 0; c < 256; ++c) EXPECT_EQ(GlyphSlot(static_cast<std::uint8_t>(c)), expected[c]) << "code " << c;
}

TEST(GlyphTable, EverySlotKeepsTheDesignRules) {
    for (int slot = 0; slot < GlyphSlots; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        for (int row = 0; row < 12; ++row)
            for (int col = 0; col < 8; ++col) {
                const std::uint8_t v = Pixel(slot, row, col);
                EXPECT_TRUE(v == 0 || v == 1 || v == 9) << row << "," << col;
                // Cells touch on the screen, so the empty last row and column are what separates
                // neighbouring characters.
                if (row == 11 || col == 7) {
                    EXPECT_EQ(v, 0) << "spacing at " << row << "," << col;
                }
            }
        // Slots 52 to 61, the punctuation, fall in neither group: their height is free, and only
        // the pixel values, spacing and strokes are checked.
        const bool fullHeight = slot <= 25 || (slot >= 62 && slot <= 71);
        const bool smallCapital = (slot >= 26 && slot <= 51) || slot >= 72;
        if (fullHeight) {
            EXPECT_TRUE(RowHasInk(slot, 0));
            EXPECT_TRUE(RowHasInk(slot, 10));
        }
        if (smallCapital && slot != 78) {
            EXPECT_TRUE(RowHasInk(slot, 3));
            EXPECT_TRUE(RowHasInk(slot, 10));
            // Row 2 stays empty so that an accent on rows 0 and 1 does not touch the letter
            // starting on row 3.
            EXPECT_FALSE(RowHasInk(slot, 2));
            // Plain small capitals leave the accent rows empty; the accented ones use them.
            EXPECT_EQ(RowHasInk(slot, 0), slot >= 72);
            EXPECT_EQ(RowHasInk(slot, 1), slot >= 72);
        }
        // Every glyph but the blank one draws strokes; the blank one is all background.
        int strokes = 0, inked = 0;
        // Value 1 counts as ink but not as a stroke, so a glyph made only of 1s fails, and a stray
        // 1 in the blank slot is caught too.
        for (int k = 0; k < GlyphBytes; ++k) {
            strokes += GlyphTable[slot * GlyphBytes + k] == 9;
            inked += GlyphTable[slot * GlyphBytes + k] != 0;
        }
        if (slot == 78) {
            EXPECT_EQ(inked, 0);
        } else {
            EXPECT_GT(strokes, 0);
        }
    }
    // The dot of "." and "," sits on rows 9..10 and nowhere else.
    for (int row = 0; row < 12; ++row) EXPECT_EQ(RowHasInk(53, row), row == 9 || row == 10) << row;
}

TEST(GlyphTable, DrawnGlyphsAreAllDifferent) {
    // A slot copied over another (or left blank) would read as the wrong letter.
    for (int a = 0; a < GlyphSlots; ++a)
        for (int b = a + 1; b < GlyphSlots; ++b)
            EXPECT_NE(std::memcmp(&GlyphTable[a * GlyphBytes], &GlyphTable[b * GlyphBytes], GlyphBytes), 0)
                << "slots " << a << " and " << b;
}

// Slots 0, 26 and 74 are reached by 'A', 'a' and code 130. Each digit character is one pixel
// value, hence the subtraction of '0' in the comparison.
TEST(GlyphTable, TheThreePublishedGlyphs) {
    const struct {
        int slot;
        const char* rows[12];
    } glyphs[] = {
        {0,
         {"19999910", "91000190", "90000090", "90000090", "90000090", "90000090", "90000090", "99999990", "90000090",
          "90000090", "10000010", "00000000"}},
        {26,
         {"00000000", "00000000", "00000000", "19999910", "91000190", "90000090", "90000090", "99999990", "90000090",
          "90000090", "10000010", "00000000"}},
        {74,
         {"00019100", "00191000", "00000000", "19999910", "90000000", "90000000", "90000000", "99999100", "90000000",
          "91000000", "19999910", "00000000"}},
    };
    for (const auto& g : glyphs)
        for (int row = 0; row < 12; ++row)
            for (int col = 0; col < 8; ++col)
                EXPECT_EQ(Pixel(g.slot, row, col), g.rows[row][col] - '0') << g.slot << ": " << row << "," << col;
}

class CaptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetMachine();
        // Filling comes after the reset, so each test starts from a uniform screen whatever the
        // reset leaves there.
        std::memset(GraphicsScreen, Untouched, ScreenBytes);
    }

    // The text's cells hold exactly its glyphs, and nothing outside them changed.
    static void ExpectOnlyCells(int column, int row, std::string_view text) {
        // A failed ASSERT returns from this helper only: the first wrong pixel ends the scan, but
        // the calling test goes on to its next case.
        for (int y = 0; y < ScreenHeight; ++y)
            for (int x = 0; x < ScreenWidth; ++x) {
                const int cell = x / 8 - column;
                const bool inside = y / 12 == row && y < 192 && cell >= 0 && cell < static_cast<int>(text.size());
                const std::uint8_t got = GraphicsScreen[y * ScreenWidth + x];
                if (!inside) {
                    ASSERT_EQ(got, Untouched) << "outside the text at " << x << "," << y;
                } else {
                    // The cast keeps codes above 127, such as 130, from turning negative where
                    // char is signed. The expected pixels come from GlyphSlot and GlyphTable, so
                    // this checks placement, not the mapping or the drawing.
                    const int slot = GlyphSlot(static_cast<std::uint8_t>(text[cell]));
                    ASSERT_EQ(got, Pixel(slot, y % 12, x % 8)) << "'" << text[cell] << "' at " << x << "," << y;
                }
            }
    }
};

// The expected column is (40 - length) / 2, rounded up: 30 characters give 5, and 23 give 8.5, so
// 9.
TEST_F(CaptionTest, WriteCentredPlacesTextOnTheGrid) {
    const struct {
        int row;
        const char* text;
        int column;
    } cases[] = {
        {4, "faithful textmode reproduction", 5},    // columns 5..34, pixel lines 48..59
        {0, "advanced line-casting technology", 4},  // even: centred on pixel 160
        {13, "on the 31st of may 1996", 9},          // odd: half a cell right
        {12, "x", 20},
        {15, "THE MOLDY TOASTS", 12},                        // the last row ends at line 191
        {7, "a/(;\" 0.,", 16},                               // unmapped characters clear their cells
        {3, "0123456789012345678901234567890123456789", 0},  // a full row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Without a fresh fill, the previous case's text would count as a change outside the
        // cells.
        std::memset(GraphicsScreen, Untouched, ScreenBytes);
        WriteCentred(static_cast<std::int16_t>(c.row), c.text);
        ExpectOnlyCells(c.column, c.row, c.text);
    }
}

TEST_F(CaptionTest, EmptyTextDrawsNothing) {
    WriteCentred(8, "");
    WriteText(3, 2, "");
    // With no characters no cell is inside, so the whole screen must be untouched and the column
    // and row passed here do not matter.
    ExpectOnlyCells(0, 0, "");
}

TEST_F(CaptionTest, ShorterCaptionLeavesTheOlderOnesOuterCells) {
    WriteCentred(10, "unique real-time cognitive");  // 26 characters: columns 7..32
    WriteCentred(10, "are back");                    // columns 16..23
    for (int y = 120; y < 132; ++y)
        for (int x = 0; x < ScreenWidth; ++x) {
            const int col = x / 8;
            std::uint8_t want = Untouched;
            // The newer caption is tested first because its columns lie within the older one's.
            // Column 17 must show the 'r' of "are", not the 'l' of "real-time" that was there
            // before.
            if (col >= 16 && col < 24)
                want = Pixel(GlyphSlot(static_cast<std::uint8_t>("are back"[col - 16])), y - 120, x % 8);
            else if (col >= 7 && col < 33)
                want =
                    Pixel(GlyphSlot(static_cast<std::uint8_t>("unique real-time cognitive"[col - 7])), y - 120, x % 8);
            ASSERT_EQ(GraphicsScreen[y * ScreenWidth + x], want) << x << "," << y;
        }
}

TEST_F(CaptionTest, GlyphsAreOpaque) {
    // A space over a letter clears the whole cell, zeros included.
    WriteText(6, 9, "M");
    WriteText(6, 9, " ");
    ExpectOnlyCells(6, 9, " ");
    // Column 6, row 9 covers x 48 to 55 and y 108 to 119. Comparing with a literal 0 keeps this
    // check independent of the glyph table, which ExpectOnlyCells relies on.
    for (int y = 108; y < 120; ++y)
        for (int x = 48; x < 56; ++x) ASSERT_EQ(GraphicsScreen[y * ScreenWidth + x], 0);
}

}  // namespace
