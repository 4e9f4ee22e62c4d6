// The replay that a seek on a host running in real time (the window's)
// makes above the host: RealTimeSeeking holds the host's clocks and sends the
// demo's waits here, to the virtual host's order of ticks and retraces, flat
// out and silent, until the stop holds; the host's clocks then take up from
// where this left the machine.
#pragma once

#include <cstdint>

#include "host/replaying_host.h"
#include "timing/virtual_time.h"

class Replay : private VirtualTime {
public:
    // Starts a replay from the program's start, up to the retrace at which
    // stop holds.
    void Begin(ReplayStop stop);

    // The demo's waits while the replay runs. True when it ended in this
    // wait: the target retrace has just ended and the host takes over from here.
    bool WaitRetraceEnd();
    bool LetTimePass();

    using VirtualTime::Retraces;
    using VirtualTime::Ticks;
    using VirtualTime::TimeUnits;

private:
    void RetraceEnded(std::int64_t n) override;
};
