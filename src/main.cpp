// tmt-preview: the demo in a window, with its sound.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "demo/demo.h"
#include "head/head.h"
#include "host/sdl/sdl_host.h"
#include "player/model_path.h"
#include "player/run.h"

int main() {
    const std::int64_t entryNs = SdlHost::SteadyNowNs();
    const char* statsEnv = std::getenv("TMT_STATS");
    const bool stats = statsEnv != nullptr && std::strcmp(statsEnv, "1") == 0;
    UseHeadModel("tmt-preview");

    int code = 0;
    std::int64_t endNs = 0;
    std::string report;
    {
        SdlHost host;
        std::string reason;
        if (!host.OpenWindow(reason)) {
            std::fprintf(stderr, "cannot open a window: %s\n", reason.c_str());
            return 1;
        }
        std::int64_t introRetraces = 0, introEndNs = 0;
        host.SetPresentObserver([&](std::int64_t retrace, std::int64_t shownNs) {
            if (currentScene != DemoScene::Intro) return;
            introRetraces = retrace;
            introEndNs = shownNs;
        });
        host.Start();
        try {
            ActiveHostScope scope(host);
            code = RunDemoToExit();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "tmt-preview: %s\n", error.what());
            code = 1;
        }
        endNs = SdlHost::SteadyNowNs();
        host.Stop();
        if (stats) {
            report = StatsReport(host, entryNs, endNs - host.StartNs());
            report += "tmt-preview: intro " + std::to_string(introRetraces) + " retraces in " +
                      std::to_string(introEndNs / 1e9) + " s\n";
        }
    }
    std::fflush(stdout);
    if (stats)
        std::fprintf(stderr, "%stmt-preview: sound, window and SDL closed %.1f ms after the run ended\n",
                     report.c_str(), (SdlHost::SteadyNowNs() - endNs) / 1e6);
    return code;
}
