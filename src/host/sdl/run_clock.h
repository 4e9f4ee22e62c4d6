// The window host's run time: the steady clock less the time the viewer held
// it, moved by a seek to the retrace it lands on. The main flow writes it;
// the timer thread reads it and ticks under its lock, so a hold taken under
// that lock knows no tick is under way. SDL-free.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The steady clock, as CLOCK_MONOTONIC, which is also what the sleeps use.
std::int64_t SteadyNs();
// Until that time on the steady clock; a break signal ends it early: false.
bool SleepUntilNs(std::int64_t deadlineNs);

class RunClock {
public:
    // Run time 0 is at startNs on the steady clock.
    void Start(std::int64_t startNs) { originNs_.store(startNs); }
    // Run time now; it stands still while held.
    std::int64_t ElapsedNs() const;
    // Until that run time; a break signal ends it early: false.
    bool SleepUntilRunNs(std::int64_t runNs) const;
    bool Held() const { return held_.load(std::memory_order_relaxed); }
    // How long the hold under way has lasted so far; 0 when running.
    std::int64_t HeldSoFarNs() const { return Held() ? SteadyNs() - heldSinceNs_.load(std::memory_order_relaxed) : 0; }
    // Run time 0 on the steady clock (the latest, after a hold or a seek).
    std::int64_t OriginNs() const { return originNs_.load(std::memory_order_relaxed); }

    // Run time stops; once this returns no tick of the timer thread is under way.
    void Hold();
    // Run time goes on from where it stood. Returns how long it was held.
    std::int64_t Run();
    // While held: run time at this instant becomes retrace's time, and the
    // timer thread goes on from `ticks` ticks delivered.
    void MoveTo(std::int64_t retrace, std::int64_t ticks);
    // The pace, in thousandths of run time per steady time (1000 is real
    // time): run time goes on from where it is, that much faster or slower.
    static constexpr int NormalPace = 1000;
    void SetPace(int thousandths);
    int Pace() const { return pace_.load(std::memory_order_relaxed); }
    // Returns once a tick the timer thread is delivering has ended.
    void WaitOutTick() { std::lock_guard<std::mutex> lock(mutex_); }

    // After a stall (the process stopped, the machine swapping) run time
    // picks up where it stood: once the earliest event still to come (the
    // retrace due at dueRunNs, the timer thread's next tick) is more than a
    // retrace late, run time is set back to make it due now. Retraces and
    // ticks keep their order and the retraces their numbers. Returns by how
    // much run time was set back. The main flow's side; the timer thread's
    // is AbsorbTickStall.
    std::int64_t AbsorbRetraceStall(std::int64_t dueRunNs);
    // Run time set back by setBackNs (a stall measured by the stream that
    // ticks); returns it, or 0 while held.
    std::int64_t SetBack(std::int64_t setBackNs);
    // The main flow: the next retrace to show is due at that run time.
    void SetRetraceDue(std::int64_t runNs) { retraceDueRunNs_.store(runNs, std::memory_order_relaxed); }
    // Nanoseconds run time was set back by stalls, in all.
    std::int64_t StalledNs() const { return stalledNs_.load(std::memory_order_relaxed); }

    // The timer thread's side: it waits and ticks holding Mutex(); every
    // change of hold, origin or restart wakes Changed().
    std::mutex& Mutex() { return mutex_; }
    std::condition_variable& Changed() { return changed_; }
    // Under Mutex().
    bool HeldForTicks() const { return held_.load(); }
    std::int64_t SteadyAtRunNs(std::int64_t runNs) const { return originNs_.load() + SteadySpan(runNs); }
    // Under Mutex(): the ticks delivered a seek restarts the timer from, or -1.
    std::int64_t TickRestart() const { return tickRestart_; }
    void ClearTickRestart() { tickRestart_ = -1; }
    // Under Mutex(): the timer thread's next tick is due at that run time,
    // or (-1) it delivers none; then as AbsorbRetraceStall.
    void SetTickDue(std::int64_t runNs) { tickDueRunNs_ = runNs; }
    std::int64_t AbsorbTickStall(std::int64_t dueRunNs);

private:
    // A span of run time on the steady clock at the pace, rounded up so that
    // a sleep until it wakes at or after that run time.
    std::int64_t SteadySpan(std::int64_t runNs) const {
        const int pace = pace_.load(std::memory_order_relaxed);
        return (runNs * NormalPace + pace - 1) / pace;
    }

    // Written by the main flow (under mutex_ where the timer thread reads them).
    std::atomic<std::int64_t> originNs_{0};  // steady clock at run time 0
    std::atomic<bool> held_{false};
    std::atomic<std::int64_t> heldSinceNs_{0};  // steady clock when the hold began
    std::atomic<int> pace_{NormalPace};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t tickRestart_ = -1;   // guarded by mutex_
    std::int64_t tickDueRunNs_ = -1;  // guarded by mutex_
    std::atomic<std::int64_t> retraceDueRunNs_{-1};
    std::atomic<std::int64_t> stalledNs_{0};
    std::int64_t AbsorbLocked(std::int64_t earliestRunNs);
};
