// Palette fades, paced by the vertical retrace.
#include "platform/frame.h"

Palette savedPalette;
Palette workPalette;

void FadeOut(std::uint8_t step) {
    // Starts from what the DAC shows now, not from savedPalette.
    ReadPalette(workPalette);
    const int passes = 64 / step + 2;
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint8_t& c : workPalette) c = c >= step ? c - step : 0;
        WaitRetrace();
        WritePalette(workPalette);
    }
}

void FadeIn(std::uint8_t step) {
    // Always from black: the all-zero start itself is never written.
    workPalette.fill(0);
    const int passes = 64 / step + 2;
    for (int pass = 0; pass < passes; ++pass) {
        for (int j = 0; j < 768; ++j) {
            // Compared as ints, so c + step cannot wrap a byte.
            if (int(workPalette[j]) + step <= int(savedPalette[j]))
                workPalette[j] += step;
            else
                workPalette[j] = savedPalette[j];
        }
        WaitRetrace();
        WaitRetrace();
        WritePalette(workPalette);
    }
}
