// The window host: its services put together. The waits pace the demo by the
// run clock and show each retrace; the controls hold, step and move the run
// clock and the sound together.
#include "host/sdl/sdl_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/sdl/schedule.h"
#include "timing/time_of_day.h"

void SdlHost::Start() {
    sound_.Open();
    // The first picture compiles the renderer's shaders and makes its
    // textures; done before the clock starts, it costs the demo no retrace.
    video_.Prepare();
    startNs_ = SteadyNs();
    clock_.Start(startNs_);
    lastRetrace_ = 0;
    sound_.Start();
    CountTicksFromHere();
}

void SdlHost::CountTicksFromHere() {
    sinceTicks_ = sound_.TicksDelivered();
    sinceNs_ = SteadyNs();
    // A hold under way is counted in full when it ends; its part so far is not ours.
    sinceHeldNs_ = stats_.heldNs + clock_.HeldSoFarNs();
    sinceStalledNs_ = clock_.StalledNs();
}

void SdlHost::Stop() {
    if (runEndNs_ == 0) runEndNs_ = SteadyNs();
    sound_.Stop();
}

void SdlHost::WaitRetraceEnd() {
    // Always the next retrace: after a stall run time is set back instead, so
    // the demo sees every retrace, as on the virtual host.
    const std::int64_t n = lastRetrace_ + 1;
    const std::int64_t dueNs = EventNs(n, RetracePeriodUnits);
    ++stats_.retraceWaits;
    AbsorbStall(dueNs);
    if (!clock_.SleepUntilRunNs(dueNs)) input_.RaisePendingBreak();  // before a retrace that has not come
    AbsorbStall(dueNs);
    stats_.worstWakeNs = std::max(stats_.worstWakeNs, clock_.ElapsedNs() - dueNs);
    Present(n, dueNs);
    AfterWait();
}

void SdlHost::LetTimePass() {
    ++stats_.breaths;
    SleepUntilNs(SteadyNs() + 1'000'000);
    AbsorbStall(EventNs(lastRetrace_ + 1, RetracePeriodUnits));
    const std::int64_t n = EventsBy(clock_.ElapsedNs(), RetracePeriodUnits);
    if (n > lastRetrace_) Present(n, EventNs(n, RetracePeriodUnits));
    AfterWait();
}

void SdlHost::AbsorbStall(std::int64_t dueNs) {
    if (clock_.ElapsedNs() - dueNs <= EventNs(1, RetracePeriodUnits)) return;
    // The stream that ticks says how much of the stall the tune lost too:
    // the main flow late alone catches up on its retraces instead, so the
    // ticks keep their place against them. Without it the timer thread and
    // the retraces share the steady clock's grid.
    if (sound_.StreamTicks())
        clock_.SetBack(std::min(sound_.StreamBehindNs(), clock_.ElapsedNs() - dueNs));
    else
        clock_.AbsorbRetraceStall(dueNs);
}

void SdlHost::AfterWait() {
    sound_.Poll();
    input_.HandleEvents(video_);
    input_.RaisePendingBreak();
    WhileHeld();
}

void SdlHost::WhileHeld() {
    while (clock_.Held()) {
        // Nothing moves: only the viewer's input, a window that lost its
        // picture, or a signal can change anything.
        input_.WaitForEvent(50);
        ++stats_.heldWaits;
        input_.HandleEvents(video_);
        TakeOverlay();
        video_.RedrawIfLost();
        input_.RaisePendingBreak();
    }
}

void SdlHost::TakeOverlay() {
    if (viewer_) video_.SetOverlay(viewer_->OverlayAt(SteadyNs() / 1'000'000));
}

void SdlHost::Present(std::int64_t retrace, std::int64_t dueNs) {
    stats_.unshownRetraces += retrace - lastRetrace_ - 1;
    lastRetrace_ = retrace;
    clock_.SetRetraceDue(EventNs(retrace + 1, RetracePeriodUnits));
    const std::int64_t beganNs = clock_.ElapsedNs();
    TakeOverlay();
    const bool drawn = video_.Present(retrace);
    const std::int64_t shownNs = clock_.ElapsedNs();
    stats_.CountPresent(dueNs, beganNs, shownNs, drawn, startNs_);
    if (holdAtNextShown_) {
        holdAtNextShown_ = false;
        Hold();
    }
    if (presentObserver_) presentObserver_(retrace, shownNs);
    if (viewer_) viewer_->OnShown(retrace);
}

void SdlHost::Hold() {
    clock_.Hold();
    sound_.Hold();  // already held after a step: no change
}

void SdlHost::HoldClocks() {
    if (!clock_.Held()) holdAtNextShown_ = true;
}

void SdlHost::RunClocks() {
    holdAtNextShown_ = false;  // also ends a step under way, whose sound is held
    if (clock_.Held()) RunRetraceClock();
    sound_.Run();
}

void SdlHost::RunRetraceClock() { stats_.heldNs += clock_.Run(); }

void SdlHost::StepRetrace() {
    if (!clock_.Held()) return;
    // The sound stays held and passes one retrace's samples silently; the
    // retrace clock (and with it the timer thread) runs to the next retrace,
    // where Present holds it again.
    sound_.StepFrom(lastRetrace_);
    RunRetraceClock();
    holdAtNextShown_ = true;
}

void SdlHost::HoldNow() {
    holdAtNextShown_ = false;
    if (!clock_.Held()) Hold();
    // The machine is about to be reset and replayed on this thread: no tick
    // may be under way, nor one still to come from a step. The timer thread
    // ticks under the run clock's lock.
    sound_.DropStep();
    clock_.WaitOutTick();
}

void SdlHost::ContinueAt(std::int64_t retrace, std::int64_t ticks, bool held) {
    HoldNow();
    clock_.MoveTo(retrace, ticks);
    sound_.ContinueAt(retrace, ticks);
    // The machine is as at the end of that retrace: shown as it.
    lastRetrace_ = retrace - 1;
    video_.LostPicture();
    Present(retrace, EventNs(retrace, RetracePeriodUnits));
    if (!held) RunClocks();
    CountTicksFromHere();
    sinceTicks_ = ticks;  // the timer thread may not have taken the count up yet
    WhileHeld();
}

bool SdlHost::SetSpeed(double speed) {
    // Picture and ticks together: the run is the virtual run's, only its
    // pace against the steady clock changes.
    const int pace = static_cast<int>(std::lround(speed * RunClock::NormalPace));
    if (pace < RunClock::NormalPace / 4 || pace > RunClock::NormalPace * 4) return false;
    clock_.SetPace(pace);
    sound_.SetPace(pace);
    return true;
}

TimeOfDay SdlHost::Now() {
    // The demo reads the clock right after a retrace wait, so the retrace
    // shown gives the virtual host's reading of the same moment.
    if (fixedTimeOfDay_) return TimeOfDayAfter(startOfDay_, RetraceTime(lastRetrace_));
    return LocalTimeOfDay();
}

void SdlHost::ConsoleOut(std::string_view text) {
    // Out when written: the closing screen stays up until a key. A reader
    // that went away loses it, as a closed terminal would.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::clearerr(stdout);
}
