// Whether the screen changed since the last retrace taken: for a window, or a
// video, that draws again only what a monitor would show differently.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc.h"

// What the screen showed at the last retrace drawn: mode, DAC, cursor, blink
// phase and screen memory, enough to tell whether the picture changed.
class ScreenSnapshot {
public:
    // Takes the machine's screen; true when it differs from the last one.
    bool Take(std::int64_t retrace);

private:
    bool valid_ = false;
    std::uint8_t mode_ = 0;
    std::uint8_t blinkPhase_ = 0;  // of the cursor's blink, which is twice as fast as the characters'
    Palette dac_{};
    std::array<std::uint8_t, 4> cursor_{};  // start, end, column, row; zero in mode 0x13
    std::uint8_t memory_[ScreenBytes > TextBytes ? ScreenBytes : TextBytes] = {};
};
