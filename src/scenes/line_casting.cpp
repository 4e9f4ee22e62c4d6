// RunLineCastingScene: colour-cycling rings and random lines from the centre.
#include <atomic>

#include "music/music.h"
#include "platform/frame.h"
#include "scenes/scenes.h"
#include "text/text.h"
#include "trig/trig.h"

const std::string_view LineCastingCaption = "advanced line-casting technology";

void RunLineCastingScene() {
    ClearFrame();
    ShowFrame(GraphicsScreen);
    std::uint16_t frame = 0;

    // The head scene ends on row 64: start when the tune wraps to its first half.
    while (musicRow.load() >= 32) IdleWait();

    for (;;) {
        // Outer rings last, so a pixel two rings share keeps the outer colour.
        // j = 720 closes the ring on the j = 0 pixel. i * a single is exact in a double.
        for (int i = 1; i <= 15; ++i) {
            const std::uint8_t colour = static_cast<std::uint8_t>(frame + i);
            for (int j = 0; j <= 720; ++j) {
                const int x = 160 + RoundReal(i * double(CosTable[j]));
                const int y = 100 + RoundReal(i * double(SinTable[j]));
                GraphicsScreen[y * ScreenWidth + x] = colour;
            }
        }
        WaitRetrace();
        ++frame;

        // Three draws in this order; the colour stops short of 255.
        const std::int16_t endX = static_cast<std::int16_t>(Random(320));
        const std::int16_t endY = static_cast<std::int16_t>(Random(200));
        const std::uint8_t colour = static_cast<std::uint8_t>(Random(255));
        DrawLine(160, 100, endX, endY, colour);
        WriteCentred(0, LineCastingCaption);  // whole cells: covers the lines under it

        if (musicRow.load() > 32) return;
    }
}
