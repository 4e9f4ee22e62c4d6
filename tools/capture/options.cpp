// The command line: CLI11 for the grammar, our own checks for the values, so
// that every mistake ends in one line that names the option.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <CLI/CLI.hpp>

#include "capture.h"
#include "player/cli.h"
#include "player/command_line.h"

// Splits at the first colon and converts each side on its own; a missing colon or a side that
// ParseCount refuses gives nullopt. Both ends are inclusive, so "3:3" is one retrace, while "0:4"
// and "5:2" are refused.
std::optional<FrameRange> ParseFrameRange(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto first = ParseCount(text.substr(0, colon));
    const auto last = ParseCount(text.substr(colon + 1));
    if (!first || !last || *first < 1 || *last < *first) return std::nullopt;
    return FrameRange{*first, *last};
}

// Writes width and height only once both sides have passed, so a refused size leaves the caller's
// values as they were: 1280x960 passes, 1279x960 does not.
bool ParseVideoSize(std::string_view text, int& width, int& height) {
    int w = 0, h = 0;
    // 4:2:0 chroma halves both sides, so the encoders want them even.
    const auto fits = [](int v) { return v >= 2 && v <= 8192 && v % 2 == 0; };
    if (!ParseSize(text, w, h) || !fits(w) || !fits(h)) return false;
    width = w;
    height = h;
    return true;
}

// Tries the entries from left to right and returns the first match, or an empty path when the list
// runs out. "a::b" tries a/name, ./name and b/name in turn; an empty list still counts as one
// empty entry.
std::filesystem::path FindOnPath(std::string_view name, std::string_view pathList) {
    while (true) {
        const std::size_t colon = pathList.find(':');
        std::string_view dir = pathList.substr(0, colon);
        if (dir.empty()) dir = ".";  // an empty entry is the current directory
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        // With an error code, an entry that does not exist or cannot be read is passed over
        // instead of throwing.
        std::error_code ec;
        // The file type is tested too, because a directory can also pass X_OK.
        if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return {};
        pathList.remove_prefix(colon + 1);
    }
}

// Returns nullopt when the run may go ahead, otherwise the exit code for main. CLI11 fills strings
// first and the checks below convert them, so options may be partly filled when a check fails.
std::optional<int> ParseCommandLine(int argc, const char* const* argv, CaptureOptions& options, std::ostream& out,
                                    std::ostream& err) {
    CLI::App app{"Runs the demo headless in virtual time and writes what a viewer would have seen and heard.",
                 "tmt-capture"};
    app.set_version_flag("--version", "tmt-capture " TMT_VERSION);
    app.get_formatter()->column_width(42);

    // CLI11 keeps references to these strings, so they must live until parsing is done. outDir
    // starts from the existing setting and keeps it when --out is absent.
    std::string outDir = options.outDir.string(), frames, every, scale, video, videoSize, timeOfDay;
    app.add_option("--out", outDir, "Where files go (created if missing)")->default_str("capture")->type_name("DIR");
    CLI::Option* framesOpt =
        app.add_option("--frames", frames, "Write frames for retraces A..B inclusive (1 is the first after start)")
            ->type_name("A:B");
    // default_str is only text for the help: without the option the string stays empty and options
    // keeps the value it came with.
    CLI::Option* everyOpt = app.add_option("--every", every, "With --frames, only every Nth retrace of the range")
                                ->type_name("N")
                                ->default_str("1")
                                ->needs(framesOpt);
    CLI::Option* scaleOpt =
        app.add_option("--scale", scale, "With --frames, write them 320N x 240N, 4:3 with sharp pixels")
            ->type_name("N")
            ->needs(framesOpt);
    app.add_flag("--raw", options.raw, "Also write the raw machine state of each written frame")->needs(framesOpt);
    app.add_flag("--wav", options.wav, "Write audio.wav (48 kHz mono 16-bit)");
    CLI::Option* videoOpt =
        app.add_option("--video", video, "Encode the whole run with its sound through ffmpeg (.mp4 or .webm)")
            ->type_name("FILE");
    CLI::Option* sizeOpt = app.add_option("--video-size", videoSize, "Size of the video's frames")
                               ->type_name("WxH")
                               ->default_str("1280x960")
                               ->needs(videoOpt);
    CLI::Option* timeOpt =
        app.add_option("--time-of-day", timeOfDay, "The time of day the host reports (fixes the announced name)")
            ->type_name("HH:MM:SS");
    app.add_flag("--quiet", options.quiet, "No progress bar");

    if (const auto code = ParseOrExit(app, argc, argv, "tmt-capture", out, err)) return code;
    const auto bad = [&err](std::string_view option, std::string_view value, std::string_view want) {
        return BadValue(err, "tmt-capture", option, value, want);
    };
    options.outDir = outDir;
    if (outDir.empty()) return bad("--out", outDir, "is not a directory name");
    // Asking for the count, not for an empty string, tells an absent option from one given as "",
    // which is refused.
    if (framesOpt->count() > 0) {
        options.frames = ParseFrameRange(frames);
        if (!options.frames) return bad("--frames", frames, "is not a range A:B of retraces with 1 <= A <= B");
    }
    if (everyOpt->count() > 0) {
        const auto n = ParseCount(every);
        if (!n || *n < 1) return bad("--every", every, "is not a whole number of at least 1");
        options.every = *n;
    }
    if (scaleOpt->count() > 0) {
        const auto n = ParseCount(scale);
        // The range is checked before the cast to int. At 8 the frames are 2560 x 1920; 0 is
        // refused here, and FrameWriter takes it as the picture's own size.
        if (!n || *n < 1 || *n > 8) return bad("--scale", scale, "is not a whole number from 1 to 8");
        options.scale = static_cast<int>(*n);
    }
    if (timeOpt->count() > 0) {
        options.timeOfDay = ParseTimeOfDay(timeOfDay);
        if (!options.timeOfDay)
            return bad("--time-of-day", timeOfDay, "is not a time HH:MM:SS from 00:00:00 to 23:59:59");
    }
    if (sizeOpt->count() > 0 && !ParseVideoSize(videoSize, options.videoWidth, options.videoHeight))
        return bad("--video-size", videoSize, "is not WxH with even sides from 2 to 8192");
    if (videoOpt->count() > 0) {
        options.video = video;
        // FfmpegArguments encodes whatever is not .webm as MP4, so other endings have to stop
        // here. Case does not matter: .MP4 passes.
        if (!IsVideoExtension(options.video)) return bad("--video", video, "does not end in .mp4 or .webm");
        const char* path = std::getenv("PATH");
        // FfmpegPipe starts the child with execve, which does not search PATH, so the full search
        // happens here, before the capture starts. An unset PATH becomes "", since a string_view
        // cannot be made from a null pointer.
        options.ffmpeg = FindOnPath("ffmpeg", path ? path : "");
        if (options.ffmpeg.empty()) {
            err << "tmt-capture: --video: ffmpeg was not found on PATH; install it (Debian: apt-get install ffmpeg)\n";
            return 2;
        }
    }
    return std::nullopt;
}
