// Seeking by replay, the hosts' half. The run is deterministic for a fixed
// time of day, so any retrace is reached by starting the program again and
// running the virtual host's order of ticks and retraces flat out, showing
// and sounding nothing, up to that retrace; the host then goes on from there
// as usual. The composition restarts the program. A host that runs the
// virtual order itself (the virtual host; the browser's, paced by its sound)
// replays too: ReplayingHost. A host that runs in real time (the window)
// offers LiveClocks instead, and the composition replays above it
// (player/real_time_seek.h).
#pragma once

#include <cstdint>

#include "timing/replay_stop.h"

// A host on which the composition can restart the run at a chosen moment.
class ReplayingHost {
public:
    virtual ~ReplayingHost() = default;
    // A new pass of the demo is about to start from the program's start (the
    // program and the machine are reset after this call). Until stop holds at
    // the end of a retrace, the host runs in virtual time, showing and
    // sounding nothing; from that retrace on it goes on as it normally does,
    // its retrace clock continuing from that retrace and its timer from the
    // tick the replay reached. No stop: the pass runs as usual from the start.
    virtual void BeginPass(ReplayStop stop) = 0;
};

// What a host that runs in real time offers a replay done above it (the
// composition's): its clocks held at once, and taken up again where the
// replay left the machine.
class LiveClocks {
public:
    virtual ~LiveClocks() = default;
    // From now on no timer tick reaches the machine and nothing is sounded
    // (the sound fades out); the machine is the caller's until ContinueAt.
    virtual void HoldNow() = 0;
    // The machine is as at the end of retrace `retrace`, with `ticks` ticks
    // delivered: show it as that retrace; the retrace clock goes on from
    // there, the timer from that tick, the sound fading in. held: the clocks
    // stay held and this returns when the viewer lets them run (the viewer's
    // input is passed on meanwhile, and may raise a request).
    virtual void ContinueAt(std::int64_t retrace, std::int64_t ticks, bool held) = 0;
    // Whether the host's time of day is a fixed start plus its run time (so a
    // run started anew counts on from the earlier runs' time) rather than the
    // wall clock (which a new run reads anew as it is).
    virtual bool TimeOfDayIsFixed() const { return true; }
};
