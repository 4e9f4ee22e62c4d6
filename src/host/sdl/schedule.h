// Real time for the window host: where the emulated PC's periodic events
// (retraces, timer ticks) fall on the steady clock, in nanoseconds since the
// host started. SDL-free, so the arithmetic can be tested on its own.
#pragma once

#include <cstdint>

#include "timing/clocks.h"

// Nanoseconds after start at which event k of a clock with this period falls.
// Computed from k each time (rounded down), so nothing drifts.
constexpr std::int64_t EventNs(std::int64_t k, std::int64_t periodUnits) {
    const __int128 units = static_cast<__int128>(k) * periodUnits;
    return static_cast<std::int64_t>(units * 1'000'000'000 / TimeUnitsPerSecond);
}

// How many events of the clock have fallen at or before elapsedNs.
std::int64_t EventsBy(std::int64_t elapsedNs, std::int64_t periodUnits);
