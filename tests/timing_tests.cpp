// Time: the virtual order of ticks and retraces, and the time of day a host reports.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "timing/time_of_day.h"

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
