// The browser page's program: the demo on the web host, then the closing
// screen for as long as the tab stays open, as the monitor kept showing it.
#include <optional>

#include "head/head.h"
#include "host/web/web_host.h"
#include "player/run.h"
#include "player/seek.h"

int main() {
    headModelPath = "/head.rwx";  // packed into the module
    WebHost host;
    std::optional<SeekTarget> start;
    if (!host.Start().empty()) start = ParseWhen(host.Start());
    int code = 0;
    {
        ActiveHostScope scope(host);
        if (host.Fast())
            code = RunDemoWithSeeks(host, start);
        else
            code = RunDemoWithSeeks(host, start, [&host] {
                host.Finish(0);
                for (;;) host.WaitRetraceEnd();
            });
    }
    host.Finish(code);
    return code;
}
