/*
 * Sends the demo's waits to the virtual replay while a pass replays and to the live host
 * otherwise; the wait in which the replay ends calls HandOver. Clock readings and console text are
 * matched by position with those of earlier passes, so a repeated pass sees the same times.
 */
#include "player/real_time_seek.h"

#include <utility>

#include "timing/time_of_day.h"

RealTimeSeeking::RealTimeSeeking(Host& live, LiveClocks& clocks, TimeOfDay startOfDay)
    : live_(live), clocks_(clocks), startOfDay_(startOfDay) {}

void RealTimeSeeking::BeginPass(ReplayStop stop) {
    readingsThisPass_ = 0;
    consoleThisPass_ = 0;
    replaying_ = static_cast<bool>(stop);
    if (!replaying_) return;
    // The machine is about to be reset and replayed on this thread: no tick
    // of the live clocks may reach it meanwhile.
    clocks_.HoldNow();
    replay_.Begin(std::move(stop));
}

void RealTimeSeeking::HandOver() {
    replaying_ = false;
    clocks_.ContinueAt(replay_.Retraces(), replay_.Ticks(), holdAtTarget_);
}

void RealTimeSeeking::WaitRetraceEnd() {
    if (!replaying_) return live_.WaitRetraceEnd();
    if (replay_.WaitRetraceEnd()) HandOver();
}

void RealTimeSeeking::LetTimePass() {
    if (!replaying_) return live_.LetTimePass();
    if (replay_.LetTimePass()) HandOver();
}

TimeOfDay RealTimeSeeking::Now() {
    // Only a reading beyond those already kept asks a clock.
    if (readingsThisPass_ < readings_.size()) return readings_[readingsThisPass_++];
    const TimeOfDay now = replaying_ ? TimeOfDayAfter(startOfDay_, earlierRunsUnits_ + replay_.TimeUnits())
                                     : TimeOfDayAfter(live_.Now(), clocks_.TimeOfDayIsFixed() ? earlierRunsUnits_ : 0);
    readings_.push_back(now);
    ++readingsThisPass_;
    return now;
}

void RealTimeSeeking::ConsoleOut(std::string_view text) {
    const std::size_t end = consoleThisPass_ + text.size();
    if (end > consolePrinted_) {
        // With 10 characters printed and 8 passed so far in this pass, a 5-character text ends at
        // 13 and only its last 3 go out.
        live_.ConsoleOut(text.substr(consolePrinted_ > consoleThisPass_ ? consolePrinted_ - consoleThisPass_ : 0));
        consolePrinted_ = end;
    }
    consoleThisPass_ = end;
}

// The per-pass positions stay as they are, so BeginPass must follow before the next reading or
// print.
void RealTimeSeeking::StartAnew(std::int64_t runUnits) {
    earlierRunsUnits_ += runUnits;
    readings_.clear();
    consolePrinted_ = 0;
}
