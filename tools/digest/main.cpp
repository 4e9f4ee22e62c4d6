// tmt-digest: the demo on the virtual host, reduced to a few fingerprint
// lines (every retrace's screen, every sample, the console text). Built
// natively and as WebAssembly, so the two builds can be held to one result.
//   tmt-digest [--time-of-day HH:MM:SS]     (default 20:00:00)
#include <cstdio>
#include <cstring>
#include <string>

#include "demo/demo.h"
#include "digest/run_digest.h"
#include "head/head.h"
#include "host/virtual/virtual_host.h"
#include "player/model_path.h"
#include "player/run.h"
#include "player/values.h"

namespace {

bool ParseTime(const char* text, TimeOfDay& out) {
    const auto time = ParseTimeOfDay(text);
    if (time) out = *time;
    return time.has_value();
}

}  // namespace

int main(int argc, char** argv) {
    TimeOfDay start{20, 0, 0, 0};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--time-of-day") == 0 && i + 1 < argc && ParseTime(argv[i + 1], start)) {
            ++i;
            continue;
        }
        std::fprintf(stderr, "usage: tmt-digest [--time-of-day HH:MM:SS]\n");
        return 2;
    }
    UseHeadModel("tmt-digest");
    ResetProgramState();
    VirtualHost host;
    host.SetTimeOfDay(start);
    host.EnableAudio(true);
    RunDigest digest;
    host.SetFrameObserver([&digest](const RetraceEvent& event) { digest.AddRetrace(event.retrace); });
    int code = 0;
    {
        ActiveHostScope scope(host);
        code = RunDemoToExit();
    }
    host.Finish();
    digest.AddSamples(host.Pcm().data(), host.Pcm().size());
    digest.AddConsole(host.Console());
    std::fputs(digest.Lines().c_str(), stdout);
    std::printf("exit %d\n", code);
    return 0;
}
