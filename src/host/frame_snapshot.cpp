/*
 * Copies the emulated screen into a FrameSnapshot: a graphics picture stays palette indices with
 * its DAC values, a text picture is rendered to RGB, and the raw screen memory can be appended for
 * either.
 */
#include "host/frame_snapshot.h"

#include "host/display.h"

int ScreenMemoryBytes(std::uint8_t mode) {
    switch (mode) {
        case VideoGraphics: return ScreenBytes;
        // Two bytes a cell, the character and its attribute.
        case VideoText50: return TextColumns * 50 * 2;
        default: return TextColumns * 25 * 2;
    }
}

void TakeSnapshot(std::int64_t retrace, bool withRaw, FrameSnapshot& out) {
    out.retrace = retrace;
    out.palettised = Video.mode == VideoGraphics;
    if (out.palettised) {
        out.width = ScreenWidth;
        out.height = ScreenHeight;
        out.dac = Video.dac;
        out.pixels.assign(GraphicsScreen, GraphicsScreen + ScreenBytes);
    } else {
        // RenderDisplay redraws only cells whose keys changed, so the pixels left here from the
        // previous call are part of the next picture.
        thread_local DisplayImage shown;  // kept: a capture takes thousands of frames
        RenderDisplay(retrace, shown);
        out.width = shown.width;
        out.height = shown.height;
        out.pixels.resize(shown.argb.size() * 3);
        for (std::size_t k = 0; k < shown.argb.size(); ++k) {
            // The top byte, alpha, is dropped: 0xFFAA5500 is stored as AA 55 00.
            out.pixels[k * 3] = static_cast<std::uint8_t>(shown.argb[k] >> 16);
            out.pixels[k * 3 + 1] = static_cast<std::uint8_t>(shown.argb[k] >> 8);
            out.pixels[k * 3 + 2] = static_cast<std::uint8_t>(shown.argb[k]);
        }
    }
    // Cleared even without withRaw, so a reused snapshot keeps no earlier frame's bytes.
    out.raw.clear();
    if (withRaw) {
        const std::uint8_t* memory = Video.mode == VideoGraphics ? GraphicsScreen : TextScreen;
        // The mode byte comes first, as the length of the screen memory after the palette depends
        // on it.
        out.raw.push_back(Video.mode);
        out.raw.insert(out.raw.end(), Video.dac.begin(), Video.dac.end());
        out.raw.insert(out.raw.end(), memory, memory + ScreenMemoryBytes(Video.mode));
    }
}
