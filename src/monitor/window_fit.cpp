// Picture placement in the window.
#include "monitor/window_fit.h"

#include <algorithm>

// Sizes the window, fits the 4:3 picture into it and finds the source's enlargement, all in
// integer arithmetic on plain values, with no state kept between calls.
PixelRect FitFourThree(PixelSize output) {
    if (output.w <= 0 || output.h <= 0) return {};
    PixelRect r;
    if (output.w * 3 >= output.h * 4) {
        r.h = output.h;
        r.w = std::min(output.w, (output.h * 8 + 3) / 6);  // 4/3 of the height, rounded
    } else {
        r.w = output.w;
        r.h = std::min(output.h, (output.w * 6 + 4) / 8);  // 3/4 of the width, rounded
    }
    r.x = (output.w - r.w) / 2;
    r.y = (output.h - r.h) / 2;
    return r;
}

PixelSize DefaultWindowSize(PixelSize desktop) {
    const int k = std::max(1, std::min(desktop.w * 4 / 5 / 320, desktop.h * 4 / 5 / 240));
    return {320 * k, 240 * k};
}

static int CoverFactor(int source, int picture, int maxTexture) {
    if (source <= 0) return 1;
    // Division rounded up: 320 source pixels under a 1440-pixel picture give 1759 / 320 = 5, not
    // 4.
    int k = std::max(1, (picture + source - 1) / source);
    // The outer max keeps the factor at 1 even when the source alone exceeds the limit.
    if (maxTexture > 0) k = std::max(1, std::min(k, maxTexture / source));
    return k;
}

PixelSize PrescaleFactors(PixelSize source, PixelSize picture, PixelSize maxTexture) {
    return {CoverFactor(source.w, picture.w, maxTexture.w), CoverFactor(source.h, picture.h, maxTexture.h)};
}
