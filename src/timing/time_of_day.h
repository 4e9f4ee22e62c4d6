// The time of day a host reports: the wall clock's for a run in real time,
// or a fixed start plus the run's time, in the clock's hundredths, past
// midnight wrapping.
#pragma once

#include <cstdint>

#include "platform/pc.h"

// The local wall-clock time now, to the hundredth. A leap second reads as
// :59, which is as far as the PC's clock counts.
TimeOfDay LocalTimeOfDay();

TimeOfDay TimeOfDayAfter(TimeOfDay start, std::int64_t timeUnits);
// Hundredths of a second past midnight, wrapping at the next one.
TimeOfDay TimeOfDayFromHundredths(std::int64_t hundredths);
