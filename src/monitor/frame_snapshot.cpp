/*
 * Copies the global Video state and screen memory into a caller's FrameSnapshot, with text modes
 * rendered to pixels first and graphics memory taken as it is.
 */
#include "monitor/frame_snapshot.h"

#include <cstring>

#include "monitor/display.h"

void TakeMachineState(std::int64_t retrace, bool withRaw, FrameSnapshot& out) {
    out.retrace = retrace;
    out.dac = Video.dac;
    // Cleared even when withRaw is false, so a reused snapshot carries no raw state from an
    // earlier frame.
    out.raw.clear();
    if (withRaw) {
        const std::uint8_t* memory = Video.mode == VideoGraphics ? GraphicsScreen : TextScreen;
        out.raw.push_back(Video.mode);
        out.raw.insert(out.raw.end(), Video.dac.begin(), Video.dac.end());
        out.raw.insert(out.raw.end(), memory, memory + ScreenMemoryBytes(Video.mode));
    }
}

void TakeSnapshot(std::int64_t retrace, bool withRaw, const DisplayImage& text, FrameSnapshot& out) {
    TakeMachineState(retrace, withRaw, out);
    out.palettised = Video.mode == VideoGraphics;
    if (out.palettised) {
        out.width = ScreenWidth;
        out.height = ScreenHeight;
        out.pixels.assign(GraphicsScreen, GraphicsScreen + ScreenBytes);
        // Leaves before text is read: in graphics mode the overload below passes an image that is
        // empty or from an earlier text frame.
        return;
    }
    out.width = text.width;
    out.height = text.height;
    // As they are: the PNG writer drops the alpha byte on its own thread.
    out.pixels.resize(text.argb.size() * 4);
    // Words keep the host's byte order; 720x400 gives 1,152,000 bytes.
    std::memcpy(out.pixels.data(), text.argb.data(), out.pixels.size());
}

void TakeSnapshot(std::int64_t retrace, bool withRaw, FrameSnapshot& out) {
    thread_local DisplayImage shown;  // kept: a capture takes thousands of frames
    if (Video.mode != VideoGraphics) RenderDisplay(retrace, shown);
    TakeSnapshot(retrace, withRaw, shown, out);
}
