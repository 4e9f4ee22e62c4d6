// The window host's parts that need no window: picture geometry, real-time
// schedules, the CPU scaler, the screen snapshot, and the audio clock that
// runs the timer ticks on the sound thread.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/sdl/audio_clock.h"
#include "host/sdl/drivers.h"
#include "host/sdl/run_clock.h"
#include "host/sdl/schedule.h"
#include "host/sdl/sdl_host.h"
#include "host/sdl/stream_timing.h"
#include "machine_fixture.h"
#include "monitor/sharp_bilinear.h"
#include "monitor/window_fit.h"
#include "speaker/speaker_synth.h"

namespace {

const std::int64_t RetraceNs = EventNs(1, RetracePeriodUnits);
const std::int64_t TickNs = EventNs(1, TickPeriodUnits);

TEST(WindowGeometry, PictureIsTheLargestCentredFourThreeRect) {
    struct Case {
        PixelSize output;
        PixelRect picture;
    } cases[] = {
        {{960, 720}, {0, 0, 960, 720}},       {{1280, 720}, {160, 0, 960, 720}},
        {{800, 900}, {0, 150, 800, 600}},     {{1366, 768}, {171, 0, 1024, 768}},
        {{1921, 1080}, {240, 0, 1440, 1080}}, {{101, 75}, {0, 0, 100, 75}},
        {{100, 76}, {0, 0, 100, 75}},         {{0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(FitFourThree(c.output), c.picture) << c.output.w << "x" << c.output.h;
}

TEST(WindowGeometry, DefaultWindowIsAWholeMultipleWithinMostOfTheDesktop) {
    struct Case {
        PixelSize desktop, window;
    } cases[] = {
        {{1920, 1080}, {960, 720}},   {{1280, 1024}, {960, 720}}, {{2560, 1440}, {1280, 960}},
        {{3840, 2160}, {2240, 1680}}, {{640, 480}, {320, 240}},   {{300, 200}, {320, 240}},
    };
    for (const Case& c : cases) EXPECT_EQ(DefaultWindowSize(c.desktop), c.window) << c.desktop.w << "x" << c.desktop.h;
}

TEST(WindowGeometry, PrescaleCoversThePictureWithinTheTextureLimit) {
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

TEST(RealTimeSchedule, EventTimesComeFromTheirIndex) {
    EXPECT_EQ(RetraceNs, 14'268'123);
    EXPECT_EQ(EventNs(900, RetracePeriodUnits), 12'841'310'824);  // the intro
    EXPECT_EQ(TickNs, 54'925'410);
    // Where both periods divide a whole second count, the times are exact:
    // adding up rounded periods would be off by tens of microseconds here.
    EXPECT_EQ(EventNs(125875, RetracePeriodUnits), 1'796'000'000'000);
    EXPECT_EQ(EventNs(5965909, TickPeriodUnits), 327'680'000'000'000);
    for (std::int64_t k : {1, 2, 899, 900, 70086, 125875}) {
        const std::int64_t t = EventNs(k, RetracePeriodUnits);
        EXPECT_EQ(EventsBy(t, RetracePeriodUnits), k);
        EXPECT_EQ(EventsBy(t - 1, RetracePeriodUnits), k - 1);
    }
    EXPECT_EQ(EventsBy(0, TickPeriodUnits), 0);
    EXPECT_EQ(EventsBy(-5, TickPeriodUnits), 0);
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

// Run time stands still while held, a seek puts it at its retrace exactly,
// and the run goes on from there without the time held.
TEST(RunClockTest, HoldsStandStillAndASeekLandsOnItsRetrace) {
    RunClock clock;
    clock.Start(SteadyNs() - 5'000'000'000);
    EXPECT_GE(clock.ElapsedNs(), 5'000'000'000);
    clock.Hold();
    const std::int64_t held = clock.ElapsedNs();
    EXPECT_TRUE(SleepUntilNs(SteadyNs() + 20'000'000));
    EXPECT_EQ(clock.ElapsedNs(), held);
    clock.MoveTo(900, 246);
    EXPECT_EQ(clock.ElapsedNs(), EventNs(900, RetracePeriodUnits));
    EXPECT_EQ(clock.TickRestart(), 246);
    EXPECT_TRUE(SleepUntilNs(SteadyNs() + 200'000'000));
    EXPECT_GE(clock.Run(), 220'000'000);
    EXPECT_FALSE(clock.Held());
    const std::int64_t after = clock.ElapsedNs() - EventNs(900, RetracePeriodUnits);
    EXPECT_GE(after, 0);
    EXPECT_LT(after, 200'000'000);  // the time held is not run time
}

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

// The device's clock is its own: the fit must find its rate and where it put
// sample 0, and a buffer asked for early must show as early, not the drift.
TEST(StreamTimingTest, FitsTheDevicesClockAndSeesAnEarlyBuffer) {
    struct Case {
        double ppm;       // the device's clock against the steady clock
        int earlyBuffer;  // -1: none
        std::int64_t earlyNs;
    };
    for (const Case& k : {Case{0, -1, 0}, Case{-200, -1, 0}, Case{330, 250, 3'000'000}, Case{-80, 7, 1'500'000}}) {
        StreamTiming timing(48000);
        const std::int64_t zeroNs = 5'000'000'000;
        const double nsPerSample = 1e9 / 48000 / (1 + k.ppm * 1e-6);
        std::vector<float> buffer(480, 0.0f);
        const int buffers = 1000;
        for (int i = 0; i < buffers; ++i) {
            const std::int64_t early = i == k.earlyBuffer ? k.earlyNs : 0;
            timing.Buffer(zeroNs + std::llround(i * 480 * nsPerSample) - early);
            // Half a buffer each, the second with the first loud sample at 100 of buffer 3.
            if (i == 3) buffer[100 - 1] = 0.009f, buffer[100] = -StreamTiming::LoudLevel;
            timing.Played(buffer.data(), 240);
            timing.Played(buffer.data() + 240, 240);
            std::fill(buffer.begin(), buffer.end(), 0.0f);
        }
        EXPECT_EQ(timing.Buffers(), buffers);
        EXPECT_NEAR(timing.SamplesPerSecond(), 48000 * (1 + k.ppm * 1e-6), 0.05) << k.ppm;
        EXPECT_NEAR(timing.ZeroNs(), zeroNs, 20'000 + k.earlyNs / buffers) << k.ppm;
        // The drift within a second is a few hundred microseconds at most.
        EXPECT_NEAR(timing.MostEarlyNs(), k.earlyNs, 200'000) << k.ppm;
        EXPECT_EQ(timing.FirstLoudSample(), 3 * 480 + 100) << k.ppm;
    }
}

TEST(AudioClockTest, TickSamplesRoundUpAtEveryRate) {
    EXPECT_EQ(SampleAt(TickTime(0), 48000), 0);
    EXPECT_EQ(SampleAt(TickTime(1), 48000), 2637);
    EXPECT_EQ(SampleAt(TickTime(256), 48000), 674924);
    EXPECT_EQ(SampleAt(TickTime(1), 44100), 2423);
    EXPECT_EQ(SampleAt(TickTime(256), 44100), 620086);
}

std::vector<std::int64_t> tickSamples;
std::int64_t samplesRendered = 0;

void RecordingHandler() {
    tickSamples.push_back(samplesRendered);
    previousTimerHandler.load()();
}

TEST(AudioClockTest, TicksFallOnTheirExactSampleAtAnyRate) {
    for (int rate : {48000, 44100, 22050, 96000}) {
        ResetProgramState();
        tickSamples.clear();
        InstallTimerHandler(&RecordingHandler);
        AudioClock clock(rate);
        float sample;
        // One sample per buffer: a tick runs in the buffer that begins at its sample.
        for (samplesRendered = 0; samplesRendered <= SampleAt(TickTime(3), rate); ++samplesRendered)
            clock.Render(&sample, 1);
        ASSERT_EQ(tickSamples.size(), 3u) << rate;
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(tickSamples[k - 1], SampleAt(TickTime(k), rate)) << rate;
        RestoreTimerHandler();
    }
}

// Ticks whose sample lies in the first samples of a stream; one at the very
// end of the last buffer waits for the next.
std::int64_t TicksBefore(std::int64_t samples, int rate) {
    std::int64_t k = 0;
    while (SampleAt(TickTime(k + 1), rate) < samples) ++k;
    return k;
}

TEST(AudioClockTest, OddBufferSizesLoseNoTick) {
    ResetProgramState();
    AudioClock clock(44100);
    std::vector<float> buffer(512);
    const int sizes[] = {480, 1, 511, 7, 512, 256};
    std::int64_t total = 0;
    for (int i = 0; total < SampleAt(TickTime(256), 44100); ++i) {
        const int n = sizes[i % 6];
        clock.Render(buffer.data(), n);
        total += n;
    }
    const std::int64_t expected = TicksBefore(total, 44100);
    EXPECT_EQ(clock.Ticks(), expected);
    EXPECT_EQ(systemTicks.load(), static_cast<std::uint32_t>(expected));
    EXPECT_EQ(clock.Samples(), total);
}

TEST(AudioClockTest, PlaysTheSamplesTheVirtualHostRenders) {
    std::vector<float> expected;
    {
        VirtualHost host;
        MachineScope machine(host);
        host.EnableAudio(true);
        StartTune(1);
        for (int i = 0; i < 100; ++i) host.Pause();  // one tick each
        host.Finish();
        expected = host.Pcm();
    }
    ASSERT_EQ(static_cast<std::int64_t>(expected.size()), SampleAt(TickTime(100)));

    ResetProgramState();
    StartTune(1);
    AudioClock clock(AudioSampleRateHz);
    std::vector<float> played(expected.size());
    const int sizes[] = {480, 1, 333, 512};
    for (std::size_t done = 0, i = 0; done < played.size(); ++i) {
        const int n = static_cast<int>(std::min<std::size_t>(sizes[i % 4], played.size() - done));
        clock.Render(played.data() + done, n);
        done += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(clock.Ticks(), 99);  // tick 100 falls on the first sample after these
    for (std::size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], expected[i]) << "sample " << i;
    ShutDownSound();
}

TEST(AudioClockTest, MainFlowSpeakerChangeStartsWithTheNextBuffer) {
    ResetProgramState();
    StartTone(440);
    AudioClock clock(AudioSampleRateHz);
    std::vector<float> played(2000);
    clock.Render(played.data(), 480);
    clock.Render(played.data() + 480, 520);
    StopTone();
    clock.Render(played.data() + 1000, 1000);  // all before the first tick, at 2637

    SpeakerSynth synth(AudioSampleRateHz);
    std::vector<float> expected(2000);
    synth.SetState({true, 1193181 / 440});
    synth.Render(expected.data(), 1000);
    synth.SetState({false, 1193181 / 440});
    synth.Render(expected.data() + 1000, 1000);
    EXPECT_EQ(played, expected);
}

// A stream of the tune with the main flow's requests at given buffers, in
// 480-sample buffers; returns every sample played and the ticks at the end.
struct Request {
    int beforeBuffer;
    enum { Hold, Run, Advance, Gain } what;
    double value = 0;
};

std::vector<float> PlayTune(AudioClock& clock, int buffers, const std::vector<Request>& requests) {
    ResetProgramState();
    StartTune(1);
    std::vector<float> played(static_cast<std::size_t>(buffers) * 480);
    for (int b = 0; b < buffers; ++b) {
        for (const Request& r : requests) {
            if (r.beforeBuffer != b) continue;
            switch (r.what) {
            case Request::Hold:
                clock.Hold();
                break;
            case Request::Run:
                clock.Run();
                break;
            case Request::Advance:
                clock.Advance(static_cast<std::int64_t>(r.value));
                break;
            case Request::Gain:
                clock.SetGain(static_cast<float>(r.value));
                break;
            }
        }
        clock.Render(played.data() + b * 480, 480);
    }
    ShutDownSound();
    return played;
}

TEST(AudioClockHold, AHeldStreamGoesOnFromTheSampleWhereItStopped) {
    AudioClock reference(AudioSampleRateHz);
    const std::vector<float> plain = PlayTune(reference, 400, {});
    AudioClock clock(AudioSampleRateHz);
    const int fade = clock.FadeSamples();
    ASSERT_EQ(fade, 240);  // 5 ms
    // Held for buffers 100..149: 50 buffers of nothing, after a fade.
    const std::vector<float> played = PlayTune(clock, 400, {{100, Request::Hold}, {150, Request::Run}});
    for (int i = 0; i < 100 * 480; ++i) ASSERT_EQ(played[i], plain[i]) << i;
    for (int i = 0; i < fade; ++i) {
        // The fade-out is the stream's own continuation, scaled down.
        ASSERT_FLOAT_EQ(played[100 * 480 + i], plain[100 * 480 + i] * float(fade - i) / float(fade + 1)) << i;
    }
    for (int i = 100 * 480 + fade; i < 150 * 480; ++i) ASSERT_EQ(played[i], 0.0f) << i;
    // Then the stream goes on from sample 48000, fading in, and is the plain one once faded in.
    for (int i = fade; i < 250 * 480; ++i) ASSERT_EQ(played[150 * 480 + i], plain[100 * 480 + i]) << i;
    EXPECT_EQ(clock.Samples(), 350 * 480);
    EXPECT_EQ(clock.Ticks(), TicksBefore(350 * 480, AudioSampleRateHz));
}

TEST(AudioClockHold, AStepPassesItsSamplesSilentlyWithTheirTicks) {
    AudioClock reference(AudioSampleRateHz);
    const std::vector<float> plain = PlayTune(reference, 400, {});
    AudioClock clock(AudioSampleRateHz);
    const int fade = clock.FadeSamples();
    // Two steps of one retrace while held; three ticks (at 2637 samples each) fall in them or not.
    const std::int64_t stepped = SampleAt(RetraceTime(2)) - SampleAt(RetraceTime(0));
    const std::vector<float> played = PlayTune(clock, 400,
                                               {{100, Request::Hold},
                                                {110, Request::Advance, double(stepped / 2)},
                                                {111, Request::Advance, double(stepped - stepped / 2)},
                                                {150, Request::Run}});
    EXPECT_TRUE(clock.AdvanceDone());
    for (int i = 100 * 480 + fade; i < 150 * 480; ++i) ASSERT_EQ(played[i], 0.0f) << i;
    for (int i = fade; i < 250 * 480 - stepped; ++i)
        ASSERT_EQ(played[150 * 480 + i], plain[100 * 480 + stepped + i]) << i;
    EXPECT_EQ(clock.Samples(), 350 * 480 + stepped);
    EXPECT_EQ(clock.Ticks(), TicksBefore(350 * 480 + stepped, AudioSampleRateHz));
}

TEST(AudioClockHold, VolumeChangesAreRampedWithoutAStep) {
    AudioClock reference(AudioSampleRateHz);
    const std::vector<float> plain = PlayTune(reference, 200, {});
    AudioClock clock(AudioSampleRateHz);
    const int fade = clock.FadeSamples();
    const std::vector<float> played = PlayTune(clock, 200, {{50, Request::Gain, 0.0}, {100, Request::Gain, 0.25}});
    // The gain as the stream shows it: exact where the tune sounds.
    float last = 1.0f;
    for (int i = 50 * 480; i < 50 * 480 + fade + 10; ++i) {
        const float gain = 1.0f - std::min(1.0f, float(i - 50 * 480 + 1) / float(fade));
        ASSERT_NEAR(played[i], plain[i] * gain, 1e-6f) << i;
        ASSERT_LE(gain, last);
        last = gain;
    }
    for (int i = 50 * 480 + fade; i < 100 * 480; ++i) ASSERT_EQ(played[i], 0.0f) << i;
    for (int i = 100 * 480 + fade; i < 200 * 480; ++i) ASSERT_NEAR(played[i], plain[i] * 0.25f, 1e-6f) << i;
}

TEST(AudioClockHold, RestartGoesOnFromTheGivenTick) {
    AudioClock clock(AudioSampleRateHz);
    ResetProgramState();
    StartTune(1);
    std::vector<float> buffer(480);
    clock.Render(buffer.data(), 480);
    clock.Hold();
    clock.Render(buffer.data(), 480);
    // As after a replay to retrace 700, which delivered the ticks up to it.
    const std::int64_t ticks = 181;
    const std::int64_t start = SampleAt(RetraceTime(700));
    ASSERT_LT(SampleAt(TickTime(ticks)), start);
    ASSERT_GT(SampleAt(TickTime(ticks + 1)), start);
    clock.Restart(start, ticks);
    clock.Render(buffer.data(), 480);
    EXPECT_EQ(clock.Samples(), start);
    EXPECT_EQ(clock.Ticks(), ticks);
    clock.Run();
    while (clock.Ticks() == ticks) clock.Render(buffer.data(), 1);
    EXPECT_EQ(clock.Samples(), SampleAt(TickTime(ticks + 1)) + 1);  // the tick ran at its own sample
    ShutDownSound();
}

TEST(AudioClockHold, ARestartPastATickDeliversItAtOnceThenKeepsTheGrid) {
    // As when the stream takes the ticks over from the timer thread a moment
    // after a tick fell due that the thread had not delivered yet.
    AudioClock clock(AudioSampleRateHz);
    ResetProgramState();
    const std::int64_t ticks = 40;
    const std::int64_t start = SampleAt(TickTime(ticks + 1)) + 100;
    clock.Restart(start, ticks);
    std::vector<float> buffer(1);
    clock.Render(buffer.data(), 1);
    EXPECT_EQ(clock.Ticks(), ticks + 1);
    while (clock.Ticks() == ticks + 1) clock.Render(buffer.data(), 1);
    EXPECT_EQ(clock.Samples(), SampleAt(TickTime(ticks + 2)) + 1);
}

TEST(RunClockStall, RunTimeIsSetBackOnlyBeyondARetraceAndToTheEarliestEvent) {
    const std::int64_t period = EventNs(1, RetracePeriodUnits);
    const std::int64_t nowRun = 10 * period * 100;
    const struct Case {
        std::int64_t retraceLateNs, tickLateNs;  // -1: no tick due
        std::int64_t setBackNs;                  // about
    } cases[] = {
        {period / 2, -1, 0},
        {period * 2, -1, period * 2},
        {period / 2, period * 3, period * 3},  // the tick thread's tick was due before
        {3'000'000'000, -1, 3'000'000'000},
    };
    for (const Case& c : cases) {
        RunClock clock;
        clock.Start(SteadyNs() - nowRun);
        {
            std::lock_guard<std::mutex> lock(clock.Mutex());
            clock.SetTickDue(c.tickLateNs < 0 ? -1 : nowRun - c.tickLateNs);
        }
        const std::int64_t setBack = clock.AbsorbRetraceStall(nowRun - c.retraceLateNs);
        EXPECT_NEAR(static_cast<double>(setBack), static_cast<double>(c.setBackNs), 2e6) << c.retraceLateNs;
        EXPECT_EQ(clock.StalledNs(), setBack);
    }
}

TEST(VideoDrivers, OnlyAShowingDriverOrOneAskedForOpensAWindow) {
    const struct Case {
        const char* driver;
        const char* variable;
        bool shows, asked;
    } cases[] = {
        {"x11", nullptr, true, false},
        {"wayland", "wayland", true, true},
        {"offscreen", nullptr, false, false},
        {"offscreen", "x11", false, false},
        {"offscreen", "offscreen", false, true},
        {"offscreen", "OFFSCREEN", false, true},
        {"dummy", "x11, dummy", false, true},
        {"dummy", "dummyx", false, false},
        {"KMSDRM", "", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VideoDriverShows(c.driver), c.shows) << c.driver;
        EXPECT_EQ(VideoDriverAskedFor(c.driver, c.variable), c.asked)
            << c.driver << " " << (c.variable ? c.variable : "(unset)");
    }
}

TEST(VideoDrivers, AGlRendererIsTriedOnlyWhereAGpuDeviceExists) {
    // A folder standing for /dev, with the device files each case has.
    const struct Case {
        std::vector<std::string> files;
        bool gpu;
    } cases[] = {
        {{}, false},
        {{"dri/"}, false},  // a DRM folder with no device in it
        {{"dri/by-path/"}, false},
        {{"dri/card0"}, true},
        {{"dri/renderD128"}, true},
        {{"nvidia0"}, true},
        {{"nvidiactl", "fb0"}, false},
    };
    for (const Case& c : cases) {
        const std::filesystem::path dev = std::filesystem::path(testing::TempDir()) / "tmt-gpu-dev";
        std::filesystem::remove_all(dev);
        std::filesystem::create_directories(dev);
        std::string label;
        for (const std::string& f : c.files) {
            label += f + " ";
            if (f.back() == '/')
                std::filesystem::create_directories(dev / f);
            else {
                std::filesystem::create_directories((dev / f).parent_path());
                std::ofstream(dev / f).put('\0');
            }
        }
#if defined(__linux__)
        EXPECT_EQ(GpuMayBePresent(dev.c_str()), c.gpu) << label;
#else
        EXPECT_TRUE(GpuMayBePresent(dev.c_str())) << label;
#endif
        std::filesystem::remove_all(dev);
    }
}

// The tick path as the window runs it: the sound thread runs ticks and
// synthesis while the main flow reads the tune's state and installs and
// removes the handler. Meant for ThreadSanitizer; the counts hold anywhere.
TEST(AudioClockThreads, TickPathIsRaceFree) {
    ResetProgramState();
    PrepareTune(1);  // the main flow installs the handler below, over and over
    AudioClock clock(AudioSampleRateHz);
    std::atomic<bool> stop{false};
    std::thread sound([&] {
        std::vector<float> buffer(480);
        while (!stop.load() || clock.Samples() < 10 * AudioSampleRateHz) clock.Render(buffer.data(), 480);
    });
    bool rowsInRange = true;
    for (int round = 0; round < 300; ++round) {
        InstallTimerHandler(&MusicTimerHandler);
        for (int i = 0; i < 50; ++i) {
            const int row = musicRow.load();
            rowsInRange = rowsInRange && row >= 1 && row <= 64 && musicTick.load() <= 4;
            (void)Speaker();
            std::this_thread::yield();
        }
        RestoreTimerHandler();
        StopTone();
    }
    stop.store(true);
    sound.join();
    EXPECT_TRUE(rowsInRange);
    // Every tick reached the system's handler exactly once, installed or not.
    EXPECT_EQ(static_cast<std::int64_t>(systemTicks.load()), clock.Ticks());
    EXPECT_EQ(clock.Ticks(), TicksBefore(clock.Samples(), AudioSampleRateHz));
    ShutDownSound();
}

// The main flow's requests (hold, step, run, volume) while the sound thread
// renders: for ThreadSanitizer; the tick count holds anywhere.
TEST(AudioClockThreads, RequestsFromTheMainFlowAreRaceFree) {
    ResetProgramState();
    StartTune(1);
    AudioClock clock(AudioSampleRateHz);
    std::atomic<bool> stop{false};
    std::thread sound([&] {
        std::vector<float> buffer(480);
        while (!stop.load()) clock.Render(buffer.data(), 480);
        clock.Render(buffer.data(), 480);
    });
    for (int round = 0; round < 300; ++round) {
        clock.Hold();
        clock.Advance(685);
        clock.SetGain(static_cast<float>(round % 11) / 10.0f);
        std::this_thread::yield();
        clock.Run();
        std::this_thread::yield();
    }
    stop.store(true);
    sound.join();
    EXPECT_TRUE(clock.AdvanceDone());
    EXPECT_EQ(clock.Ticks(), TicksBefore(clock.Samples(), AudioSampleRateHz));
    EXPECT_EQ(static_cast<std::int64_t>(systemTicks.load()), clock.Ticks());
    ShutDownSound();
}

}  // namespace
