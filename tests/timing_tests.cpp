// Time: the virtual order of ticks and retraces, and the time of day a host reports.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "timing/time_of_day.h"
#include "timing/virtual_time.h"

namespace {

class VirtualClockTest : public MachineTest {};

TEST_F(VirtualClockTest, DeliversTicksInTimeOrderWithoutDrift) {
    // 70.086 retraces and 18.2065 ticks a second; after 7009 retraces (100.005 s) exactly 1820 ticks.
    for (int i = 0; i < 7009; ++i) WaitRetrace();
    EXPECT_EQ(host.Retraces(), 7009);
    EXPECT_EQ(host.Ticks(), 1820);
    EXPECT_NEAR(host.Seconds(), 7009 / RetraceHz, 1e-9);
    IdleWait();  // to the next tick, presenting nothing new in between
    EXPECT_EQ(host.Ticks(), 1821);
    EXPECT_NEAR(host.Seconds(), 1821 / TimerTickHz, 1e-9);
}

// Slow and fast motion on a host paced by its sound (the browser's): at pace
// p each sample made is p / 1000 of the machine's sample, so the events keep
// their order and count while a steady tone's samples stay the same (its
// pitch), only fewer or more of them; a change of pace keeps those made.
TEST_F(VirtualClockTest, AtAnyPaceTheEventsKeepTheirOrderAndTheToneItsSamples) {
    constexpr std::int64_t Retraces = 140;
    const std::int64_t normalSamples = SampleAt(RetraceTime(Retraces));
    std::vector<float> normal;
    std::int64_t normalTicks = 0;
    const struct Case {
        int pace, paceAfterHalf;
        std::int64_t samples;  // made over the run, within one
    } cases[] = {
        {1000, 1000, normalSamples},
        {250, 250, normalSamples * 4},
        {500, 500, normalSamples * 2},
        {2000, 2000, normalSamples / 2},
        {4000, 4000, normalSamples / 4},
        {1000, 2000, SampleAt(RetraceTime(Retraces / 2)) + (normalSamples - SampleAt(RetraceTime(Retraces / 2))) / 2},
    };
    for (const Case& c : cases) {
        ResetProgramState();
        StartTone(440);
        VirtualTime time;
        time.SetPace(c.pace);
        time.KeepSound(true);
        for (std::int64_t n = 0; n < Retraces; ++n) {
            if (n == Retraces / 2) time.SetPace(c.paceAfterHalf);
            time.AdvanceToNextRetrace();
        }
        time.FinishSound();
        const std::vector<float>& pcm = time.Pcm();
        EXPECT_NEAR(static_cast<double>(pcm.size()), static_cast<double>(c.samples), 1) << c.pace;
        EXPECT_EQ(time.SoundSampleAt(time.TimeUnits()), static_cast<std::int64_t>(pcm.size())) << c.pace;
        if (c.pace == 1000 && c.paceAfterHalf == 1000) {
            EXPECT_EQ(static_cast<std::int64_t>(pcm.size()), normalSamples);  // SampleAt's numbers exactly
            normal = pcm;
            normalTicks = time.Ticks();
            continue;
        }
        EXPECT_EQ(time.Ticks(), normalTicks) << c.pace;
        const std::size_t same = std::min(pcm.size(), normal.size());
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(same), normal.begin())) << c.pace;
    }
    StopTone();
}

TEST(TimeOfDayTest, StartPlusRunTimeInHundredthsWrappingAtMidnight) {
    const struct Case {
        TimeOfDay start;
        std::int64_t units;
        TimeOfDay want;
    } cases[] = {
        {{20, 0, 0, 0}, 0, {20, 0, 0, 0}},
        {{20, 0, 0, 0}, TimeUnitsPerSecond * 123 / 2 + 1, {20, 1, 1, 50}},
        {{23, 59, 59, 99}, (TimeUnitsPerSecond + 99) / 100, {0, 0, 0, 0}},
        {{12, 0, 0, 0}, TimeUnitsPerSecond / 100, {12, 0, 0, 0}},  // hundredths are cut, not rounded
    };
    for (const Case& c : cases) {
        const TimeOfDay t = TimeOfDayAfter(c.start, c.units);
        EXPECT_EQ((std::vector<int>{t.hour, t.minute, t.second, t.hundredths}),
                  (std::vector<int>{c.want.hour, c.want.minute, c.want.second, c.want.hundredths}));
    }
}

}  // namespace
