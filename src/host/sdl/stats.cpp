// What TMT_STATS=1 prints of the window host's own figures.
#include "host/sdl/stats.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "host/sdl/run_clock.h"
#include "host/sdl/schedule.h"
#include "host/sdl/sdl_host.h"

namespace {

// Whole nanoseconds of one retrace, the yardstick for a late present and, in StatsReport, for the
// picture's share of the sound delay.
const std::int64_t RetracePeriodNs = EventNs(1, RetracePeriodUnits);

// Declared apart from its definition because GCC takes the attribute on a declaration only; with
// it the compiler checks each call's arguments against the format.
void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& text, const char* format, ...) {
    // Bounds one call's output: vsnprintf cuts at 511 characters, and the newline at the end would
    // be lost with the rest.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
}

}  // namespace

// All three times must be on one clock, since only their differences count. With due at 100 ms,
// began at 101 and shown at 103, the present cost 2 ms and lagged 3 ms. An undrawn present goes
// into the same sums, so the averages cover both kinds.
void RunStats::CountPresent(std::int64_t dueNs, std::int64_t beganNs, std::int64_t shownNs, bool drawn,
                            std::int64_t startNs) {
    if (!drawn) ++unchangedPresents;
    presentNs += shownNs - beganNs;
    worstPresentNs = std::max(worstPresentNs, shownNs - beganNs);
    ++presents;
    // Late means more than a whole period behind; a lag of exactly one period does not count.
    if (shownNs - dueNs > RetracePeriodNs) ++latePresents;
    shownLagNs += shownNs - dueNs;
    // A negative value marks that nothing has been recorded, so the first present fills it
    // whatever its lag.
    if (leastShownLagNs < 0 || shownNs - dueNs < leastShownLagNs) leastShownLagNs = shownNs - dueNs;
    // On the steady clock: after a seek run time is the target's, not time since start.
    (void)startNs;
    if (firstPresentNs < 0) firstPresentNs = SteadyNs();
}

