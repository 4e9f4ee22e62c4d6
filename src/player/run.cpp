#include "player/run.h"

#include "demo/demo.h"

ActiveHostScope::ActiveHostScope(Host& host) { SetHost(&host); }

ActiveHostScope::~ActiveHostScope() {
    ShutDownSound();
    SetHost(nullptr);
}

int RunDemoToExit(const std::function<void()>& afterwards) {
    try {
        // The tone must stop before the closing screen, also when the demo is broken off.
        struct SoundOff {
            ~SoundOff() { ShutDownSound(); }
        } soundOff;
        const int code = RunDemo();
        if (afterwards) afterwards();
        return code;
    } catch (const BreakRequest& request) {
        return request.exitCode;
    }
}
