// Run time on the steady clock, held and moved by the viewer and by seeks.
#include "host/sdl/run_clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "host/sdl/input.h"
#include "host/sdl/schedule.h"

std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An absolute-time sleep wakes within tens of microseconds on Linux, so the
// retrace needs no spinning wait after it.
bool SleepUntilNs(std::int64_t deadlineNs) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000);
    // The error is the return value, not errno. The deadline is absolute, so an interrupted sleep
    // can start again with the same ts and still end on time.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR)
        if (BreakSignalPending()) return false;
    return true;
}

std::int64_t RunClock::ElapsedNs() const {
    // While held, the hold's start stands in for now, so the result cannot move.
    const std::int64_t now =
        held_.load(std::memory_order_relaxed) ? heldSinceNs_.load(std::memory_order_relaxed) : SteadyNs();
    return (now - originNs_.load(std::memory_order_relaxed)) * pace_.load(std::memory_order_relaxed) / NormalPace;
}

bool RunClock::SleepUntilRunNs(std::int64_t runNs) const {
    return SleepUntilNs(originNs_.load(std::memory_order_relaxed) + SteadySpan(runNs));
}

void RunClock::SetPace(int thousandths) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Run time now stays what it is; from here on it moves at the new pace.
        const std::int64_t runNs = ElapsedNs();
        const std::int64_t now =
            held_.load(std::memory_order_relaxed) ? heldSinceNs_.load(std::memory_order_relaxed) : SteadyNs();
        // Stored after run time was read at the old pace and before SteadySpan uses the new one.
        // With origin 0 at 10 s, going from 1000 to 2000 puts the origin at 5 s, and (10 - 5) * 2
        // is still 10.
        pace_.store(thousandths, std::memory_order_relaxed);
        originNs_.store(now - SteadySpan(runNs));
    }
    changed_.notify_all();
}

// For a running clock: a second call would move heldSinceNs_ to now, and run time with it.
void RunClock::Hold() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        heldSinceNs_.store(SteadyNs(), std::memory_order_relaxed);
        held_.store(true);
    }
    changed_.notify_all();
}

// Only while held, as heldSinceNs_ is stale otherwise. A hold from 10 s to 13 s moves the origin
// on by 3 s.
std::int64_t RunClock::Run() {
    std::int64_t heldNs = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        heldNs = SteadyNs() - heldSinceNs_.load(std::memory_order_relaxed);
        originNs_.fetch_add(heldNs);
        held_.store(false);
    }
    changed_.notify_all();
    return heldNs;
}

void RunClock::MoveTo(std::int64_t retrace, std::int64_t ticks) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted from the hold's start, not from now, because Run later adds the whole hold to
        // the origin.
        originNs_.store(heldSinceNs_.load(std::memory_order_relaxed) -
                        SteadySpan(EventNs(retrace, RetracePeriodUnits)));
        tickRestart_ = ticks;
    }
    changed_.notify_all();
}

// The caller holds mutex_. At pace 1000, an event due at 100 ms but met at 400 ms moves the origin
// on by 300 ms, so run time reads 100 ms again.
std::int64_t RunClock::AbsorbLocked(std::int64_t earliestRunNs) {
    if (held_.load()) return 0;
    const std::int64_t lateNs = ElapsedNs() - earliestRunNs;
    if (lateNs <= EventNs(1, RetracePeriodUnits)) return 0;
    originNs_.fetch_add(lateNs);
    stalledNs_.fetch_add(lateNs, std::memory_order_relaxed);
    return lateNs;
}

std::int64_t RunClock::SetBack(std::int64_t setBackNs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (held_.load() || setBackNs <= 0) return 0;
        originNs_.fetch_add(setBackNs);
        stalledNs_.fetch_add(setBackNs, std::memory_order_relaxed);
    }
    changed_.notify_all();
    return setBackNs;
}

std::int64_t RunClock::AbsorbRetraceStall(std::int64_t dueRunNs) {
    std::int64_t setBack = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        retraceDueRunNs_.store(dueRunNs, std::memory_order_relaxed);
        // A tick due at 480 ms goes before a retrace due at 500 ms, so run time returns to 480 ms
        // at most; -1 means no tick is due.
        setBack = AbsorbLocked(tickDueRunNs_ >= 0 ? std::min(dueRunNs, tickDueRunNs_) : dueRunNs);
    }
    if (setBack > 0) changed_.notify_all();
    return setBack;
}

// The timer thread calls this with the mutex held, so it must not lock again. It notifies nobody:
// that thread checks the due time again itself.
std::int64_t RunClock::AbsorbTickStall(std::int64_t dueRunNs) {
    tickDueRunNs_ = dueRunNs;
    const std::int64_t retraceDueRunNs = retraceDueRunNs_.load(std::memory_order_relaxed);
    return AbsorbLocked(retraceDueRunNs >= 0 ? std::min(dueRunNs, retraceDueRunNs) : dueRunNs);
}
