// The command lines: CLI11 for the grammar, our own checks for the values, so
// that every mistake ends in one line that names the option.
#include "player/command_line.h"

#include <algorithm>
#include <charconv>

#include <CLI/CLI.hpp>

#include "player/cli.h"
#include "player/player.h"

namespace {

std::optional<int> TwoDigits(std::string_view text) {
    if (text.size() != 2) return std::nullopt;
    const auto value = ParseCount(text);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

}  // namespace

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

std::optional<std::int64_t> ParseCount(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::optional<TimeOfDay> ParseTimeOfDay(std::string_view text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
    const auto h = TwoDigits(text.substr(0, 2));
    const auto m = TwoDigits(text.substr(3, 2));
    const auto s = TwoDigits(text.substr(6, 2));
    if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
    return TimeOfDay{static_cast<std::uint8_t>(*h), static_cast<std::uint8_t>(*m), static_cast<std::uint8_t>(*s), 0};
}

bool ParseSize(std::string_view text, int& width, int& height) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    const auto w = ParseCount(text.substr(0, x));
    const auto h = ParseCount(text.substr(x + 1));
    if (!w || !h) return false;
    width = static_cast<int>(*w);
    height = static_cast<int>(*h);
    return true;
}

std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::optional<int> ParseOrExit(CLI::App& app, int argc, const char* const* argv, std::string_view program,
                               std::ostream& out, std::ostream& err) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, out, err);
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

std::optional<int> ParsePreviewCommandLine(int argc, const char* const* argv, PreviewOptions& options,
                                           std::ostream& out, std::ostream& err) {
    CLI::App app{"Plays the demo in a window, with its sound.", "tmt-preview"};
    app.set_version_flag("--version", "tmt-preview " TMT_VERSION);
    app.get_formatter()->column_width(26);
    app.footer(KeysHelp() + "\n" + PreviewHelpFooter());

    std::string windowSize, timeOfDay, volume, start;
    app.add_flag("--fullscreen", options.fullscreen, "Start fullscreen");
    CLI::Option* sizeOpt =
        app.add_option("--window-size", windowSize, "Window size (default: 80% of the desktop, 4:3)")->type_name("WxH");
    CLI::Option* timeOpt =
        app.add_option("--time-of-day", timeOfDay, "Time of day at start; it picks the announced name")
            ->type_name("HH:MM:SS");
    app.add_flag("--mute", options.mute, "Start muted");
    CLI::Option* volumeOpt =
        app.add_option("--volume", volume, "Volume at start, 0 to 100")->type_name("N")->default_str("100");
    app.add_flag("--exit-at-end", options.exitAtEnd, "End at the demo's end, skipping the closing screen");
    CLI::Option* startOpt =
        app.add_option("--start", start, "Start at a part (head), seconds (30.5) or r1869")->type_name("WHEN");

    if (const auto code = ParseOrExit(app, argc, argv, "tmt-preview", out, err)) return code;
    const auto bad = [&err](std::string_view option, std::string_view value, std::string_view want) {
        return BadValue(err, "tmt-preview", option, value, want);
    };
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
    if (volumeOpt->count() > 0) {
        const auto v = ParseCount(volume);
        if (!v || *v > 100) return bad("--volume", volume, "is not a whole number from 0 to 100");
        options.volume = static_cast<int>(*v);
    }
    return std::nullopt;
}
