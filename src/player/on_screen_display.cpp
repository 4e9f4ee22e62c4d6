/*
 * Turns two deadlines, one for the position and one for the message, into an Overlay for a given
 * moment. Showing either again moves its deadline on, and At only compares, so nothing has to be
 * cleared.
 */
#include "player/on_screen_display.h"

#include <algorithm>
#include <cstdio>

#include "player/seek.h"
#include "timing/clocks.h"

void OnScreenDisplay::ShowMessage(std::string text, std::int64_t nowMs) {
    message_ = std::move(text);
    messageUntil_ = nowMs + ShowMs;
}

std::string OnScreenDisplay::Status(std::int64_t retrace, DemoScene scene) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f s of %.2f s, %s",
                  UnitsToSeconds(RetraceTime(std::min(retrace, ClosingScreenRetrace))),
                  UnitsToSeconds(RetraceTime(ClosingScreenRetrace)), DemoSceneName(scene).data());
    return text;
}

Overlay OnScreenDisplay::At(std::int64_t nowMs, std::int64_t retrace, DemoScene scene, bool paused) const {
    Overlay overlay;
    overlay.pauseMark = paused;
    if (PositionShown(nowMs)) {
        overlay.bar = true;
        // Retrace 901 of 4077 gives about 0.22; later retraces stay at 1, as the closing screen
        // has no end.
        overlay.position = std::clamp(static_cast<float>(retrace) / ClosingScreenRetrace, 0.0f, 1.0f);
        for (int i = 0; i < Overlay::Parts; ++i)
            overlay.marks[i] = static_cast<float>(PartStarts[i]) / ClosingScreenRetrace;
        overlay.status = Status(retrace, scene);
    }
    if (nowMs < messageUntil_) overlay.message = message_;
    return overlay;
}
