// tmt-preview: the demo in a window, with its sound, and a player's keys.
// The whole composition: the window host, seeking by replay above it, the
// player's keys above both, and the figures TMT_STATS=1 prints.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <sys/stat.h>

#include "demo/demo.h"
#include "host/sdl/sdl_host.h"
#include "monitor/png/frame_png.h"
#include "player/command_line.h"
#include "player/model_path.h"
#include "player/player.h"
#include "player/real_time_seek.h"
#include "player/run.h"
#include "player/seek.h"

namespace {

// What TMT_STATS=1 tells of the demo's own parts, as the retraces are shown:
// how long the intro took, and when the closing text came. The host never
// names the demo, so these are read here, from the retraces it shows.
struct SceneFigures {
    std::int64_t introRetraces = 0, introEndNs = 0, endRetrace = 0, endNs = 0;

    void Shown(std::int64_t retrace, std::int64_t shownNs) {
        if (currentScene == DemoScene::End && endRetrace == 0) {
            endRetrace = retrace;
            endNs = shownNs;
        }
        if (currentScene != DemoScene::Intro) return;
        introRetraces = retrace;
        introEndNs = shownNs;
    }

    std::string Report() const {
        // A run started past the intro replays it unseen: nothing to tell of it.
        std::string text = introRetraces == 0 ? std::string("tmt-preview: intro not shown\n")
                                              : "tmt-preview: intro " + std::to_string(introRetraces) +
                                                    " retraces in " + std::to_string(introEndNs / 1e9) + " s\n";
        if (endRetrace > 0)
            text += "tmt-preview: closing text from retrace " + std::to_string(endRetrace) + ", " +
                    std::to_string(endNs / 1e9) + " s into the run\n";
        return text;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t entryNs = SdlHost::SteadyNowNs();
    PreviewOptions options;
    if (const auto code = ParsePreviewCommandLine(argc, argv, options, std::cout, std::cerr)) return *code;
    const char* statsEnv = std::getenv("TMT_STATS");
    const bool stats = statsEnv != nullptr && std::strcmp(statsEnv, "1") == 0;

    int code = 0;
    std::int64_t runEndNs = 0;
    std::string report;
    {
        SdlHost host;
        std::string reason;
        if (!host.OpenWindow({{options.windowWidth, options.windowHeight}, options.fullscreen}, reason)) {
            std::fprintf(stderr, "cannot open a window: %s\n", reason.c_str());
            // A signal that ended the wait for the display ends the program as it asks.
            return PendingBreakExitCode() != 0 ? PendingBreakExitCode() : 1;
        }
        UseHeadModel("tmt-preview");
        ModelReport model("tmt-preview");
        // The time of day at start-up, advancing with the run's own clock: a
        // seek's replay reads the same clock, so the announced name stays.
        host.SetTimeOfDay(options.timeOfDay ? *options.timeOfDay : host.Now());
        SceneFigures scenes;
        host.SetPresentObserver([&](std::int64_t retrace, std::int64_t shownNs) {
            model.AtRetrace();
            scenes.Shown(retrace, shownNs);
        });
        // The demo's waits go to the seeking, which replays a seek's way to
        // its target and hands the rest of the run to the window host.
        RealTimeSeeking seeking(host);
        PlayerSettings settings;
        settings.volume = options.volume;
        settings.muted = options.mute;
        settings.exitAtEnd = options.exitAtEnd;
        settings.start = options.start;
        settings.speed = options.speed;
        settings.loop = options.loop;
        Player player(
            host, settings, [](const std::string& file, std::int64_t retrace) { WriteFramePng(file, retrace); },
            &seeking);
        // Start-up noise (the sound device's) before the first picture is shown.
        host.Start();
        try {
            ActiveHostScope scope(seeking);
            code = player.Play([&](const std::function<void()>& afterwards) {
                return RunDemoWithSeeks(seeking, options.start, afterwards);
            });
        } catch (const std::exception& error) {
            std::fprintf(stderr, "tmt-preview: %s\n", error.what());
            code = 1;
        }
        host.Stop();
        runEndNs = host.RunEndNs();
        if (stats) report = host.StatsReport(entryNs) + scenes.Report();
        if (host.MustLeaveWithoutClosing()) {
            // SDL would wait for the sound server to close: the closing steps
            // are done (the speaker silenced, the text out), so leave now.
            if (stats) std::fputs(report.c_str(), stderr);
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(code);
        }
    }
    // The closing text went to standard output: a write that failed there is
    // said, not passed over. A pipe can only fail because its reader is gone
    // (`| true`): that text is lost as a closed terminal would lose it, and
    // the run it followed was whole.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno ? errno : EIO;
        struct stat out {};
        const bool pipe = fstat(STDOUT_FILENO, &out) == 0 && (S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode));
        if (!pipe) {
            std::fprintf(stderr, "tmt-preview: cannot write to standard output: %s\n", std::strerror(error));
            if (code == 0) code = 1;
        }
    }
    if (stats)
        std::fprintf(stderr, "%stmt-preview: sound, window and SDL closed %.1f ms after the run ended\n",
                     report.c_str(), (SdlHost::SteadyNowNs() - runEndNs) / 1e6);
    return code;
}
