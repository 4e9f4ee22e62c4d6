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