// Meant for after the run: it takes runEndNs_ as the end, and the sound's Timing() may be read
// only once the sound has stopped. entryNs must be on the steady clock, like firstPresentNs.
std::string SdlHost::StatsReport(std::int64_t entryNs) const {
    const RunStats& s = stats_;
    const std::int64_t endNs = runEndNs_;
    const std::int64_t ticks = sound_.TicksDelivered();
    // Only holds come off here, while tickNs below also takes off stalls.
    const std::int64_t runNs = endNs - startNs_ - s.heldNs;
    std::string text;
    // The casts keep %lld right where std::int64_t is a long.
    Append(text, "tmt-preview: %lld retraces, %lld late presents, %lld passed unshown, run %.3f s\n",
           static_cast<long long>(EventsBy(runNs, RetracePeriodUnits)), static_cast<long long>(s.latePresents),
           static_cast<long long>(s.unshownRetraces), runNs / 1e9);
    if (s.heldNs > 0)
        Append(text, "tmt-preview: held (paused) %.3f s in all, not counted in the run\n", s.heldNs / 1e9);
    Append(text, "tmt-preview: first retrace shown %.3f s after start\n",
           s.firstPresentNs < 0 ? 0.0 : (s.firstPresentNs - entryNs) / 1e9);
    // The average divides by all presents, unchanged ones included: 1000 presents with 400
    // unchanged read as 600 of 1000 drawn.
    Append(text, "tmt-preview: %s, %lld of %lld retraces drawn, %.3f ms per retrace on average, %.3f ms at worst\n",
           video_.RendererName(), static_cast<long long>(s.presents - s.unchangedPresents),
           static_cast<long long>(s.presents), s.presents > 0 ? s.presentNs / 1e6 / s.presents : 0.0,
           s.worstPresentNs / 1e6);
    // The ticks run on the run clock, whoever delivers them; a seek (--start
    // too) sets their count, so the rate is counted from the last one.
    const std::int64_t tickNs = endNs - sinceNs_ - (s.heldNs - sinceHeldNs_) - (clock_.StalledNs() - sinceStalledNs_);
    // Count and time must start at the same seek. Ending at 100 s after a seek at 40 s, with 15 s
    // held of which 5 s came before it and 2 s stalled since, tickNs is 100 - 40 - 10 - 2 = 48 s.
    const std::int64_t ticksHere = ticks - sinceTicks_;
    Append(text,
           "tmt-preview: %lld timer ticks in %.3f s of run time%s (%.4f Hz), worst retrace wake-up %.3f ms late\n",
           static_cast<long long>(ticksHere), tickNs / 1e9, sinceNs_ > startNs_ ? " since the last seek" : "",
           tickNs > 0 ? ticksHere * 1e9 / tickNs : 0.0, s.worstWakeNs / 1e6);
    if (clock_.StalledNs() > 0)
        Append(text, "tmt-preview: stalled %.3f s in all (the process stopped or starved), run time set back\n",
               clock_.StalledNs() / 1e9);
    // Each wait the threads sleep in ends in a wake-up: what the window costs at rest.
    const std::int64_t wakes = s.retraceWaits + s.breaths + s.heldWaits + sound_.Buffers() + sound_.TimerThreadWakes();
    // Held time is added back to the divisor because the wake-ups counted include those during
    // holds: 6000 in 50 s of run and 10 s held make 100.0 a second.
    Append(text,
           "tmt-preview: wake-ups: %lld retrace waits, %lld busy-wait breaths, %lld held waits, %lld sound buffers, "
           "%lld of the timer thread; %.1f a second\n",
           static_cast<long long>(s.retraceWaits), static_cast<long long>(s.breaths),
           static_cast<long long>(s.heldWaits), static_cast<long long>(sound_.Buffers()),
           static_cast<long long>(sound_.TimerThreadWakes()), runNs > 0 ? wakes * 1e9 / (runNs + s.heldNs) : 0.0);
    // Stays -1, and the line is left out, if the stream never took the ticks over.
    if (sound_.StreamStartNs() >= 0)
        Append(text,
               "tmt-preview: the sound stream started %.1f ms after the retrace clock, taking the ticks over from "
               "the timer thread on their grid\n",
               (sound_.StreamStartNs() - startNs_) / 1e6);
    if (sound_.Losses() > 0)
        Append(text, "tmt-preview: the sound device lost %d time(s), found again %d time(s)\n", sound_.Losses(),
               sound_.Recoveries());
    // On CLOCK_MONOTONIC, so that a recording of the sound can be lined up
    // with the pictures (bench/sound_delay.py).
    Append(text,
           "tmt-preview: retrace clock origin at %lld ns on CLOCK_MONOTONIC; pictures shown %.3f ms after their "
           "retrace's time on average, %.3f ms at least\n",
           static_cast<long long>(clock_.OriginNs()), s.presents > 0 ? s.shownLagNs / 1e6 / s.presents : 0.0,
           std::max<std::int64_t>(0, s.leastShownLagNs) / 1e6);
    // A straight line needs at least two buffer times; Timing() is null without sound.
    if (const StreamTiming* timing = sound_.Timing(); timing && timing->Buffers() > 1)
        Append(text,
               "tmt-preview: sound stream rendered at %.1f samples a second on CLOCK_MONOTONIC, sample 0 at %lld ns "
               "by a straight line through its buffers' times, a buffer %.3f ms early against its second at most; "
               "first sample at 1%% of full scale: %lld\n",
               timing->SamplesPerSecond(), static_cast<long long>(timing->ZeroNs()), timing->MostEarlyNs() / 1e6,
               static_cast<long long>(timing->FirstLoudSample()));
    // A rate of 0 means no sound, so this test also guards the division below.
    if (sound_.RateHz() > 0) {
        // A sample rendered now waits behind the buffer the device is playing;
        // the screen shows the same moment at the next retrace, 0..1 period on.
        const double bufferMs = sound_.BufferFrames() * 1e3 / sound_.RateHz();
        const double periodMs = RetracePeriodNs / 1e6;
        // A sample waits one to two buffers, 1.5 on average, and the picture half a period on
        // average. Buffers of 10 ms and a period of 16 ms give 15 - 8 = 7 ms on average and 20 ms
        // at most; a negative average means the sound comes first.
        Append(text,
               "tmt-preview: audio %s, %d Hz in %d-frame buffers; estimated from those sizes, not measured: sound "
               "%.1f ms after the picture on average, %.1f ms at most\n",
               sound_.Driver().c_str(), sound_.RateHz(), sound_.BufferFrames(), bufferMs * 1.5 - periodMs / 2,
               bufferMs * 2);
    } else if (!sound_.Driver().empty()) {
        // Reached when a driver name was kept but no audio clock exists; with no name either,
        // nothing is printed about audio.
        Append(text, "tmt-preview: audio driver %s keeps no time: ticks from the timer thread, no sound\n",
               sound_.Driver().c_str());
    }
    return text;
}
