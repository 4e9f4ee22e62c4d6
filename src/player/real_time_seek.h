// Seeking on a host that runs in real time and does not replay by itself
// (the window's; a browser tab's host replays on its own). This is the
// active host for the whole run: while a pass replays, the demo's
// waits go to a replay in virtual time, which shows and sounds nothing; at
// the target the live host's clocks take up from there and the waits go to
// it. Across the passes it keeps what a run must not repeat or change: each
// reading of the time of day, and the console text already printed.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "player/replay.h"

class RealTimeSeeking : public Host, public ReplayingHost {
public:
    // startOfDay: the time of day at the run's start, the one every replay
    // reads from (the live host reads from it too).
    RealTimeSeeking(Host& live, LiveClocks& clocks, TimeOfDay startOfDay);
    // A live host that is its own clocks (the window's), from its time of day now.
    template <typename LiveHost>
    requires std::derived_from<LiveHost, Host> && std::derived_from<LiveHost, LiveClocks>
    explicit RealTimeSeeking(LiveHost& live) : RealTimeSeeking(live, live, live.Now()) {}

    void BeginPass(ReplayStop stop) override;
    void WaitRetraceEnd() override;
    void Pause() override;
    TimeOfDay Now() override;
    void ConsoleOut(std::string_view text) override;

    // Whether the live host's clocks stay held when a replay reaches its
    // target: a seek while paused shows the target and stays paused.
    void SetHoldAtTarget(bool hold) { holdAtTarget_ = hold; }

private:
    void HandOver();

    Host& live_;
    LiveClocks& clocks_;
    TimeOfDay startOfDay_;
    Replay replay_;
    bool replaying_ = false;
    bool holdAtTarget_ = false;
    // The demo reads the clock once a run, for its one reseed: every pass
    // gets the answer the first one got, so the announced name stays.
    std::vector<TimeOfDay> readings_;
    std::size_t readingsThisPass_ = 0;
    // Every pass that gets to the end prints the closing text; the run prints it once.
    std::size_t consolePrinted_ = 0;
    std::size_t consoleThisPass_ = 0;
};
