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

// The retrace that a wait beginning at nowNs ends with, lastShown being the
// last one shown. Normally the next one, even when it came due a moment ago:
// showing a picture takes the host time that a real display never took from
// the program, so the demo must not lose a frame to it. After a stall of more
// than a period, the first retrace still to come: the clock picks up from now.
std::int64_t NextRetraceToShow(std::int64_t lastShown, std::int64_t nowNs);

// A periodic clock for a thread that sleeps until each event. Events follow
// one exact grid; after a stall (the process was stopped) the grid starts
// again from the moment of waking, so the events that were missed are dropped
// instead of coming in a burst.
class StallFreeSchedule {
public:
    explicit StallFreeSchedule(std::int64_t periodUnits, std::int64_t originNs = 0)
        : periodUnits_(periodUnits), originNs_(originNs) {}

    // When the next event is due.
    std::int64_t DueNs() const { return originNs_ + EventNs(k_, periodUnits_); }
    // The event at DueNs() was delivered at nowNs.
    void Fired(std::int64_t nowNs);
    // The next event due is event k of the grid.
    void SkipTo(std::int64_t k) { k_ = k; }

private:
    std::int64_t periodUnits_;
    std::int64_t originNs_;
    std::int64_t k_ = 1;  // the grid's first event is one period after its origin
};
