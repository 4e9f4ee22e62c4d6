// What the programs' command lines share, beside the value parsers: the
// parsers' messages, and tmt-preview's own options.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/pc.h"
#include "player/seek.h"
#include "player/values.h"  // ParseCount, ParseTimeOfDay, ParseSize, ParseThousandths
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

// The end of --help: exit codes and the environment.
std::string PreviewHelpFooter();
// tmt-preview's command line. Returns an exit code when the program is to stop
// here: 0 after --help or --version (printed to out), 2 after a bad option or
// value (one line naming it, on err).
std::optional<int> ParsePreviewCommandLine(int argc, const char* const* argv, PreviewOptions& options,
                                           std::ostream& out, std::ostream& err);
