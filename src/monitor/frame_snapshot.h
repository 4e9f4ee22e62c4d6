// One retrace of the machine copied off it, as a monitor showed it, for a file
// (a screenshot, a capture's frame) made later or on another thread.
#pragma once

#include <cstdint>
#include <vector>

#include "monitor/display.h"
#include "platform/pc.h"

struct FrameSnapshot {
    std::int64_t retrace = 0;
    bool palettised = false;  // mode 0x13: pixels are DAC indices; else 0xAARRGGBB words
    int width = 0;
    int height = 0;
    Palette dac{};
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> raw;  // mode, DAC, screen memory; empty unless asked for
};

// The machine's screen now, as shown at that retrace (blink phase): mode 0x13
// as 320x200 DAC indices with the DAC, the text modes as 720x400 pixels.
void TakeSnapshot(std::int64_t retrace, bool withRaw, FrameSnapshot& out);
// The same with the text modes' picture rendered by the caller (ignored in mode 0x13).
void TakeSnapshot(std::int64_t retrace, bool withRaw, const DisplayImage& text, FrameSnapshot& out);
// Only the retrace, the DAC and the raw state; the pixels are left alone.
void TakeMachineState(std::int64_t retrace, bool withRaw, FrameSnapshot& out);
