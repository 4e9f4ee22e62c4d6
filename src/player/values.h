// Values as a viewer writes them on a command line or in a page's address:
// one spelling of each, so that every mistake can be named in one line.
// Built for every target, the page included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/pc.h"

// Decimal digits only (no sign, no spaces), one to `most` of them; `most`
// is at most 18, so no value overflows.
std::optional<std::int64_t> ParseDigits(std::string_view text, std::size_t most);
// ParseDigits with at most 9: a count.
std::optional<std::int64_t> ParseCount(std::string_view text);
std::optional<TimeOfDay> ParseTimeOfDay(std::string_view text);  // "HH:MM:SS", 24-hour
// "WxH" of two counts; the caller checks their range.
bool ParseSize(std::string_view text, int& width, int& height);
// "2", "0.25", "1.5": a pace in thousandths (at most three decimals).
std::optional<int> ParseThousandths(std::string_view text);
