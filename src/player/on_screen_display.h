// What the on-screen display shows, when and for how long. Fed with what the
// viewer did and the viewer's clock, it answers with an Overlay; the hosts
// only draw what it says.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "demo/demo.h"
#include "host/controls.h"

// The run's parts by their first retrace, the same for every time of day;
// the closing screen starts at the last, and the progress bar ends there.
constexpr std::array<std::int64_t, Overlay::Parts> PartStarts = {0, 901, 1869, 2377, 3337, 4077};
constexpr std::int64_t ClosingScreenRetrace = PartStarts.back();

class OnScreenDisplay {
public:
    // How long news stays up after the last input.
    static constexpr std::int64_t ShowMs = 2000;

    // The time, the part and the progress bar (a pause, a seek, a step, the pointer moved).
    void ShowPosition(std::int64_t nowMs) { positionUntil_ = nowMs + ShowMs; }
    // A new value, or the file written.
    void ShowMessage(std::string text, std::int64_t nowMs);

    bool PositionShown(std::int64_t nowMs) const { return nowMs < positionUntil_; }
    Overlay At(std::int64_t nowMs, std::int64_t retrace, DemoScene scene, bool paused) const;

    // "12.85 s of 58.17 s, head"
    static std::string Status(std::int64_t retrace, DemoScene scene);

private:
    std::int64_t positionUntil_ = -1;
    std::int64_t messageUntil_ = -1;
    std::string message_;
};
