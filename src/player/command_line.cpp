// The command lines: CLI11 for the grammar, our own checks for the values, so
// that every mistake ends in one line that names the option.
#include "player/command_line.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <CLI/CLI.hpp>

#include "player/cli.h"
#include "player/player.h"

// Turns the arguments of tmt-preview into PreviewOptions, or into an exit code with its message
// already printed. ParsePreviewCommandLine declares the grammar, lets ParseOrExit deal with help,
// version and grammar mistakes, and only then checks the values itself, reporting a bad one
// through BadValue. An empty optional means the run goes on; a number ends it. Results go to the
// caller's options and text to the two streams passed in.
std::string PreviewHelpFooter() {
    return "Exit status: 0 when the run ends (a key at the closing screen, q, Esc, the\n"
           "window closed); 1 when no window can be opened (also when SDL finds only a\n"
           "video driver that shows nothing: offscreen or dummy); 2 for a bad option;\n"
           "130 on SIGINT, 143 on SIGTERM, 129 on SIGHUP (a second signal: at once).\n"
           "\n"
           "Environment: SDL_VIDEODRIVER and SDL_AUDIODRIVER pick SDL's drivers (with\n"
           "SDL_AUDIODRIVER=dummy, or no sound device, the demo runs silent and keeps its\n"
           "time by a timer); TMT_STATS=1 prints timing figures at exit.\n";
}

// Newlines become spaces first, so the trim also removes what was a final newline: "a\nb\n" gives
// "a b".
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::optional<int> ParseOrExit(CLI::App& app, int argc, const char* const* argv, std::string_view program,
                               std::ostream& out, std::ostream& err) {
    // Help or version that did not reach standard output (a full disk, a closed pipe) is a failure.
    const auto print = [&](const CLI::Error& e) {
        // Cleared so that an error from earlier work is not reported as the cause; if the failed
        // write sets none, EIO stands in.
        errno = 0;
        const int code = app.exit(e, out, err);
        // Buffered text can still fail to be written, so the stream's state means something only
        // after the flush.
        out.flush();
        if (out) return code;
        err << program << ": cannot write to standard output: " << std::strerror(errno ? errno : EIO) << "\n";
        return 1;
    };
    // CLI11 derives the help and version exceptions from ParseError, so their handlers must stay
    // ahead of the general one; otherwise --help would print an error and return 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return print(e);
    } catch (const CLI::CallForAllHelp& e) {
        return print(e);
    } catch (const CLI::CallForVersion& e) {
        return print(e);
    } catch (const CLI::ParseError& e) {
        err << program << ": " << OneLine(e.what()) << " (see --help)\n";
        return 2;
    }
    return std::nullopt;
}

int BadValue(std::ostream& err, std::string_view program, std::string_view option, std::string_view value,
             std::string_view want) {
    err << program << ": " << option << ": '" << value << "' " << want << "\n";
    return 2;
}

// Flags are written straight into options during parsing and values one by one after it, so
// options may be partly changed when a code is returned.
std::optional<int> ParsePreviewCommandLine(int argc, const char* const* argv, PreviewOptions& options,
                                           std::ostream& out, std::ostream& err) {
    CLI::App app{"Plays the demo in a window, with its sound.", "tmt-preview"};
    app.set_version_flag("--version", "tmt-preview " TMT_VERSION);
    app.get_formatter()->column_width(26);
    app.footer(KeysHelp() + "\n" + PreviewHelpFooter());

    // CLI11 keeps references to these strings and fills them during the parse, so they must
    // outlive it.
    std::string windowSize, timeOfDay, volume, start, speed;
    app.add_flag("--fullscreen", options.fullscreen, "Start fullscreen");
    CLI::Option* sizeOpt =
        app.add_option("--window-size", windowSize, "Window size (default: 80% of the desktop, 4:3)")->type_name("WxH");
    CLI::Option* timeOpt =
        app.add_option("--time-of-day", timeOfDay, "Time of day at start; it picks the announced name")
            ->type_name("HH:MM:SS");
    app.add_flag("--mute", options.mute, "Start muted");
    // The default string only appears in the help; volume itself stays empty when the option is
    // absent.
    CLI::Option* volumeOpt =
        app.add_option("--volume", volume, "Volume at start, 0 to 100")->type_name("N")->default_str("100");
    app.add_flag("--exit-at-end", options.exitAtEnd, "End at the demo's end, skipping the closing screen");
    CLI::Option* startOpt =
        app.add_option("--start", start, "Start at a part (head), seconds (30.5) or r1869")->type_name("WHEN");
    CLI::Option* speedOpt = app.add_option("--speed", speed, "Slow or fast motion, 0.25 to 4, at the same pitch")
                                ->type_name("X")
                                ->default_str("1");
    app.add_flag("--loop", options.loop, "Start again 5 s into the closing screen, for ever");

    // The checks below run in a fixed order and stop at the first bad value: with --volume 200
    // --speed 9, only --speed is reported.
    if (const auto code = ParseOrExit(app, argc, argv, "tmt-preview", out, err)) return code;
    const auto bad = [&err](std::string_view option, std::string_view value, std::string_view want) {
        return BadValue(err, "tmt-preview", option, value, want);
    };
    // The count tells an absent option from one given an empty value; an absent one leaves the
    // caller's setting alone.
    if (sizeOpt->count() > 0) {
        int w = 0, h = 0;
        if (!ParseSize(windowSize, w, h) || w < 320 || h < 240 || w > 16384 || h > 16384)
            return bad("--window-size", windowSize, "is not WxH with W from 320 to 16384 and H from 240 to 16384");
        options.windowWidth = w;
        options.windowHeight = h;
    }
    if (timeOpt->count() > 0) {
        options.timeOfDay = ParseTimeOfDay(timeOfDay);
        if (!options.timeOfDay)
            return bad("--time-of-day", timeOfDay, "is not a time HH:MM:SS from 00:00:00 to 23:59:59");
    }
    if (startOpt->count() > 0) {
        options.start = ParseWhen(start);
        if (!options.start)
            return bad("--start", start,
                       "is not a part of the run (intro, head, lines, textmode, announce, end), "
                       "seconds (30.5) or a retrace (r1869)");
    }
    if (speedOpt->count() > 0) {
        const auto pace = ParseThousandths(speed);
        // The limits are in thousandths: 0.25 is 250 and 4 is 4000, so 1500 is stored as 1.5.
        if (!pace || *pace < 250 || *pace > 4000)
            return bad("--speed", speed, "is not a speed from 0.25 to 4 (at most three decimals)");
        options.speed = *pace / 1000.0;
    }
    if (volumeOpt->count() > 0) {
        const auto v = ParseCount(volume);
        if (!v || *v > 100) return bad("--volume", volume, "is not a whole number from 0 to 100");
        options.volume = static_cast<int>(*v);
    }
    return std::nullopt;
}
