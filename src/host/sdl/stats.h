// The window host's statistics: what the main flow counts as it runs, for
// the report TMT_STATS=1 prints at exit (SdlHost::StatsReport).
#pragma once

#include <cstdint>

struct RunStats {
    std::int64_t presents = 0;           // retraces shown
    std::int64_t unchangedPresents = 0;  // of them, with the picture already in the window
    std::int64_t latePresents = 0;       // shown more than one retrace after due
    std::int64_t unshownRetraces = 0;    // passed while the demo was busy, never shown
    std::int64_t worstWakeNs = 0;        // how late a retrace wait woke, at worst
    std::int64_t presentNs = 0;          // spent turning the screen into a shown picture
    std::int64_t worstPresentNs = 0;
    std::int64_t firstPresentNs = -1;  // on the steady clock
    std::int64_t heldNs = 0;           // the clocks held by the viewer, in all
    // From a retrace's due time to its picture in the window: in all, and the least.
    std::int64_t shownLagNs = 0;
    std::int64_t leastShownLagNs = -1;
    // The main thread's wake-ups, by cause.
    std::int64_t retraceWaits = 0;  // slept until a retrace
    std::int64_t breaths = 0;       // a busy-wait's millisecond
    std::int64_t heldWaits = 0;     // held, waiting for the viewer

    // A retrace due at dueNs, begun at beganNs and in the window at shownNs
    // (run time), drawn or already there; startNs: when the clocks started,
    // on the steady clock.
    void CountPresent(std::int64_t dueNs, std::int64_t beganNs, std::int64_t shownNs, bool drawn, std::int64_t startNs);
};
