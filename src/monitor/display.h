// The emulated screen as a monitor shows it: what every host puts on a
// window or a page, and the capture in a PNG or a video. Reads Video, GraphicsScreen and TextScreen.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

constexpr int TextPixelWidth = 720;   // 80 cells of 9 dots
constexpr int TextPixelHeight = 400;  // 25 x 16 or 50 x 8 lines
constexpr int BlinkFrames = 16;       // blinking characters: 16 frames shown, 16 hidden
constexpr int CursorBlinkFrames = 8;  // the cursor: 8 frames shown, 8 hidden

struct DisplayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;  // 0xAARRGGBB, row-major
    // What the picture was last drawn from, so that what did not change is
    // not drawn again. Leave argb as RenderDisplay left it, or clear these.
    // In the text modes, each cell's key: character, attribute, blink, cursor.
    std::vector<std::uint32_t> drawnCells;
    // In mode 0x13, the 256 colours as pixels, the screen bytes each row was
    // drawn from, and per row the colours it shows (8 words of one bit per
    // colour, then 1 when known).
    std::vector<std::uint32_t> drawnColours;
    std::vector<std::uint8_t> drawnBytes;
    std::vector<std::uint32_t> rowColourSets;
    // The pixels that the last RenderDisplay changed, so that a window need
    // not compare whole pictures: row y's are changes[changedRows[y]] ..
    // changes[changedRows[y + 1] - 1], each the columns first .. second - 1,
    // in order and apart. Whoever draws from them must draw after every call.
    std::vector<std::uint32_t> changedRows;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> changes;
};

// 6-bit DAC value to 8 bits, rounded: 63 becomes 255.
constexpr std::uint8_t Dac6To8(std::uint8_t v) { return static_cast<std::uint8_t>((v * 255 + 31) / 63); }

// The machine's screen as shown at the given retrace (the retrace number sets
// the blink phase): 320x200 in mode 0x13, 720x400 in the text modes.
void RenderDisplay(std::int64_t retrace, DisplayImage& out);
