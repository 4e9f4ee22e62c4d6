// The replaying phase: virtual time, no sound kept, up to the stop.
#include "player/replay.h"

#include <utility>

void Replay::Begin(ReplayStop stop) {
    BackToStart();
    ReplayUntil(std::move(stop));
}

void Replay::RetraceEnded(std::int64_t n) {
    // A busy-wait's tick after the target belongs to the host's own clock.
    if (ReplayEndsAt(n)) EndAdvance();
}

bool Replay::WaitRetraceEnd() {
    AdvanceToNextRetrace();
    return !Replaying();
}

bool Replay::LetTimePass() {
    AdvanceToNextTick();
    return !Replaying();
}
