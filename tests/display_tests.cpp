// The screen as the monitor shows it: DAC levels, text colours, text cells,
// blink, cursor, and the text-mode character sets.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "monitor/display.h"
#include "platform/pc.h"
#include "platform/text_font.h"

namespace {

std::uint32_t Argb(int r, int g, int b) {
    return 0xFF000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

TEST(Dac, SixBitLevelsBecomeTheNearestEightBitOnes) {
    int previous = -1;
    for (int v = 0; v < 64; ++v) {
        const int out = Dac6To8(static_cast<std::uint8_t>(v));
        // Within half a step of v * 255 / 63, in whole numbers: |63 out - 255 v| <= 31.5.
        EXPECT_LE(std::abs(63 * out - 255 * v) * 2, 63) << v;
        EXPECT_GT(out, previous) << v;
        previous = out;
    }
    EXPECT_EQ(Dac6To8(0), 0);
    EXPECT_EQ(Dac6To8(21), 85);
    EXPECT_EQ(Dac6To8(42), 170);
    EXPECT_EQ(Dac6To8(63), 255);
}

TEST(Dac, TextColoursAreThePublishedSixteen) {
    std::ifstream in(TMT_FIXTURE_DIR "/vga-text-colours.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int index, r, g, b;
        ASSERT_TRUE(fields >> index >> r >> g >> b) << line;
        ASSERT_LT(index, 16);
        EXPECT_EQ(TextColours[index], Argb(Dac6To8(static_cast<std::uint8_t>(r)), Dac6To8(static_cast<std::uint8_t>(g)),
                                           Dac6To8(static_cast<std::uint8_t>(b))))
            << "colour " << index;
        ++rows;
    }
    EXPECT_EQ(rows, 16);
}

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override { ResetMachine(); }

    static void Put(int row, int col, std::uint8_t ch, std::uint8_t attr) {
        TextScreen[(row * TextColumns + col) * 2] = ch;
        TextScreen[(row * TextColumns + col) * 2 + 1] = attr;
    }
    static int CellHeight() { return TextPixelHeight / TextRows(); }
    static const std::uint8_t* Glyph(std::uint8_t ch) {
        return CellHeight() == 8 ? TextFont8x8[ch].data() : TextFont8x16[ch].data();
    }
    // The cell's 9 x height pixels, each reported as 1 (ink), 0 (paper) or -1 (neither).
    std::vector<int> Cell(std::int64_t retrace, int row, int col, std::uint32_t ink, std::uint32_t paper) {
        RenderDisplay(retrace, image);
        std::vector<int> dots;
        for (int line = 0; line < CellHeight(); ++line)
            for (int dot = 0; dot < 9; ++dot) {
                const std::uint32_t p = image.argb[(row * CellHeight() + line) * TextPixelWidth + col * 9 + dot];
                dots.push_back(p == ink ? 1 : p == paper ? 0 : -1);
            }
        return dots;
    }
    // What the cell should show: the glyph in eight dots, the ninth blank.
    static std::vector<int> Expected(std::uint8_t ch, bool inkShown) {
        std::vector<int> dots;
        for (int line = 0; line < CellHeight(); ++line)
            for (int dot = 0; dot < 9; ++dot)
                dots.push_back(inkShown && dot < 8 && (Glyph(ch)[line] & (0x80 >> dot)) ? 1 : 0);
        return dots;
    }
    DisplayImage image;
};

TEST_F(DisplayTest, GraphicsModeShowsTheDacEntryOfEachPixel) {
    SetVideoMode(VideoGraphics);
    GraphicsScreen[0] = 9;
    GraphicsScreen[ScreenBytes - 1] = 200;
    Video.dac[200 * 3] = 63;
    Video.dac[200 * 3 + 1] = 1;
    Video.dac[200 * 3 + 2] = 32;
    RenderDisplay(0, image);
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    EXPECT_EQ(image.argb[0], Argb(85, 85, 255));  // the default palette's light blue
    EXPECT_EQ(image.argb[1], Argb(0, 0, 0));
    EXPECT_EQ(image.argb[ScreenBytes - 1], Argb(255, Dac6To8(1), Dac6To8(32)));
}

TEST_F(DisplayTest, CellsShowTheirGlyphInTheirColoursInBothTextModes) {
    const struct {
        bool fiftyRows;
        int row, col;
        std::uint8_t ch, attr;
    } cases[] = {
        {false, 0, 0, 'T', 0x0F}, {false, 24, 79, 'M', 0x1E}, {false, 12, 40, 'g', 0x70},
        {false, 3, 3, '_', 0x07},  // the underscore lights the eighth dot; the ninth stays blank
        {true, 0, 0, 'T', 0x0C},  {true, 49, 79, 'M', 0x6A},  {true, 25, 7, '_', 0x47},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.ch)) + (c.fiftyRows ? " in 80x50" : " in 80x25"));
        ResetMachine();
        if (c.fiftyRows) SetTextMode50();
        SetCursorShape(20, 0);
        Put(c.row, c.col, c.ch, c.attr);
        EXPECT_EQ(Cell(0, c.row, c.col, TextColours[c.attr & 15], TextColours[c.attr >> 4 & 7]), Expected(c.ch, true));
        EXPECT_EQ(image.width, 720);
        EXPECT_EQ(image.height, 400);
    }
}

