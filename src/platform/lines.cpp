// DrawLine, straight into the screen; DrawSpan is inline in frame.h.
#include "platform/frame.h"

void DrawLine(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t colour) {
    // Midpoint line in signed 16 bits; traced from the first point, so the
    // pixels between the ends can differ when the ends are swapped.
    std::int16_t stepX = 1, stepY = 1;
    std::int16_t dy = static_cast<std::int16_t>(y2 - y1);
    if (dy < 0) {
        stepY = -1;
        dy = static_cast<std::int16_t>(-dy);
    }
    std::int16_t dx = static_cast<std::int16_t>(x2 - x1);
    if (dx < 0) {
        stepX = -1;
        dx = static_cast<std::int16_t>(-dx);
    }
    const bool xMajor = dx >= dy;  // a 45-degree line counts as x-major
    const std::int16_t major = xMajor ? dx : dy;
    const std::int16_t minor = xMajor ? dy : dx;
    const std::int16_t straightX = xMajor ? stepX : 0;
    const std::int16_t straightY = xMajor ? 0 : stepY;
    std::int16_t err = static_cast<std::int16_t>(2 * minor - major);
    std::int16_t x = x1, y = y1;
    for (int n = 0; n <= major; ++n) {
        GraphicsScreen[RowOffsets[y] + x] = colour;
        if (err < 0) {
            x = static_cast<std::int16_t>(x + straightX);
            y = static_cast<std::int16_t>(y + straightY);
            err = static_cast<std::int16_t>(err + 2 * minor);
        } else {
            x = static_cast<std::int16_t>(x + stepX);
            y = static_cast<std::int16_t>(y + stepY);
            err = static_cast<std::int16_t>(err + 2 * (minor - major));
        }
    }
}
