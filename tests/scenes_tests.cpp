// The generator, the line-casting rings and lines, the particle field, the
// text-mode scene and the announcement.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "scenes/scenes.h"
#include "text/text.h"

namespace {

// An independent copy of the generator, to predict the scenes' draws.
struct Lcg {
    std::uint32_t state;
    std::uint16_t Next(std::uint16_t n) {
        state = state * 134775813u + 1u;
        return static_cast<std::uint16_t>((std::uint64_t(state) * n) >> 32);
    }
};

// The first state at or after `from` whose next draw of Random(n) gives `value`.
std::uint32_t SeedGiving(std::uint16_t n, std::uint16_t value, std::uint32_t from = 1) {
    for (std::uint32_t s = from;; ++s)
        if (Lcg{s}.Next(n) == value) return s;
}

// How many draws took the generator from `before` to `after`.
int DrawsBetween(std::uint32_t before, std::uint32_t after) {
    Lcg g{before};
    for (int k = 0; k < 5000; ++k) {
        if (g.state == after) return k;
        g.Next(1);
    }
    return -1;
}

class ScenesTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        SetVideoMode(VideoGraphics);
        host.SetRetraceLimit(20000);
        host.SetFrameObserver([this](const RetraceEvent& e) {
            if (onRetrace) onRetrace(e.retrace);
        });
    }
    std::uint8_t Pixel(int x, int y) const { return GraphicsScreen[y * ScreenWidth + x]; }
    std::uint16_t Cell(int row, int column) const {
        const int k = (row * TextColumns + column) * 2;
        return static_cast<std::uint16_t>(TextScreen[k] | TextScreen[k + 1] << 8);
    }

    std::function<void(std::int64_t)> onRetrace;
};

// A screen with nothing but the given captions, for exact comparisons.
std::vector<std::uint8_t> CaptionsOnly(const std::vector<std::pair<int, std::string_view>>& lines) {
    std::vector<std::uint8_t> saved(GraphicsScreen, GraphicsScreen + ScreenBytes);
    std::memset(GraphicsScreen, 0, ScreenBytes);
    for (const auto& [row, text] : lines) WriteCentred(static_cast<std::int16_t>(row), text);
    std::vector<std::uint8_t> screen(GraphicsScreen, GraphicsScreen + ScreenBytes);
    std::memcpy(GraphicsScreen, saved.data(), ScreenBytes);
    return screen;
}

TEST_F(ScenesTest, RandomFollowsItsFormula) {
    struct Case {
        std::uint32_t seed;
        std::uint16_t n;
        std::uint32_t nextSeed;
        std::uint16_t value;
    } cases[] = {
        {0, 320, 1, 0},
        {1, 200, 134775814, 6},
        {0xFFFFFFFFu, 65535, 0xF7F77BFCu, 63478},  // the multiply wraps modulo 2^32
        {12345, 0, 12345u * 134775813u + 1u, 0},
        {0x80000000u, 2, 0x80000001u, 1},
    };
    for (const Case& c : cases) {
        randSeed = c.seed;
        EXPECT_EQ(Random(c.n), c.value) << c.seed;
        EXPECT_EQ(randSeed, c.nextSeed) << c.seed;
    }
    // From the state at program load: the line-casting scene's first four lines.
    ResetSceneState();
    const int firstLines[4][3] = {{0, 6, 219}, {64, 54, 171}, {101, 32, 94}, {136, 16, 121}};
    for (const auto& line : firstLines) {
        EXPECT_EQ(Random(320), line[0]);
        EXPECT_EQ(Random(200), line[1]);
        EXPECT_EQ(Random(255), line[2]);
    }
    for (std::uint16_t n : {1, 3, 7, 255, 320, 65535})
        for (int k = 0; k < 2000; ++k) ASSERT_LT(Random(n), n);
}

