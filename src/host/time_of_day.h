// The time of day a host reports when the run's start is fixed: the start
// plus the run's time, in the clock's hundredths, past midnight wrapping.
#pragma once

#include <cstdint>

#include "platform/pc.h"

TimeOfDay TimeOfDayAfter(TimeOfDay start, std::int64_t timeUnits);
