// The replaying phase: virtual time, no sound kept, up to the stop.
#include "player/replay.h"

#include <utility>

void Replay::Begin(ReplayStop stop) {
    BackToStart();
    stop_ = std::move(stop);
    active_ = static_cast<bool>(stop_);
}

void Replay::RetraceEnded(std::int64_t n) {
    if (!stop_(n)) return;
    active_ = false;
    // A busy-wait's tick after the target belongs to the host's own clock.
    EndAdvance();
}

bool Replay::WaitRetraceEnd() {
    AdvanceToNextRetrace();
    return !active_;
}

bool Replay::LetTimePass() {
    AdvanceToNextTick();
    return !active_;
}
