// The browser page's program: the demo on the web host under the player
// layer (the window's keys, the closing screen), optionally from a moment
// the page asked for.
#include <emscripten.h>

#include <optional>
#include <string>

#include "head/head.h"
#include "host/web/web_host.h"
#include "player/player.h"
#include "player/run.h"
#include "player/seek.h"

// For the page: whether it may pass ?start= on, or should name it as bad.
extern "C" EMSCRIPTEN_KEEPALIVE int tmt_valid_when(const char* text) { return ParseWhen(text) ? 1 : 0; }

int main() {
    headModelPath = "/head.rwx";  // packed into the module
    WebHost host;
    std::optional<SeekTarget> start;
    if (!host.Start().empty()) start = ParseWhen(host.Start());
    int code = 0;
    {
        ActiveHostScope scope(host);
        if (host.Fast()) {
            code = RunDemoWithSeeks(host, start);
        } else {
            PlayerSettings settings;
            settings.start = start;
            settings.loop = host.Loop();
            Player player(host, settings,
                          [&host](const std::string& file, std::int64_t retrace) { host.SavePicture(file, retrace); });
            code = player.Play(
                [&](const std::function<void()>& afterwards) { return RunDemoWithSeeks(host, start, afterwards); });
        }
    }
    host.Finish(code);
    return code;
}
