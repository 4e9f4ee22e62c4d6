/*
 * Strict parsers that all rest on ParseDigits, so an empty part, a sign or a space fails
 * everywhere. Failure is nullopt or false, never a partial value.
 */
#include "player/values.h"

std::optional<std::int64_t> ParseDigits(std::string_view text, std::size_t most) {
    // Leading zeros count towards the limit, which is what keeps the sum below from overflowing.
    if (text.empty() || text.size() > most) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::int64_t> ParseCount(std::string_view text) { return ParseDigits(text, 9); }

std::optional<TimeOfDay> ParseTimeOfDay(std::string_view text) {
    // The exact length makes both indexes and the substr calls valid; "9:05:00" is refused for its
    // missing zero.
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
    const auto h = ParseDigits(text.substr(0, 2), 2);
    const auto m = ParseDigits(text.substr(3, 2), 2);
    const auto s = ParseDigits(text.substr(6, 2), 2);
    if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
    return TimeOfDay{static_cast<std::uint8_t>(*h), static_cast<std::uint8_t>(*m), static_cast<std::uint8_t>(*s), 0};
}

bool ParseSize(std::string_view text, int& width, int& height) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    const auto w = ParseCount(text.substr(0, x));
    const auto h = ParseCount(text.substr(x + 1));
    // Both counts are checked before either output is written, so a failure leaves width and
    // height unchanged.
    if (!w || !h) return false;
    width = static_cast<int>(*w);
    height = static_cast<int>(*h);
    return true;
}

std::optional<int> ParseThousandths(std::string_view text) {
    const std::size_t point = text.find('.');
    // Without a point, find gives npos and substr takes the whole text.
    const auto whole = ParseCount(text.substr(0, point));
    if (!whole || *whole > 1000) return std::nullopt;
    std::int64_t value = *whole * 1000;
    if (point != std::string_view::npos) {
        const std::string_view fraction = text.substr(point + 1);
        const auto digits = ParseCount(fraction);
        if (!digits || fraction.size() > 3) return std::nullopt;
        std::int64_t thousandths = *digits;
        // Pads to three places: "0.25" reads as 25 and becomes 250, "1.5" gives 1000 + 500.
        for (std::size_t i = fraction.size(); i < 3; ++i) thousandths *= 10;
        value += thousandths;
    }
    return static_cast<int>(value);
}