TEST_F(ScenesTest, SeedIsHundredthsSinceMidnight) {
    struct Case {
        TimeOfDay time;
        std::uint32_t seed;
    } cases[] = {{{0, 0, 0, 0}, 0}, {{0, 0, 1, 5}, 105}, {{12, 34, 56, 78}, 4529678}, {{23, 59, 59, 99}, 8639999}};
    for (const Case& c : cases) EXPECT_EQ(SeedFromTime(c.time), c.seed) << c.seed;
}

TEST_F(ScenesTest, RoundHalvesToEvenTruncTowardZero) {
    struct Case {
        double v;
        int round, trunc;
    } cases[] = {{0.5, 0, 0},    {1.5, 2, 1},  {2.5, 2, 2},    {78.5, 78, 78}, {48.9, 49, 48},
                 {79.0, 79, 79}, {-0.5, 0, 0}, {-1.5, -2, -1}, {-2.7, -3, -2}, {2.9375, 3, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(RoundReal(c.v), c.round) << c.v;
        EXPECT_EQ(TruncReal(c.v), c.trunc) << c.v;
    }
    // Every ring point and a dense sweep of the screen's range, halves and
    // their neighbours included, round as the maths library does.
    for (int i = 1; i <= 15; ++i)
        for (int j = 0; j <= 720; ++j)
            for (const float* table : {CosTable, SinTable}) {
                const double v = i * double(table[j]);
                ASSERT_EQ(RoundReal(v), std::nearbyint(v)) << v;
            }
    for (int k = -400 * 64; k <= 400 * 64; ++k)
        for (const double v : {k / 64.0, std::nextafter(k / 64.0, -1e9), std::nextafter(k / 64.0, 1e9)})
            ASSERT_EQ(RoundReal(v), std::nearbyint(v)) << v;
}

TEST_F(ScenesTest, StoredRealsKeepFortySignificantBits) {
    struct Case {
        long double v;
        double stored;
    } cases[] = {
        {1.0L / 3.0L, std::ldexp(733007751851.0, -41)},
        {-1.0L / 3.0L, -std::ldexp(733007751851.0, -41)},            // sign and magnitude: rounds the same
        {1.0L + std::ldexp(1.0L, -40), 1.0 + std::ldexp(1.0, -39)},  // first dropped bit set: up
        {1.0L + std::ldexp(1.0L, -41), 1.0},
        {79.0L, 79.0},
        {0.0L, 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(StoreRealFast(c.v), c.stored) << double(c.v);
    // The fast way and the library's agree bit for bit: random significands of
    // every sign and of the magnitudes the particle field meets, the rounding
    // boundaries (the first dropped bit alone, all dropped bits set) and the
    // carry into the next power of two.
    std::uint64_t state = 12345;
    const auto next = [&state] { return state = state * 6364136223846793005ull + 1442695040888963407ull; };
    for (int k = 0; k < 200000; ++k) {
        const int exponent = static_cast<int>(next() >> 58) - 40;  // 2^-40 .. 2^23
        const std::uint64_t bits = next() | std::uint64_t{1} << 63;
        long double v = std::ldexp(static_cast<long double>(bits), exponent - 63);
        if (k % 4 == 1) v = std::ldexp(static_cast<long double>((bits & ~0xFFFFFFull) | 0x800000ull), exponent - 63);
        if (k % 4 == 2) v = std::ldexp(static_cast<long double>(bits | 0xFFFFFFull), exponent - 63);
        if (k % 8 == 3) v = std::ldexp(static_cast<long double>(~0ull), exponent - 63);
        if (next() & 1) v = -v;
        ASSERT_EQ(StoreRealFast(v), StoreReal(v)) << static_cast<double>(v);
    }
    for (const long double v : {1e-300L, -1e-300L, 1e300L, 1e-320L, 1e4000L, 0.0L, -0.0L})
        EXPECT_EQ(StoreRealFast(v), StoreReal(v)) << static_cast<double>(v);
}

// Runs the line-casting scene; `rowAt` changes musicRow at given retraces
// (the scene ends after the first frame that finds it above 32).
struct RowChange {
    std::int64_t retrace;
    std::uint8_t row;
};

class LineCastingTest : public ScenesTest {
protected:
    // Runs the scene on `on`; musicRow changes at the given retraces of that host.
    void Run(VirtualHost& on, std::uint8_t startRow, std::vector<RowChange> changes,
             const std::function<void(std::int64_t)>& look = nullptr) {
        SetHost(&on);
        musicRow.store(startRow);
        on.SetFrameObserver([changes, look](const RetraceEvent& e) {
            if (look) look(e.retrace);
            for (const RowChange& c : changes)
                if (c.retrace == e.retrace) musicRow.store(c.row);
        });
        RunLineCastingScene();
        SetHost(&host);
    }
    void Run(std::uint8_t startRow, std::vector<RowChange> changes,
             const std::function<void(std::int64_t)>& look = nullptr) {
        Run(host, startRow, std::move(changes), look);
    }
};

TEST_F(LineCastingTest, RingColoursShiftEveryFrameAndRepeatAfter256) {
    std::memset(GraphicsScreen, 0x55, ScreenBytes);  // the scene starts by blanking the screen
    struct Shown {
        std::int64_t retrace;
        int colourOfRing1;
    } shown[] = {{1, 1}, {2, 2}, {3, 3}, {256, 0}, {257, 1}};
    int checked = 0;
    Run(1, {{257, 33}}, [&](std::int64_t r) {
        if (r == 1) {
            // Only the rings so far: nothing outside radius 15, centre untouched.
            for (int y = 0; y < ScreenHeight; ++y)
                for (int x = 0; x < ScreenWidth; ++x) {
                    const int dx = x - 160, dy = y - 100;
                    if (dx * dx + dy * dy > 16 * 16) {
                        ASSERT_EQ(Pixel(x, y), 0) << x << "," << y;
                    }
                }
            EXPECT_EQ(Pixel(160, 100), 0);
            // Pixels that two rings share keep the outer ring's colour.
            EXPECT_EQ(Pixel(161, 101), 2);
            EXPECT_EQ(Pixel(163, 102), 4);
        }
        for (const Shown& s : shown) {
            if (s.retrace != r) continue;
            ++checked;
            for (int i = 1; i <= 15; ++i) {
                const std::uint8_t c = static_cast<std::uint8_t>(s.colourOfRing1 + i - 1);
                EXPECT_EQ(Pixel(160 + i, 100), c) << "ring " << i << " at retrace " << r;  // j = 0 and 720
                EXPECT_EQ(Pixel(160, 100 + i), c) << "ring " << i << " at retrace " << r;  // j = 180
                EXPECT_EQ(Pixel(160 - i, 100), c) << "ring " << i << " at retrace " << r;  // j = 360
            }
        }
    });
    EXPECT_EQ(checked, 5);
    EXPECT_EQ(host.Retraces(), 257);
}

TEST_F(LineCastingTest, RingPointsAtTheTellingSteps) {
    // A full turn lands back on the start pixel; at 30 degrees the rows are
    // 0.5, 1.5 and 2.5 away from the centre and go to the even neighbour.
    for (int i = 1; i <= 15; ++i) {
        EXPECT_EQ(RoundReal(i * double(CosTable[720])), i);
        EXPECT_EQ(RoundReal(i * double(SinTable[720])), 0);
    }
    EXPECT_EQ(SinTable[60], 0.5f);
    EXPECT_EQ(100 + RoundReal(1 * double(SinTable[60])), 100);
    EXPECT_EQ(100 + RoundReal(3 * double(SinTable[60])), 102);
    EXPECT_EQ(100 + RoundReal(5 * double(SinTable[60])), 102);
}

TEST_F(LineCastingTest, FirstLinesEndWhereTheFixedSequenceSends) {
    // Line k is drawn after retrace k and seen at retrace k + 1; later lines
    // and the rings leave these end points alone.
    const int ends[4][3] = {{0, 6, 219}, {64, 54, 171}, {101, 32, 94}, {136, 16, 121}};
    int seen = 0;
    Run(1, {{5, 33}}, [&](std::int64_t r) {
        if (r < 2) return;
        for (int k = 0; k < r - 1; ++k) EXPECT_EQ(Pixel(ends[k][0], ends[k][1]), ends[k][2]) << "line " << k;
        ++seen;
    });
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(Pixel(ends[3][0], ends[3][1]), ends[3][2]);
    EXPECT_EQ(DrawsBetween(0, randSeed), 5 * 3);
}

TEST_F(LineCastingTest, CaptionCoversTheLinesUnderIt) {
    Run(1, {{300, 33}});
    const std::vector<std::uint8_t> caption = CaptionsOnly({{0, LineCastingCaption}});
    for (int y = 0; y < 12; ++y)
        for (int x = 32; x < 288; ++x) ASSERT_EQ(Pixel(x, y), caption[y * ScreenWidth + x]) << x << "," << y;
    // Lines did reach the top rows outside the caption's cells.
    int drawnOutside = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 32; ++x) drawnOutside += Pixel(x, y) != 0;
    EXPECT_GT(drawnOutside, 0);
}

TEST_F(LineCastingTest, WaitsOutTheSecondHalfAndEndsPastRow32) {
    struct Case {
        const char* what;
        std::uint8_t startRow;
        std::vector<RowChange> changes;
        std::int64_t firstAfter, firstBy;  // the retraces between which the first frame shows
        std::int64_t endRetrace;
    } cases[] = {
        {"starts at once below 32", 31, {{10, 32}, {12, 33}}, 1, 1, 12},
        {"32 itself ends nothing", 1, {{3, 32}, {9, 64}}, 1, 1, 9},
        {"waits through rows 32 to 64 for the wrap", 32, {{5, 64}, {20, 1}, {40, 33}}, 21, 25, 40},
    };
    for (const Case& c : cases) {
        ResetProgramState();
        SetVideoMode(VideoGraphics);
        VirtualHost runHost;
        std::int64_t firstRings = -1;
        Run(runHost, c.startRow, c.changes, [&](std::int64_t r) {
            if (firstRings < 0 && Pixel(175, 100) != 0) firstRings = r;
        });
        EXPECT_EQ(runHost.Retraces(), c.endRetrace) << c.what;
        EXPECT_GE(firstRings, c.firstAfter) << c.what;
        EXPECT_LE(firstRings, c.firstBy) << c.what;
        // The wait lets virtual time pass tick by tick; it never stalls the clock.
        EXPECT_NEAR(double(runHost.Ticks()), runHost.Retraces() * TimerTickHz / RetraceHz, 1.0) << c.what;
    }
}

class ParticleFieldTest : public ScenesTest {
protected:
    void SetUp() override {
        ScenesTest::SetUp();
        SetTextMode50();
        InitParticleField(field);
    }
    static std::uint16_t Blank() { return 0x0700; }
    ParticleField field{};
};

TEST_F(ParticleFieldTest, FirstFrameIsBlankAndItsParticleShowsNextInRowZero) {
    randSeed = 99;
    StepParticleField(field);
    for (int k = 0; k < TextColumns * TextRowsMax; ++k) ASSERT_EQ(Cell(k / 80, k % 80), Blank()) << k;
    ASSERT_EQ(field.particleCount, 1);
    const Particle p = field.particles[0];
    EXPECT_EQ(p.y, 0.0);
    EXPECT_EQ(p.vx, 0.0);
    EXPECT_EQ(p.x, std::floor(p.x));
    EXPECT_EQ(p.kind * 16, std::floor(p.kind * 16));

    Lcg g{randSeed};
    g.Next(3);
    const std::uint8_t attribute = static_cast<std::uint8_t>(g.Next(256));
    StepParticleField(field);
    int letters = 0;
    for (int k = 0; k < TextColumns * TextRowsMax; ++k) letters += Cell(k / 80, k % 80) != Blank();
    EXPECT_EQ(letters, 1);
    const char letter = groupLetters[int(p.kind)];
    EXPECT_EQ(Cell(0, int(p.x)), std::uint16_t(std::uint8_t(letter) | attribute << 8));
}

TEST_F(ParticleFieldTest, FillsTo200AndDrawsInTheFixedOrder) {
    int totalRestarts = 0;
    for (int step = 1; step <= 230; ++step) {
        const std::uint16_t before = field.particleCount;
        std::vector<Real> ys;
        for (int n = 0; n < before; ++n) ys.push_back(field.particles[n].y);
        const std::uint32_t seed = randSeed;
        StepParticleField(field);
        int restarts = 0;
        for (int n = 0; n < before; ++n) restarts += field.particles[n].y == 0.0;
        // Wind; two per particle; two per restart; two for a new particle.
        const int expected = 1 + 2 * before + 2 * restarts + (before < 200 ? 2 : 0);
        ASSERT_EQ(DrawsBetween(seed, randSeed), expected) << "step " << step;
        ASSERT_EQ(field.particleCount, std::min(step, 200)) << "step " << step;
        totalRestarts += restarts;
    }
    EXPECT_GT(totalRestarts, 0);
    for (int n = 0; n < field.particleCount; ++n) {
        const Particle& p = field.particles[n];
        ASSERT_TRUE(p.x >= 0.0 && p.x <= 79.0 && p.y >= 0.0 && p.y < 49.0 && p.kind >= 0.0 && p.kind < 3.0) << n;
    }
    for (int k = 0; k < TextColumns * TextRowsMax; ++k) {
        const std::uint8_t ch = TextScreen[2 * k];
        ASSERT_TRUE(ch == 'T' || ch == 'M' || Cell(k / 80, k % 80) == Blank()) << k;
    }
}

TEST_F(ParticleFieldTest, WindDriftAndBiasStayInTheirBounds) {
    struct Case {
        Real drift, bias;
        std::uint16_t draw;  // Random(3): step -0.0001, 0, +0.0001
        Real driftAfter, biasAfter;
    } cases[] = {
        {0.0, -1.0, 1, 0.0, -1.0},
        {StoreRealFast(0.001L), StoreRealFast(-0.8L), 2, StoreRealFast(0.001L), StoreRealFast(-0.8L)},
        {StoreRealFast(-0.001L), StoreRealFast(-1.2L), 0, StoreRealFast(-0.001L), StoreRealFast(-1.2L)},
        {StoreRealFast(0.0005L), -1.0, 2, 0.0006, -0.9994},
        {StoreRealFast(-0.0005L), StoreRealFast(-0.8L), 2, -0.0004, -0.8004},
    };
    for (const Case& c : cases) {
        field.windDrift = c.drift;
        field.windBias = c.bias;
        field.particleCount = 0;
        randSeed = SeedGiving(3, c.draw);
        StepParticleField(field);
        EXPECT_NEAR(field.windDrift, c.driftAfter, 1e-12) << c.drift << " " << c.draw;
        EXPECT_NEAR(field.windBias, c.biasAfter, 1e-12) << c.bias << " " << c.draw;
        EXPECT_GE(field.windBias, StoreRealFast(-1.2L));
        EXPECT_LE(field.windBias, StoreRealFast(-0.8L));
    }
}

TEST_F(ParticleFieldTest, OneStepByHand) {
    // Wind unchanged (the first draw gives 1), so windBias stays -1 and every
    // kick is (k - 1) / 128 exactly: the moves below land where they are meant to.
    struct Start {
        Real x, y, kind, vxAfter;
        int row, column;  // where it is drawn this step
        Real xAfter;      // < 0: restarted
    } starts[] = {
        {1.0, 5.0, 0.0, -1.0, 5, 1, 0.0},      // lands on exactly 0.0 and stays
        {78.0, 6.0, 0.0, 1.0, 6, 78, 79.0},    // lands on exactly 79.0 and stays
        {0.49, 7.0, 0.0, -0.5, 7, 0, 79.0},    // -0.01 wraps to the right edge
        {78.51, 8.0, 0.0, 0.5, 8, 79, 0.0},    // 79.01 wraps to the left edge
        {0.5, 48.0, 2.0, 0.0, 48, 0, -1},      // 0.5 -> column 0; y reaches 49.0: restart
        {1.5, 47.9, 2.0, 0.0, 48, 2, 1.5},     // 1.5 -> column 2; 48.9 stays
        {78.5, 12.0, 1.0, 0.0, 12, 78, 78.5},  // 78.5 -> column 78
        {78.4, 6.2, 1.5, 0.0, 6, 78, 78.4},    // same cell as the second: drawn over it
    };
    const int count = 8;
    randSeed = SeedGiving(3, 1);
    Lcg g{randSeed};
    g.Next(3);
    std::uint8_t attributes[count];
    Real restartX = 0, restartKind = 0;
    for (int n = 0; n < count; ++n) {
        attributes[n] = static_cast<std::uint8_t>(g.Next(256));
        const int kick = g.Next(3);
        field.particles[n] = Particle{starts[n].x, starts[n].y, starts[n].vxAfter - (kick - 1) / 128.0, starts[n].kind};
        if (starts[n].xAfter < 0) {
            restartX = g.Next(80);
            restartKind = g.Next(3);
        }
    }
    const Real newX = g.Next(80), newKind = g.Next(48) / 16.0;
    field.particleCount = count;

    // The retrace inside the step still shows the old text memory.
    TextScreen[0] = 'Q';
    bool oldFrameShown = false;
    onRetrace = [&](std::int64_t) { oldFrameShown = TextScreen[0] == 'Q'; };
    StepParticleField(field);
    EXPECT_TRUE(oldFrameShown);
    EXPECT_EQ(randSeed, g.state);

    for (int n = 0; n < count; ++n) {
        const Start& s = starts[n];
        const int winner = n == 1 ? 7 : n;
        const std::uint8_t letter = static_cast<std::uint8_t>(groupLetters[int(starts[winner].kind)]);
        EXPECT_EQ(Cell(s.row, s.column), std::uint16_t(letter | attributes[winner] << 8)) << n;
        const Particle& p = field.particles[n];
        if (s.xAfter >= 0) {
            EXPECT_NEAR(p.x, s.xAfter, 1e-9) << n;
            EXPECT_EQ(p.vx, s.vxAfter) << n;
        } else {
            EXPECT_EQ(p.x, restartX);
            EXPECT_EQ(p.kind, restartKind);
            EXPECT_EQ(p.y, 0.0);
            EXPECT_EQ(p.vx, 0.0);
        }
    }
    EXPECT_EQ(field.particles[0].x, 0.0);
    EXPECT_EQ(field.particles[1].x, 79.0);
    ASSERT_EQ(field.particleCount, count + 1);
    EXPECT_EQ(field.particles[count].x, newX);
    EXPECT_EQ(field.particles[count].kind, newKind);
    EXPECT_EQ(field.particles[count].y, 0.0);

    // The particle left at 48.9 shows in the last row.
    EXPECT_NEAR(field.particles[5].y, 48.9, 1e-9);
    onRetrace = nullptr;
    StepParticleField(field);
    EXPECT_EQ(TextScreen[(49 * 80 + 2) * 2], 'T');
}

using Screen = std::vector<std::uint8_t>;
Screen GraphicsNow() { return Screen(GraphicsScreen, GraphicsScreen + ScreenBytes); }

TEST_F(ScenesTest, TextModeSceneTimeline) {
    // Caption i is written before retrace 80i + 1 and stays; text mode from retrace 461.
    std::vector<std::pair<int, std::string_view>> texts;
    for (int i = 0; i < 4; ++i) texts.push_back({4 + 2 * i, TextSceneCaptions[i]});
    std::vector<Screen> captionsSoFar;
    for (std::size_t n = 0; n <= 4; ++n)
        captionsSoFar.push_back(CaptionsOnly({texts.begin(), texts.begin() + static_cast<long>(n)}));

    int wrong = 0;
    std::vector<bool> blankText;
    onRetrace = [&](std::int64_t r) {
        if (r <= 460) {
            wrong += Video.mode != VideoGraphics ||
                     GraphicsNow() != captionsSoFar[std::min<std::int64_t>(4, (r - 1) / 80 + 1)];
            return;
        }
        wrong += Video.mode != VideoText50 || Video.cursorStart != 20;
        bool blank = true;
        for (int k = 0; k < TextBytes; k += 2) blank &= TextScreen[k] == 0 && TextScreen[k + 1] == 7;
        blankText.push_back(blank);
    };
    std::memset(GraphicsScreen, 9, ScreenBytes);
    RunTextModeScene();
    EXPECT_EQ(host.Retraces(), 460 + 500);
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(blankText.size(), 500u);
    EXPECT_FALSE(blankText[0]);  // still the mode set's blanks: the first copy comes after this retrace
    EXPECT_TRUE(blankText[1]);   // the first frame: no particle drawn yet
    EXPECT_FALSE(blankText[2]);
    EXPECT_EQ(Video.mode, VideoGraphics);
    EXPECT_EQ(Video.dac, DefaultVgaPalette);
    EXPECT_EQ(GraphicsNow(), Screen(ScreenBytes, 0));

    // Start columns 5, 6, 7, 7.
    SetVideoMode(VideoGraphics);
    const int columns[4] = {5, 6, 7, 7};
    for (int i = 0; i < 4; ++i)
        WriteText(static_cast<std::int16_t>(columns[i]), static_cast<std::int16_t>(4 + 2 * i), TextSceneCaptions[i]);
    EXPECT_EQ(GraphicsNow(), captionsSoFar[4]);
}

TEST_F(ScenesTest, AnnouncementTimelineAndName) {
    // Retraces at which a new text first shows, and the row it is on.
    const std::int64_t appears[6] = {1, 81, 161, 241, 401, 501};
    std::set<std::string_view> names;
    for (TimeOfDay start : {TimeOfDay{9, 0, 0, 0}, TimeOfDay{9, 0, 0, 1}, TimeOfDay{9, 0, 0, 2},
                            TimeOfDay{21, 17, 3, 40}, TimeOfDay{0, 0, 0, 0}}) {
        ResetProgramState();
        VirtualHost runHost;
        SetHost(&runHost);
        runHost.SetTimeOfDay(start);
        SetVideoMode(VideoGraphics);
        randSeed = 777;  // whatever came before, the name depends on the time alone
        std::vector<std::pair<std::int64_t, Screen>> shown;
        TimeOfDay atDraw{};
        runHost.SetFrameObserver([&](const RetraceEvent& e) {
            if (e.retrace == 500) atDraw = runHost.Now();
            for (std::int64_t a : appears)
                if (e.retrace == a || e.retrace == a - 1) shown.push_back({e.retrace, GraphicsNow()});
            if (e.retrace == 740) shown.push_back({e.retrace, GraphicsNow()});
        });
        RunAnnouncementScene();
        EXPECT_EQ(runHost.Retraces(), 740);

        const std::string_view name = DemoNames[Lcg{SeedFromTime(atDraw)}.Next(7)];
        names.insert(name);
        const std::pair<int, std::string_view> texts[6] = {{1, AnnouncementLines[0]}, {3, AnnouncementLines[1]},
                                                           {5, AnnouncementLines[2]}, {7, AnnouncementLines[3]},
                                                           {11, unleashLine},         {13, name}};
        for (const auto& [retrace, screen] : shown) {
            std::size_t written = 0;
            while (written < 6 && appears[written] <= retrace) ++written;
            ASSERT_EQ(screen, CaptionsOnly({texts, texts + written})) << "retrace " << retrace << ", " << name;
        }
        EXPECT_EQ(GraphicsNow(), CaptionsOnly({texts, texts + 6}));
    }
    EXPECT_GE(names.size(), 2u);
    SetHost(&host);

    // Centring: the date starts at column 9, the unleash line at column 5.
    SetVideoMode(VideoGraphics);
    WriteText(9, 1, AnnouncementLines[0]);
    WriteText(5, 11, unleashLine);
    EXPECT_EQ(GraphicsNow(), CaptionsOnly({{1, AnnouncementLines[0]}, {11, unleashLine}}));
}

}  // namespace