TEST_F(DisplayTest, EveryAttributeGivesItsForegroundAndBackground) {
    SetCursorShape(20, 0);
    for (int attr = 0; attr < 256; ++attr) Put(attr / 80, attr % 80, 'M', static_cast<std::uint8_t>(attr));
    RenderDisplay(0, image);  // blink phase: shown
    for (int attr = 0; attr < 256; ++attr) {
        const int x = attr % 80 * 9, y = attr / 80 * 16;
        std::set<std::uint32_t> seen;
        for (int line = 0; line < 16; ++line)
            for (int dot = 0; dot < 9; ++dot) seen.insert(image.argb[(y + line) * TextPixelWidth + x + dot]);
        // Bit 7 is blink, not a bright background: the paper is one of the first eight colours.
        std::set<std::uint32_t> want = {TextColours[attr & 15], TextColours[attr >> 4 & 7]};
        EXPECT_EQ(seen, want) << "attribute " << attr;
    }
}

TEST_F(DisplayTest, BlinkingCellsShowSixteenFramesAndHideSixteen) {
    SetCursorShape(20, 0);
    Put(5, 5, 'T', 0x8E);  // blinking yellow on black
    Put(5, 6, 'T', 0x0E);  // the same, steady
    const struct {
        std::int64_t retrace;
        bool shown;
    } cases[] = {{0, true}, {15, true}, {16, false}, {31, false}, {32, true}, {47, true}, {48, false}, {1000, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(Cell(c.retrace, 5, 5, TextColours[14], TextColours[0]), Expected('T', c.shown)) << c.retrace;
        EXPECT_EQ(Cell(c.retrace, 5, 6, TextColours[14], TextColours[0]), Expected('T', true)) << c.retrace;
    }
}

TEST_F(DisplayTest, CursorCoversItsLinesOnlyWhileItsBlinkIsOn) {
    const struct {
        bool fiftyRows;
        std::uint8_t start, end;
        std::int64_t retrace;
        int firstLine, lastLine;  // lit lines of the cursor cell; first > last for none
    } cases[] = {
        {false, 13, 14, 0, 13, 14},  // the mode's own underline
        {false, 13, 14, 7, 13, 14}, {false, 13, 14, 8, 1, 0}, {false, 13, 14, 16, 13, 14}, {true, 6, 7, 0, 6, 7},
        {true, 6, 7, 12, 1, 0},     {false, 20, 0, 0, 1, 0},  // a start below the cell hides it, 16 lines
        {true, 20, 0, 0, 1, 0},                               // and 8 lines
        {true, 7, 20, 0, 7, 7},                               // an end past the cell stops at the cell
        {false, 0, 15, 0, 0, 15},   {false, 9, 4, 0, 1, 0},   // start after end: none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end) + " at retrace " +
                     std::to_string(c.retrace) + (c.fiftyRows ? " in 80x50" : " in 80x25"));
        ResetMachine();
        if (c.fiftyRows) SetTextMode50();
        SetCursorShape(c.start, c.end);
        Video.cursorRow = 3;
        Video.cursorColumn = 10;
        Put(3, 10, ' ', 0x02);
        const std::vector<int> dots = Cell(c.retrace, 3, 10, TextColours[2], TextColours[0]);
        for (int line = 0; line < CellHeight(); ++line)
            for (int dot = 0; dot < 9; ++dot)
                EXPECT_EQ(dots[line * 9 + dot], dot < 8 && line >= c.firstLine && line <= c.lastLine ? 1 : 0)
                    << line << "," << dot;
    }
}

TEST_F(DisplayTest, TextModesStartWithTheUnderlineOfTheirCell) {
    SetVideoMode(VideoText25);
    EXPECT_EQ(Video.cursorStart, 13);
    EXPECT_EQ(Video.cursorEnd, 14);
    SetTextMode50();
    EXPECT_EQ(Video.cursorStart, 6);
    EXPECT_EQ(Video.cursorEnd, 7);
}

