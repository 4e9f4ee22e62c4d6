// Window and picture geometry: where the emulated screen goes in the window.
// A VGA monitor stretched both 320x200 and 720x400 over the same 4:3 tube,
// so each mode's pixels are non-square and the picture is always 4:3.
#pragma once

struct PixelSize {
    int w = 0, h = 0;
    bool operator==(const PixelSize&) const = default;
};

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelRect&) const = default;
};

// The largest 4:3 rectangle centred in the output; the rest is letterbox.
PixelRect FitFourThree(PixelSize output);

// The window's first size: the largest whole multiple of 320x240 that fits
// in 80% of the desktop, and never less than 320x240.
PixelSize DefaultWindowSize(PixelSize desktop);

// Whole factors by which to enlarge the source, nearest-neighbour, before the
// GPU filters it down to the picture: the smallest that cover the picture on
// each axis, so every source pixel keeps hard edges and the same size as its
// neighbours. maxTexture (0 for no limit) caps the enlarged size.
PixelSize PrescaleFactors(PixelSize source, PixelSize picture, PixelSize maxTexture);
