// The SDL2 host: the emulated PC in a window, with its sound, in real time.
// Retraces follow the steady clock at the VGA's 70.086 Hz, never the
// monitor's vsync; timer ticks follow the sound card's sample clock (or a
// timer thread when there is no sound device, or one that keeps no time).
// SDL's video and events stay on the main thread; the audio callback only
// runs ticks and synthesises. The player layer drives it through
// HostControls: keys become ViewerInput, and the clocks can be held.
//
// One service a file: video.h (the window and the picture), sound.h (the
// device, its callback, the timer thread), input.h (events, keys, signals),
// run_clock.h (run time, held and moved), stats.h (what TMT_STATS=1 prints).
// This header names no SDL type.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/controls.h"
#include "host/replaying_host.h"
#include "host/sdl/input.h"
#include "host/sdl/run_clock.h"
#include "host/sdl/sound.h"
#include "host/sdl/stats.h"
#include "host/sdl/video.h"
#include "platform/host.h"

class SdlHost : public Host, public HostControls, public LiveClocks {
public:
    SdlHost() = default;
    ~SdlHost() override { Stop(); }
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // SDL, the window and its renderer. On failure, false and the reason:
    // also when SDL finds no display and would fall back to a video driver
    // that shows nothing, unless SDL_VIDEODRIVER asks for that one.
    bool OpenWindow(const WindowSettings& settings, std::string& reason) { return video_.Open(settings, reason); }
    // The time of day at start; it advances with the retraces shown, as on
    // the virtual host. Without it, Now() is the real time.
    void SetTimeOfDay(TimeOfDay start) {
        startOfDay_ = start;
        fixedTimeOfDay_ = true;
    }
    // The sound device, or else the timer thread; then the clocks start.
    void Start();
    // The run has ended: stops the ticks and closes the sound device, once
    // the speaker has been silenced, after letting the silence reach the device.
    void Stop();

    void WaitRetraceEnd() override;
    void LetTimePass() override;
    TimeOfDay Now() override;
    void ConsoleOut(std::string_view text) override;

    void SetViewer(Viewer* viewer) override {
        input_.SetViewer(viewer);
        viewer_ = viewer;
    }
    void HoldClocks() override;
    void RunClocks() override;
    bool ClocksHeld() const override { return clock_.Held(); }
    void StepRetrace() override;
    std::int64_t ShownRetrace() const override { return lastRetrace_; }
    void SetVolume(float gain) override { sound_.SetVolume(gain); }
    void SetFullscreen(bool on) override { video_.SetFullscreen(on); }
    bool Fullscreen() const override { return video_.Fullscreen(); }
    void SetTitle(std::string_view title) override { video_.SetTitle(title); }
    bool SetSpeed(double speed) override;

    // A replay above the host (a seek) takes the machine and gives it back.
    void HoldNow() override;
    void ContinueAt(std::int64_t retrace, std::int64_t ticks, bool held) override;
    bool TimeOfDayIsFixed() const override { return fixedTimeOfDay_; }

    // Called after each retrace shown, with the retrace and when it was shown
    // (run time: nanoseconds since Start, moved by the holds and the seeks).
    void SetPresentObserver(std::function<void(std::int64_t, std::int64_t)> observer) {
        presentObserver_ = std::move(observer);
    }
    // What TMT_STATS=1 prints of the host's own figures, once stopped;
    // entryNs is when the program started, on the steady clock.
    std::string StatsReport(std::int64_t entryNs) const;
    // When Stop was first called, on the steady clock; 0 before.
    std::int64_t RunEndNs() const { return runEndNs_; }
    // A device that did not answer is still open or opening: SDL cannot be
    // closed without waiting for it, so the program must leave without.
    bool MustLeaveWithoutClosing() const { return sound_.Wedged(); }
    // The steady clock the host runs on, in nanoseconds.
    static std::int64_t SteadyNowNs() { return SteadyNs(); }

private:
    void Present(std::int64_t retrace, std::int64_t dueNs);
    // A wait that ended more than a retrace late: a stall, its length taken
    // out of run time as far as the ticks lost it too.
    void AbsorbStall(std::int64_t dueNs);
    // The end of every wait: the window's events, a break, and the hold.
    void AfterWait();
    void WhileHeld();
    // What the viewer shows over the picture now, for the next picture drawn.
    void TakeOverlay();
    void Hold();
    void RunRetraceClock();

    // Declared in the order they start: signals first, SDL closed after the
    // sound, the signals given back last.
    Input input_;
    WindowVideo video_;
    RunClock clock_;
    Sound sound_{clock_};

    std::int64_t startNs_ = 0;      // steady clock at Start
    std::int64_t runEndNs_ = 0;     // steady clock at the first Stop
    std::int64_t lastRetrace_ = 0;  // the last retrace shown
    TimeOfDay startOfDay_{};
    bool fixedTimeOfDay_ = false;
    bool holdAtNextShown_ = false;  // HoldClocks waits for a retrace
    Viewer* viewer_ = nullptr;

    RunStats stats_;
    // Where the tick rate is counted from: the start, or the last seek.
    std::int64_t sinceTicks_ = 0, sinceNs_ = 0, sinceHeldNs_ = 0, sinceStalledNs_ = 0;
    void CountTicksFromHere();
    std::function<void(std::int64_t, std::int64_t)> presentObserver_;
};
