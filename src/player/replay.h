// The replaying phase of a host that runs in real time (the window's seeks):
// the virtual host's order of ticks and retraces, flat out and silent.
#pragma once

#include <cstdint>

#include "host/replaying_host.h"
#include "timing/virtual_time.h"

// The replaying phase of a host that otherwise runs in real time: the
// virtual order of events without sound, from the program's start to the
// retrace at which stop holds. The host's waits call it while it is active.
class Replay : private VirtualTime {
public:
    // Starts a replay from the program's start.
    void Begin(ReplayStop stop);
    bool Active() const { return active_; }

    // The host's waits while active. True when the replay ended in this wait:
    // the target retrace has just ended and the host takes over from here.
    bool WaitRetraceEnd();
    bool LetTimePass();

    using VirtualTime::Retraces;
    using VirtualTime::Ticks;
    using VirtualTime::TimeUnits;

private:
    void RetraceEnded(std::int64_t n) override;

    ReplayStop stop_;
    bool active_ = false;
};