// Every pixel that differs from before (all of them, when the size changed)
// lies in a stretch the picture lists as changed, and a row's stretches are
// in order, within the row and apart.
void ExpectChangesListed(const DisplayImage& image, const std::vector<std::uint32_t>& before) {
    const std::size_t w = static_cast<std::size_t>(image.width), h = static_cast<std::size_t>(image.height);
    ASSERT_EQ(image.changedRows.size(), h + 1);
    ASSERT_EQ(image.changedRows.back(), image.changes.size());
    const bool resized = before.size() != image.argb.size();
    for (std::size_t y = 0; y < h; ++y) {
        std::vector<bool> listed(w, false);
        std::size_t end = 0;
        for (std::size_t i = image.changedRows[y]; i < image.changedRows[y + 1]; ++i) {
            const auto [first, second] = image.changes[i];
            ASSERT_TRUE(first >= end && first < second && second <= w) << "row " << y << ", stretch " << i;
            std::fill(listed.begin() + first, listed.begin() + second, true);
            end = second;
        }
        for (std::size_t x = 0; x < w; ++x)
            if (resized || image.argb[y * w + x] != before[y * w + x]) {
                ASSERT_TRUE(listed[x]) << x << "," << y;
            }
    }
}

TEST_F(DisplayTest, AReusedPictureEqualsAFreshOneAfterEveryKindOfChange) {
    // Cells are redrawn only when what they show changed: the picture kept from
    // frame to frame must still match one drawn from nothing, and a window
    // that draws again only what the picture lists as changed must miss nothing.
    SetTextMode50();
    DisplayImage kept;
    const auto check = [&](std::int64_t retrace, const char* what) {
        SCOPED_TRACE(what);
        const std::vector<std::uint32_t> before = kept.argb;
        RenderDisplay(retrace, kept);
        ExpectChangesListed(kept, before);
        DisplayImage fresh;
        RenderDisplay(retrace, fresh);
        EXPECT_TRUE(kept.argb == fresh.argb);
    };
    for (int i = 0; i < TextBytes; i += 2) {
        TextScreen[i] = "TMT"[i % 3];
        TextScreen[i + 1] = static_cast<std::uint8_t>(i * 37);
    }
    check(0, "first frame");
    TextScreen[0] = 'M';
    check(1, "a character");
    TextScreen[3] ^= 0x24;
    check(2, "an attribute");
    check(16, "blink phase");
    Video.cursorColumn = 5;
    SetCursorShape(0, 7);
    check(17, "cursor moved and shown");
    check(25, "cursor blinked off");
    SetVideoMode(VideoGraphics);
    for (int i = 0; i < ScreenBytes; ++i) GraphicsScreen[i] = static_cast<std::uint8_t>(i * 7);
    check(26, "graphics");
    GraphicsScreen[ScreenBytes - 1] ^= 1;
    check(27, "a graphics pixel");
    Video.dac[7 * 3 + 1] ^= 5;
    check(28, "a colour");
    SetVideoMode(VideoText25);
    check(29, "back to 80x25");
    SetVideoMode(VideoGraphics);
    check(30, "graphics again");
    for (int y = 0; y < ScreenHeight; ++y) std::memset(GraphicsScreen + y * ScreenWidth, y % 4, ScreenWidth);
    check(31, "rows of four colours");
    Video.dac[1 * 3] ^= 9;
    check(32, "the colour of every fourth row");
    std::memset(GraphicsScreen + 2 * ScreenWidth + 100, 1, 20);
    check(33, "pixels that newly show it");
    Video.dac[1 * 3] ^= 5;
    check(34, "that colour again");
}

TEST(TextFonts, PrintableCharactersAreDrawnDistinctAndEverythingElseBlank) {
    const auto check = [](const auto& font, const char* name) {
        SCOPED_TRACE(name);
        std::set<std::string> shapes;
        for (int ch = 0; ch < 256; ++ch) {
            const std::vector<std::uint8_t> lines(font[ch].begin(), font[ch].end());
            bool lit = false, eighthDot = false;
            for (std::uint8_t bits : lines) {
                lit |= bits != 0;
                eighthDot |= (bits & 1) != 0;
            }
            const bool printable = ch > 32 && ch < 127;
            EXPECT_EQ(lit, printable) << "code " << ch;
            // The eighth dot stays dark so that letters keep apart; only "_" runs the whole width.
            EXPECT_EQ(eighthDot, ch == '_') << "code " << ch;
            if (printable) {
                EXPECT_TRUE(shapes.insert(std::string(lines.begin(), lines.end())).second)
                    << "'" << static_cast<char>(ch) << "' repeats a shape";
            }
        }
    };
    check(TextFont8x8, "8x8");
    check(TextFont8x16, "8x16");
}

}  // namespace
