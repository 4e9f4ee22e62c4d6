// The virtual host: headless, deterministic, as fast as the machine allows.
// Time is virtual: WaitRetraceEnd moves the clock to the end of the next
// retrace, delivering in time order every timer tick that falls before it,
// and every retrace that passes is shown to the frame observer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/replaying_host.h"
#include "platform/host.h"
#include "timing/clocks.h"
#include "timing/virtual_time.h"

struct RetraceEvent {
    std::int64_t retrace;  // 1 is the first retrace after start
    std::int64_t timeUnits;
    double seconds;
};

class VirtualHost : public Host, public ReplayingHost, private VirtualTime {
public:
    using FrameObserver = std::function<void(const RetraceEvent&)>;

    VirtualHost();

    void WaitRetraceEnd() override;
    void LetTimePass() override;
    TimeOfDay Now() override;
    void ConsoleOut(std::string_view text) override;

    // A pass from the program's start: clock, sound and console begin again,
    // and the frame observer sees nothing before the retrace at which stop
    // holds. Being virtual already, the replay is the run itself, its sound
    // included: from that retrace on, everything is as in a run that was
    // never interrupted.
    void BeginPass(ReplayStop stop) override;

    // Sees the machine (Video, GraphicsScreen, TextScreen) at every retrace.
    void SetFrameObserver(FrameObserver observer) { observer_ = std::move(observer); }
    // The time of day at program start; it advances with virtual time.
    void SetTimeOfDay(TimeOfDay start) { startOfDay_ = start; }
    // Keeps the speaker's PCM (48 kHz mono) from program start.
    void EnableAudio(bool on) { KeepSound(on); }
    // A break request at the end of retrace n, as a window close would raise it.
    void BreakAtRetrace(std::int64_t n, int exitCode) {
        breakRetrace_ = n;
        breakCode_ = exitCode;
    }
    // A run that passes this many retraces fails with std::runtime_error.
    void SetRetraceLimit(std::int64_t n) { retraceLimit_ = n; }

    // Renders the sound up to the current virtual time, taking in any change
    // the main flow made to the speaker since the last event.
    void Finish() { FinishSound(); }

    using VirtualTime::Pcm;
    using VirtualTime::Retraces;
    using VirtualTime::Seconds;
    using VirtualTime::Ticks;
    using VirtualTime::TimeUnits;
    const std::string& Console() const { return console_; }

private:
    void RetraceEnded(std::int64_t n) override;

    FrameObserver observer_;
    TimeOfDay startOfDay_{12, 0, 0, 0};
    std::int64_t breakRetrace_ = -1;
    int breakCode_ = 0;
    std::int64_t retraceLimit_ = 1'000'000;
    std::string console_;
};
