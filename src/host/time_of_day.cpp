/*
 * Adds a run's time to a starting time of day by way of hundredths since midnight.
 */
#include "host/time_of_day.h"

#include "host/clocks.h"

TimeOfDay TimeOfDayAfter(TimeOfDay start, std::int64_t timeUnits) {
    const std::int64_t startCs = ((start.hour * 60 + start.minute) * 60 + start.second) * 100 + start.hundredths;
    // Multiplied before the division to keep part seconds; 23:59:59.99 plus one hundredth wraps to
    // 0.
    const std::int64_t cs = (startCs + timeUnits * 100 / TimeUnitsPerSecond) % (24 * 60 * 60 * 100);
    return TimeOfDay{static_cast<std::uint8_t>(cs / 360000), static_cast<std::uint8_t>(cs / 6000 % 60),
                     static_cast<std::uint8_t>(cs / 100 % 60), static_cast<std::uint8_t>(cs % 100)};
}
