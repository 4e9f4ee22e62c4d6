// Exact event times of the emulated PC's clocks. Event k of a periodic clock
// is computed from k, never by adding up rounded periods, so nothing drifts.
#pragma once

#include <cstdint>

// One time unit is 1 / (5965909 * 125875) s: both clocks' periods are whole
// numbers of it (PIT: 65536 / 1193181.8 s = 327680 / 5965909 s; VGA:
// 800 * 449 / 25.175 MHz = 1796 / 125875 s). An int64 of them lasts 142 days.
constexpr std::int64_t TimeUnitsPerSecond = 5965909LL * 125875LL;
constexpr std::int64_t TickPeriodUnits = 327680LL * 125875LL;
constexpr std::int64_t RetracePeriodUnits = 1796LL * 5965909LL;
constexpr int AudioSampleRateHz = 48000;

constexpr std::int64_t TickTime(std::int64_t k) { return k * TickPeriodUnits; }
constexpr std::int64_t RetraceTime(std::int64_t n) { return n * RetracePeriodUnits; }
constexpr double UnitsToSeconds(std::int64_t t) { return double(t) / double(TimeUnitsPerSecond); }

// The audio sample at which time t falls in a stream of rateHz (the first
// sample at or after it): the same rounding on every host.
constexpr std::int64_t SampleAt(std::int64_t t, int rateHz = AudioSampleRateHz) {
    const __int128 scaled = static_cast<__int128>(t) * rateHz;
    return static_cast<std::int64_t>((scaled + TimeUnitsPerSecond - 1) / TimeUnitsPerSecond);
}
