// Exact event times of the emulated PC's clocks. Event k of a periodic clock
// is computed from k, never by adding up rounded periods, so nothing drifts.
#pragma once

#include <cstdint>

// One time unit is 1 / (11931818 * 25175000) s: both clocks' periods are
// whole numbers of it (PIT: 65536 / 1193181.8 s; VGA: 800 * 449 / 25.175 MHz).
constexpr std::int64_t TimeUnitsPerSecond = 11931818LL * 25175000LL;
constexpr std::int64_t TickPeriodUnits = 655360LL * 25175000LL;
constexpr std::int64_t RetracePeriodUnits = 359200LL * 11931818LL;
constexpr int AudioSampleRateHz = 48000;

constexpr std::int64_t TickTime(std::int64_t k) { return k * TickPeriodUnits; }
constexpr std::int64_t RetraceTime(std::int64_t n) { return n * RetracePeriodUnits; }
constexpr double UnitsToSeconds(std::int64_t t) { return double(t) / double(TimeUnitsPerSecond); }

// The audio sample at which time t falls (the first sample at or after it),
// the same rounding on both hosts.
constexpr std::int64_t SampleAt(std::int64_t t) {
    const __int128 scaled = static_cast<__int128>(t) * AudioSampleRateHz;
    return static_cast<std::int64_t>((scaled + TimeUnitsPerSecond - 1) / TimeUnitsPerSecond);
}
