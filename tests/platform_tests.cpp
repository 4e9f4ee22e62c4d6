// The emulated PC: DAC ports, speaker, timer slot, frame transfer, fades, the FPU's rounding.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "platform/fpu.h"

namespace {

// Works the emulated PC through its ports, timer slot, palette and frame calls, then checks the
// shared machine state they leave, such as Video.dac, the screen and systemTicks. The fades are
// timed by the virtual host's retrace count, and its frame observer samples the DAC between
// passes. The rounding test at the end needs no machine and compares RoundEven with
// std::nearbyint.
class PlatformTest : public MachineTest {};

TEST_F(PlatformTest, ModeSetClearsScreenAndLoadsDefaultPalette) {
    GraphicsScreen[123] = 7;
    Video.dac[5] = 1;
    SetVideoMode(VideoGraphics);
    EXPECT_EQ(GraphicsScreen[123], 0);
    Palette p;
    ReadPalette(p);
    EXPECT_EQ(p, DefaultVgaPalette);
    // Telling entries of the published table: light blue, dark blue, white, the last black.
    EXPECT_EQ((std::vector<int>{p[27], p[28], p[29]}), (std::vector<int>{21, 21, 63}));
    EXPECT_EQ((std::vector<int>{p[3], p[4], p[5]}), (std::vector<int>{0, 0, 42}));
    EXPECT_EQ((std::vector<int>{p[45], p[46], p[47]}), (std::vector<int>{63, 63, 63}));
    EXPECT_EQ(p[765] + p[766] + p[767], 0);
}

TEST_F(PlatformTest, DacIndexAdvancesThroughComponentsAndWraps) {
    // An entry takes three writes, so index 255 covers bytes 765 to 767 and the fourth write lands
    // on byte 0. Six bits are kept: 0xC1 reads back as 1.
    PortOut(0x3C8, 255);
    for (int v : {1, 2, 3, 4, 5, 6}) PortOut(0x3C9, static_cast<std::uint8_t>(v | 0xC0));  // top bits dropped
    EXPECT_EQ(Video.dac[765], 1);
    EXPECT_EQ(Video.dac[767], 3);
    EXPECT_EQ(Video.dac[0], 4);  // wrapped to entry 0
    PortOut(0x3C7, 255);
    EXPECT_EQ(PortIn(0x3C9), 1);
    EXPECT_EQ(PortIn(0x3C9), 2);
    EXPECT_EQ(PortIn(0x3C9), 3);
    EXPECT_EQ(PortIn(0x3C9), 4);
}

TEST_F(PlatformTest, StartToneLoadsDivisorAndOpensGate) {
    // 1193181 / 18 is 66287, too large for a 16-bit divisor, so 18 Hz stays silent; 19 Hz gives
    // 62799, which fits. Quotients are cut, not rounded: 440 Hz gives 2711.8 and loads 2711.
    struct Case {
        std::uint16_t hz;
        bool sounding;
        std::uint32_t divisor;
    } cases[] = {{18, false, 65536}, {19, true, 62799}, {440, true, 2711}, {6858, true, 173}};
    for (const Case& c : cases) {
        ResetMachine();
        StartTone(c.hz);
        EXPECT_EQ(Speaker().sounding, c.sounding) << c.hz;
        EXPECT_EQ(Speaker().divisor, c.divisor) << c.hz;
    }
    StopTone();
    EXPECT_FALSE(Speaker().sounding);
    StartTone(1000);  // retuning an open gate needs no new control word
    StartTone(500);
    EXPECT_EQ(Speaker().divisor, 1193181u / 500);
}

int countedTicks = 0;
// Counts the tick, then calls the handler it displaced. Without that call systemTicks would stand
// still while this one is installed.
void CountingHandler() {
    ++countedTicks;
    previousTimerHandler.load()();
}

TEST_F(PlatformTest, TimerHandlerChainsAndRestores) {
    countedTicks = 0;
    InstallTimerHandler(&CountingHandler);
    TimerInterrupt();
    TimerInterrupt();
    EXPECT_EQ(countedTicks, 2);
    EXPECT_EQ(systemTicks.load(), 2u);  // the system's tick still runs
    RestoreTimerHandler();
    TimerInterrupt();
    EXPECT_EQ(countedTicks, 2);
    EXPECT_EQ(systemTicks.load(), 3u);
}

// 320 leaves 2 when divided by 6, so the pattern (x + 2y) mod 6 is the same as k mod 6. The 64000
// pixels therefore split into four phases of 10667 and two of 10666, and 63997 is the last pixel
// of phase 1. Six calls in a row cover the screen, from phase 1 round to 0.
TEST_F(PlatformTest, DissolvePhasesCoverEveryPixelOnce) {
    for (int i = 0; i < ScreenBytes; ++i) FrameBuffer[i] = 1;
    std::vector<std::uint8_t> screen(ScreenBytes + 16, 0);  // guard bytes past the end
    struct Phase {
        int phase, pixels, last;
    } expected[] = {{1, 10667, 63997}, {2, 10667, 63998}, {3, 10667, 63999},
                    {4, 10666, 63994}, {5, 10666, 63995}, {0, 10667, 63996}};
    for (const Phase& e : expected) {
        std::fill(screen.begin(), screen.end(), 0);
        DissolveFrame(screen.data());
        EXPECT_EQ(dissolvePhase, e.phase);
        int count = 0, last = -1;
        for (int k = 0; k < ScreenBytes; ++k)
            if (screen[k]) {
                ++count;
                last = k;
                EXPECT_EQ((k % 320 + 2 * (k / 320)) % 6, e.phase);
            }
        EXPECT_EQ(count, e.pixels);
        EXPECT_EQ(last, e.last);
        for (int k = ScreenBytes; k < ScreenBytes + 16; ++k) EXPECT_EQ(screen[k], 0);
    }
}

TEST_F(PlatformTest, ClearThenShowBlanksTheScreen) {
    std::fill(GraphicsScreen, GraphicsScreen + ScreenBytes, 5);
    ClearFrame();
    ShowFrame(GraphicsScreen);
    for (int k = 0; k < ScreenBytes; ++k) ASSERT_EQ(GraphicsScreen[k], 0);
}

// Records the DAC at each retrace.
struct DacLog {
    std::vector<Palette> dacs;
    void Attach(VirtualHost& host) {
        host.SetFrameObserver([this](const RetraceEvent&) { dacs.push_back(Video.dac); });
    }
};

TEST_F(PlatformTest, FadeOutStepsDownFromWhatTheDacShows) {
    DacLog log;
    log.Attach(host);
    Palette all63;
    all63.fill(63);
    WritePalette(all63);
    // Each pass takes off 4 and stops at 0: 63 becomes 59 after one pass, 3 after fifteen and 0
    // from the sixteenth, so the last two change nothing.
    FadeOut(4);
    ASSERT_EQ(host.Retraces(), 18);
    // The write of pass n comes after its retrace, so retrace n + 1 shows pass n.
    std::vector<int> shown;
    for (std::size_t i = 1; i < log.dacs.size(); ++i) shown.push_back(log.dacs[i][0]);
    shown.push_back(Video.dac[0]);
    EXPECT_EQ(shown, (std::vector<int>{59, 55, 51, 47, 43, 39, 35, 31, 27, 23, 19, 15, 11, 7, 3, 0, 0, 0}));
}

TEST_F(PlatformTest, FadeInReachesEachSavedValueOnItsOwnPass) {
    SetVideoMode(VideoGraphics);
    ReadPalette(savedPalette);
    savedPalette[0] = 0;
    savedPalette[1] = 1;
    savedPalette[2] = 63;
    savedPalette[3] = 30;
    std::vector<Palette> written;
    // A pass lasts two retraces, and retrace 2n + 1 shows what pass n wrote. Retrace 1 comes
    // before any write, and no retrace follows pass 66, so that one is added after FadeIn returns.
    host.SetFrameObserver([&](const RetraceEvent& e) {
        if (e.retrace % 2 == 1 && e.retrace > 1) written.push_back(Video.dac);
    });
    Video.dac.fill(40);  // colours on screen are dropped at once to the first pass
    FadeIn(1);
    written.push_back(Video.dac);
    EXPECT_EQ(host.Retraces(), 132);
    ASSERT_EQ(written.size(), 66u);
    // Pass n shows the smaller of n and the saved value: a saved 30 is reached on pass 30, kept in
    // written[29].
    EXPECT_EQ(written[0][0], 0);
    EXPECT_EQ(written[0][1], 1);
    EXPECT_EQ(written[0][2], 1);
    EXPECT_EQ(written[0][3], 1);
    EXPECT_EQ(written[29][3], 30);
    EXPECT_EQ(written[61][2], 62);
    EXPECT_EQ(written[62][2], 63);
    EXPECT_EQ(written[65], savedPalette);
}

TEST_F(PlatformTest, FadePassCounts) {
    // The fade-out counts fit 64 / step + 2 with the division cut: step 4 gives 18, and steps
    // above 64 leave 2. Fading in doubles them, with two retraces to a pass.
    struct Case {
        std::uint8_t step;
        int fadeOutRetraces, fadeInRetraces;
    } cases[] = {{4, 18, 36}, {1, 66, 132}, {64, 3, 6}, {65, 2, 4}, {255, 2, 4}};
    for (const Case& c : cases) {
        const std::int64_t before = host.Retraces();
        FadeOut(c.step);
        EXPECT_EQ(host.Retraces() - before, c.fadeOutRetraces) << int(c.step);
        const std::int64_t mid = host.Retraces();
        FadeIn(c.step);
        EXPECT_EQ(host.Retraces() - mid, c.fadeInRetraces) << int(c.step);
    }
}

// Halves go to the even neighbour on both sides of zero and in the range where
// doubles still hold halves but the fast shift no longer applies; the sign of
// a zero result is kept.
TEST(FpuRounding, RoundEvenIsTheFpusRoundingForEveryInput) {
    // From 2^51 to 2^52 doubles lie 0.5 apart, so big + 0.5 is a true tie and goes to big, while
    // big + 1.5 goes to big + 2.
    const double big = 2251799813685248.0;  // 2^51
    const double inf = std::numeric_limits<double>::infinity();
    for (const double v : {0.0,        -0.0,         0.4,           -0.4,      0.5,         -0.5,    1.5,       -1.5,
                           2.5,        -2.5,         1e9 + 0.5,     big - 0.5, big + 0.5,   big + 1, big + 1.5, big + 3,
                           -(big + 3), -(big + 0.5), 2 * big - 0.5, 2 * big,   4 * big + 2, 1e300,   inf,       -inf}) {
        const double r = RoundEven(v);
        EXPECT_EQ(r, std::nearbyint(v)) << v;
        // 0.0 and -0.0 compare equal, so the sign needs its own check: -0.4 must give -0.0.
        EXPECT_EQ(std::signbit(r), std::signbit(v)) << v;
    }
    EXPECT_TRUE(std::isnan(RoundEven(std::numeric_limits<double>::quiet_NaN())));
    for (const double v : {0.5, -0.5, 2.5, -3.5, 1e9 + 0.5, big - 0.5, -(big - 0.5)})
        EXPECT_EQ(RoundEvenFast(v), std::nearbyint(v)) << v;
}

}  // namespace
