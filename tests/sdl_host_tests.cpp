// The window host's parts that need no window: real-time schedules, the
// sound device's timing, the audio clock that runs the timer ticks on the
// sound thread, and the choice of video driver.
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
#include "speaker/speaker_synth.h"

namespace {

const std::int64_t RetraceNs = EventNs(1, RetracePeriodUnits);
const std::int64_t TickNs = EventNs(1, TickPeriodUnits);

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
        for (int i = 0; i < 100; ++i) host.LetTimePass();  // one tick each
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

// Slow and fast motion: the ticks come pace times as often per sample
// played, and the tone is the same samples, so a note keeps its pitch.
TEST(AudioClockTest, AtAnyPaceTheTicksScaleAndTheToneKeepsItsPitch) {
    constexpr int Played = 48000;
    std::vector<float> normal;
    for (const int pace : {1000, 250, 500, 750, 1500, 2000, 4000}) {
        ResetProgramState();
        StartTone(440);
        AudioClock clock(AudioSampleRateHz);
        clock.SetPace(pace);
        std::vector<float> played(Played);
        const int sizes[] = {480, 1, 333, 512};
        for (int done = 0, i = 0; done < Played; ++i) {
            const int n = std::min(sizes[i % 4], Played - done);
            clock.Render(played.data() + done, n);
            done += n;
        }
        const std::int64_t machineSamples = static_cast<std::int64_t>(Played) * pace / 1000;
        EXPECT_NEAR(clock.Ticks(), TicksBefore(machineSamples, AudioSampleRateHz), 1) << pace;
        EXPECT_EQ(clock.Samples(), machineSamples) << pace;
        if (pace == 1000)
            normal = played;
        else
            EXPECT_EQ(played, normal) << pace;
        ShutDownSound();
    }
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

TEST(AudioClockHold, ContinueFromGoesOnFromTheGivenTick) {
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
    clock.ContinueFrom(start, ticks);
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
    clock.ContinueFrom(start, ticks);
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
