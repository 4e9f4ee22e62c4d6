// Periodic events on the steady clock.
#include "host/sdl/schedule.h"

std::int64_t EventsBy(std::int64_t elapsedNs, std::int64_t periodUnits) {
    if (elapsedNs < 0) return 0;
    // A first guess from the exact ratio, then corrected against EventNs, whose
    // rounding is the one that counts.
    const __int128 scaled = static_cast<__int128>(elapsedNs) * TimeUnitsPerSecond;
    std::int64_t k = static_cast<std::int64_t>(scaled / (static_cast<__int128>(periodUnits) * 1'000'000'000));
    while (EventNs(k + 1, periodUnits) <= elapsedNs) ++k;
    while (k > 0 && EventNs(k, periodUnits) > elapsedNs) --k;
    return k;
}

void StallFreeSchedule::Fired(std::int64_t nowNs) {
    const std::int64_t lateNs = nowNs - DueNs();
    if (lateNs > EventNs(1, periodUnits_)) {
        originNs_ = nowNs;
        k_ = 1;
    } else {
        ++k_;
    }
}

std::int64_t NextRetraceToShow(std::int64_t lastShown, std::int64_t nowNs) {
    const std::int64_t next = lastShown + 1;
    if (nowNs - EventNs(next, RetracePeriodUnits) <= EventNs(1, RetracePeriodUnits)) return next;
    return EventsBy(nowNs, RetracePeriodUnits) + 1;
}
