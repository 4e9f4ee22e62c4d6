// What the programs' command lines share: value parsers that take exactly one
// spelling of each value, so that every mistake can be named in one line, and
// tmt-preview's own options.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/pc.h"
#include "player/seek.h"

// Decimal digits only (no sign, no spaces), at most 9 of them: no overflow.
std::optional<std::int64_t> ParseCount(std::string_view text);
std::optional<TimeOfDay> ParseTimeOfDay(std::string_view text);  // "HH:MM:SS", 24-hour
// "WxH" of two counts; the caller checks their range.
bool ParseSize(std::string_view text, int& width, int& height);
// A parser's message on one line, without a trailing space.
std::string OneLine(std::string text);

struct PreviewOptions {
    bool fullscreen = false;
    int windowWidth = 0;  // 0: from the desktop's size
    int windowHeight = 0;
    std::optional<TimeOfDay> timeOfDay;  // none: the real time of day
    bool mute = false;
    int volume = 100;  // 0..100
    bool exitAtEnd = false;
    std::optional<SeekTarget> start;  // --start WHEN
    double speed = 1;                 // 0.25..4, in thousandths
    bool loop = false;
};

// "2", "0.25", "1.5": a pace in thousandths (at most three decimals).
std::optional<int> ParseThousandths(std::string_view text);

// tmt-preview's command line. Returns an exit code when the program is to stop
// here: 0 after --help or --version (printed to out), 2 after a bad option or
// value (one line naming it, on err).
// The end of --help: exit codes and the environment.
std::string PreviewHelpFooter();
std::optional<int> ParsePreviewCommandLine(int argc, const char* const* argv, PreviewOptions& options,
                                           std::ostream& out, std::ostream& err);
