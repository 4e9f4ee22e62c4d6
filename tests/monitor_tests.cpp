// The emulated monitor's parts beyond the display itself: fitting the picture
// into a window, the sharp scaler and the screen snapshot. None needs a window;
// the capture uses the scaler and the snapshot too.
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "monitor/display.h"
#include "monitor/screen_snapshot.h"
#include "monitor/sharp_bilinear.h"
#include "monitor/window_fit.h"

namespace {

TEST(WindowFit, PictureIsTheLargestCentredFourThreeRect) {
    struct Case {
        PixelSize output;
        PixelRect picture;
    } cases[] = {
        {{960, 720}, {0, 0, 960, 720}},
        {{1280, 720}, {160, 0, 960, 720}},
        {{800, 900}, {0, 150, 800, 600}},
        {{1366, 768}, {171, 0, 1024, 768}},
        {{1921, 1080}, {240, 0, 1440, 1080}},
        {{101, 75}, {0, 0, 100, 75}},
        {{100, 76}, {0, 0, 100, 75}},
        {{0, 0}, {0, 0, 0, 0}},
        // 4:3 of a fractional size, rounded to the nearer pixel: 666.67, 750.75.
        {{1000, 500}, {166, 0, 667, 500}},
        {{1001, 1000}, {0, 124, 1001, 751}},
    };
    for (const Case& c : cases) EXPECT_EQ(FitFourThree(c.output), c.picture) << c.output.w << "x" << c.output.h;
}

TEST(WindowFit, DefaultWindowIsAWholeMultipleWithinMostOfTheDesktop) {
    struct Case {
        PixelSize desktop, window;
    } cases[] = {
        {{1920, 1080}, {960, 720}},   {{1280, 1024}, {960, 720}}, {{2560, 1440}, {1280, 960}},
        {{3840, 2160}, {2240, 1680}}, {{640, 480}, {320, 240}},   {{300, 200}, {320, 240}},
    };
    for (const Case& c : cases) EXPECT_EQ(DefaultWindowSize(c.desktop), c.window) << c.desktop.w << "x" << c.desktop.h;
}

TEST(WindowFit, PrescaleCoversThePictureWithinTheTextureLimit) {
    struct Case {
        PixelSize source, picture, maxTexture, factors;
    } cases[] = {
        {{320, 200}, {960, 720}, {}, {3, 4}},
        {{720, 400}, {960, 720}, {}, {2, 2}},
        {{320, 200}, {320, 240}, {}, {1, 2}},
        {{720, 400}, {640, 480}, {}, {1, 2}},
        {{320, 200}, {1440, 1080}, {4096, 4096}, {5, 6}},
        {{320, 200}, {1440, 1080}, {1000, 1000}, {3, 5}},
        {{720, 400}, {2880, 2160}, {2048, 2048}, {2, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrescaleFactors(c.source, c.picture, c.maxTexture), c.factors)
            << c.source.w << "x" << c.source.h << " to " << c.picture.w << "x" << c.picture.h;
}

DisplayImage Image(int w, int h, std::vector<std::uint32_t> argb) {
    DisplayImage image;
    image.width = w;
    image.height = h;
    image.argb = std::move(argb);
    return image;
}

// Lists in image the runs of pixels that differ from before, as RenderDisplay lists what it changed.
void ListChanges(DisplayImage& image, const std::vector<std::uint32_t>& before) {
    image.changes.clear();
    image.changedRows.assign(1, 0);
    const std::size_t w = static_cast<std::size_t>(image.width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
        const std::uint32_t* now = &image.argb[y * w];
        const std::uint32_t* was = &before[y * w];
        for (std::size_t x = 0; x < w;) {
            if (now[x] == was[x]) {
                ++x;
                continue;
            }
            const std::size_t start = x;
            while (x < w && now[x] != was[x]) ++x;
            image.changes.emplace_back(static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(x));
        }
        image.changedRows.push_back(static_cast<std::uint32_t>(image.changes.size()));
    }
}

std::vector<std::uint32_t> Scaled(const DisplayImage& src, PixelSize size) {
    SharpBilinearScaler scaler;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(size.w) * size.h, 0);
    std::vector<RowBand> bands;
    scaler.Scale(src, size, out.data(), size.w, true, bands);
    return out;
}

constexpr std::uint32_t Black = 0xFF000000, White = 0xFFFFFFFF, Red = 0xFFFF0000, Blue = 0xFF0000FF;

TEST(SharpScale, WholeFactorsCopyAndFractionsBlendOneLine) {
    EXPECT_EQ(Scaled(Image(2, 1, {Red, Blue}), {6, 2}),
              (std::vector<std::uint32_t>{Red, Red, Red, Blue, Blue, Blue, Red, Red, Red, Blue, Blue, Blue}));
    // Enlarged to 6 rows and filtered to 5: one line of both, halfway.
    EXPECT_EQ(Scaled(Image(1, 2, {Black, White}), {1, 5}),
              (std::vector<std::uint32_t>{Black, Black, 0xFF7F7F7F, White, White}));
    EXPECT_EQ(Scaled(Image(1, 1, {Red}), {1, 3}), (std::vector<std::uint32_t>{Red, Red, Red}));
}

// Lengths of the runs of one pure colour in a line, and of the blended
// stretches between them; runs cut by the line's ends do not count.
struct Runs {
    std::set<int> pure, blended;
};
Runs RunsOf(const std::vector<std::uint32_t>& line) {
    Runs runs;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= line.size(); ++i) {
        const bool pure = line[start] == Black || line[start] == White;
        const bool same = i < line.size() && (pure ? line[i] == line[start] : line[i] != Black && line[i] != White);
        if (same) continue;
        if (start > 0 && i < line.size()) (pure ? runs.pure : runs.blended).insert(static_cast<int>(i - start));
        start = i;
    }
    return runs;
}

TEST(SharpScale, SourcePixelsStaySharpAndEven) {
    // Stripes one source pixel wide: each must come out as the same number of
    // whole output pixels, give or take one, with at most one blend between.
    struct Case {
        PixelSize source, picture;
    } cases[] = {{{320, 200}, {960, 720}},   {{320, 200}, {1024, 768}},  {{320, 200}, {1440, 1080}},
                 {{320, 200}, {2880, 2160}}, {{720, 400}, {1440, 1080}}, {{720, 400}, {2880, 2160}}};
    for (const Case& c : cases) {
        std::vector<std::uint32_t> stripes(static_cast<std::size_t>(c.source.w) * c.source.h);
        for (int y = 0; y < c.source.h; ++y)
            for (int x = 0; x < c.source.w; ++x) stripes[y * c.source.w + x] = (x + y) % 2 ? White : Black;
        const std::vector<std::uint32_t> out = Scaled(Image(c.source.w, c.source.h, stripes), c.picture);
        std::vector<std::uint32_t> row(out.begin(), out.begin() + c.picture.w), column;
        for (int y = 0; y < c.picture.h; ++y) column.push_back(out[static_cast<std::size_t>(y) * c.picture.w]);
        const std::string label = std::to_string(c.source.w) + " to " + std::to_string(c.picture.w);
        for (const Runs& runs : {RunsOf(row), RunsOf(column)}) {
            ASSERT_FALSE(runs.pure.empty()) << label;
            EXPECT_LE(*runs.pure.rbegin() - *runs.pure.begin(), 1) << label;
            EXPECT_TRUE(runs.blended.empty() || *runs.blended.rbegin() == 1) << label;
        }
    }
}

TEST(SharpScale, OnlyPixelsWhoseSourceChangedAreWrittenAgain) {
    struct Case {
        PixelSize source, size;
        int x0, x1, row;  // source pixels x0..x1 - 1 of the row turn red
        RowBand band;
    } cases[] = {
        // 3 columns a pixel; 3.6 rows, the last one blended with the next row.
        {{320, 200}, {960, 720}, 100, 110, 100, {360, 364, 300, 330}},
        {{320, 200}, {960, 720}, 0, 320, 0, {0, 4, 0, 960}},
        {{320, 200}, {960, 720}, 319, 320, 199, {716, 720, 957, 960}},
        // 4 columns for 3 pixels and 1.8 rows for one, with blended edges.
        {{720, 400}, {960, 720}, 300, 303, 50, {90, 92, 400, 404}},
    };
    for (const Case& c : cases) {
        DisplayImage image = Image(c.source.w, c.source.h,
                                   std::vector<std::uint32_t>(static_cast<std::size_t>(c.source.w) * c.source.h, Blue));
        SharpBilinearScaler scaler;
        std::vector<std::uint32_t> out(static_cast<std::size_t>(c.size.w) * c.size.h, 0);
        std::vector<RowBand> bands;
        scaler.Scale(image, c.size, out.data(), c.size.w, true, bands);
        ASSERT_EQ(bands.size(), 1u);
        EXPECT_EQ(bands[0].last - bands[0].first, c.size.h);
        // Without a list of changes nothing is known to be still.
        scaler.Scale(image, c.size, out.data(), c.size.w, false, bands);
        ASSERT_EQ(bands.size(), 1u);
        EXPECT_EQ(bands[0].last - bands[0].first, c.size.h);
        ListChanges(image, image.argb);
        scaler.Scale(image, c.size, out.data(), c.size.w, false, bands);
        EXPECT_TRUE(bands.empty());

        const std::vector<std::uint32_t> before = image.argb;
        for (int x = c.x0; x < c.x1; ++x) image.argb[static_cast<std::size_t>(c.row) * c.source.w + x] = Red;
        ListChanges(image, before);
        std::fill(out.begin(), out.end(), 0x12345678);  // anything written shows
        scaler.Scale(image, c.size, out.data(), c.size.w, false, bands);
        ASSERT_EQ(bands.size(), 1u);
        const RowBand& b = bands[0];
        EXPECT_EQ((std::vector<int>{b.first, b.last, b.left, b.right}),
                  (std::vector<int>{c.band.first, c.band.last, c.band.left, c.band.right}));
        const std::vector<std::uint32_t> fresh = Scaled(image, c.size);
        for (int y = 0; y < c.size.h; ++y)
            for (int x = 0; x < c.size.w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * c.size.w + x;
                const bool inBand = y >= b.first && y < b.last && x >= b.left && x < b.right;
                // What changed is written, and inside the band; nothing outside it is touched.
                if (fresh[i] != Blue) {
                    ASSERT_EQ(out[i], fresh[i]) << x << "," << y;
                    ASSERT_TRUE(inBand) << x << "," << y;
                } else {
                    ASSERT_TRUE(out[i] == 0x12345678u || (inBand && out[i] == Blue)) << x << "," << y;
                }
            }
    }
}

TEST(SharpScale, RedrawingOnlyWhatChangedGivesTheFreshPicture) {
    // Changes of every shape (one pixel, a stretch of a row, a row made like
    // the one above it, everything) drawn over the last picture must leave
    // what a fresh drawing gives, whatever the factors across: whole, 4/3, shrinking.
    const PixelSize sizes[] = {{960, 720}, {640, 480}, {1280, 960}, {961, 721}, {200, 150}};
    const std::uint32_t colours[] = {Black, White, Red, Blue, 0xFF123456};
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    for (const PixelSize source : {PixelSize{320, 200}, PixelSize{720, 400}})
        for (const PixelSize size : sizes) {
            const std::size_t w = static_cast<std::size_t>(source.w);
            DisplayImage image = Image(source.w, source.h, std::vector<std::uint32_t>(w * source.h, Black));
            for (std::uint32_t& p : image.argb) p = colours[next(2)];
            SharpBilinearScaler scaler;
            std::vector<std::uint32_t> out(static_cast<std::size_t>(size.w) * size.h, 0);
            std::vector<RowBand> bands;
            for (int round = 0; round < 8; ++round) {
                scaler.Scale(image, size, out.data(), size.w, round == 0, bands);
                ASSERT_TRUE(out == Scaled(image, size))
                    << source.w << " to " << size.w << "x" << size.h << ", round " << round;
                const std::vector<std::uint32_t> before = image.argb;
                const std::size_t y = next(static_cast<std::uint32_t>(source.h));
                switch (round % 4) {
                case 0:
                    image.argb[y * w + next(source.w)] = colours[next(5)];
                    break;
                case 1: {
                    const std::size_t x0 = next(source.w), x1 = x0 + next(static_cast<std::uint32_t>(w - x0) + 1);
                    for (std::size_t x = x0; x < x1; ++x) image.argb[y * w + x] = colours[next(5)];
                    break;
                }
                case 2:
                    if (y > 0) std::copy_n(&image.argb[(y - 1) * w], w, &image.argb[y * w]);
                    break;
                default:
                    for (std::uint32_t& p : image.argb) p = colours[next(5)];
                    break;
                }
                ListChanges(image, before);
            }
        }
}

TEST(ScreenSnapshotTest, SeesEveryChangeThatShows) {
    ResetProgramState();
    SetVideoMode(VideoGraphics);
    ScreenSnapshot snapshot;
    EXPECT_TRUE(snapshot.Take(1));
    EXPECT_FALSE(snapshot.Take(2));
    EXPECT_FALSE(snapshot.Take(2 + BlinkFrames));  // graphics do not blink
    GraphicsScreen[ScreenBytes - 1] = 9;
    EXPECT_TRUE(snapshot.Take(3));
    Video.dac[767] = 1;
    EXPECT_TRUE(snapshot.Take(4));
    EXPECT_FALSE(snapshot.Take(5));
    Video.cursorRow = 7;  // no cursor shows in mode 0x13
    EXPECT_FALSE(snapshot.Take(5));

    SetVideoMode(VideoText25);
    EXPECT_TRUE(snapshot.Take(6));
    EXPECT_FALSE(snapshot.Take(7));
    EXPECT_TRUE(snapshot.Take(BlinkFrames));  // the cursor blinks
    TextScreen[TextColumns * 25 * 2 - 1] = 0x1F;
    EXPECT_TRUE(snapshot.Take(BlinkFrames + 1));
    Video.cursorRow = 3;
    EXPECT_TRUE(snapshot.Take(BlinkFrames + 2));
    SetTextMode50();
    TextScreen[TextBytes - 2] = 'x';
    EXPECT_TRUE(snapshot.Take(BlinkFrames + 3));
    EXPECT_FALSE(snapshot.Take(BlinkFrames + 4));
    EXPECT_TRUE(snapshot.Take(BlinkFrames + CursorBlinkFrames));  // the cursor hides, the characters stay
}

}  // namespace
