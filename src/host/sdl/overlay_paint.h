// The on-screen display as filled rectangles over the picture, at the
// window's own resolution: the bar, the marks and the text from the text
// mode's 8x16 font enlarged by a whole factor, so it is sharp at any size.
// SDL-free: the renderer fills them on the GPU, the surface path on the CPU.
#pragma once

#include <cstdint>
#include <vector>

#include "host/controls.h"
#include "monitor/window_fit.h"

struct PaintRect {
    int x, y, w, h;
    std::uint32_t rgb;  // 0xRRGGBB
    bool box = false;   // a backdrop: the boxes cover every rect painted
};

// In drawing order, later over earlier; none for an empty overlay.
void PaintOverlay(const Overlay& overlay, PixelRect picture, std::vector<PaintRect>& out);
