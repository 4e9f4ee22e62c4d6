/*
 * Reads the system clock once and splits it into local time fields, or turns a start time plus
 * elapsed units into hundredths of a second and wraps them at midnight.
 */
#include "timing/time_of_day.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "timing/clocks.h"

TimeOfDay LocalTimeOfDay() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return TimeOfDay{static_cast<std::uint8_t>(local.tm_hour), static_cast<std::uint8_t>(local.tm_min),
                     static_cast<std::uint8_t>(std::min(local.tm_sec, 59)), static_cast<std::uint8_t>(ms / 10)};
}

TimeOfDay TimeOfDayAfter(TimeOfDay start, std::int64_t timeUnits) {
    // The product timeUnits * 100 fits an int64 for about 34 hours of run. From 23:59:59.50, one
    // second more gives 8,640,050 hundredths, which wraps to 00:00:00.50.
    const std::int64_t startCs = ((start.hour * 60 + start.minute) * 60 + start.second) * 100 + start.hundredths;
    return TimeOfDayFromHundredths(startCs + timeUnits * 100 / TimeUnitsPerSecond);
}

TimeOfDay TimeOfDayFromHundredths(std::int64_t hundredths) {
    const std::int64_t cs = hundredths % (24 * 60 * 60 * 100);
    return TimeOfDay{static_cast<std::uint8_t>(cs / 360000), static_cast<std::uint8_t>(cs / 6000 % 60),
                     static_cast<std::uint8_t>(cs / 100 % 60), static_cast<std::uint8_t>(cs % 100)};
}
