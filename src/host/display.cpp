// Screen memory to pixels, for both hosts.
#include "host/display.h"

#include <cstring>

#include "host/text_font.h"
#include "platform/pc.h"

const std::uint32_t TextColours[16] = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
    0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
};

namespace {

void RenderGraphics(DisplayImage& out) {
    std::uint32_t lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = 0xFF000000u | std::uint32_t(Dac6To8(Video.dac[i * 3])) << 16 |
                 std::uint32_t(Dac6To8(Video.dac[i * 3 + 1])) << 8 | Dac6To8(Video.dac[i * 3 + 2]);
    // The keys of a graphics picture: the colours, then the screen bytes each
    // row was drawn from. Most frames change a few rows, a fade every row.
    constexpr std::size_t KeyWords = 256 + ScreenBytes / 4;
    const bool fresh = out.width != ScreenWidth || out.height != ScreenHeight || out.cellKeys.size() != KeyWords ||
                       out.argb.size() != std::size_t(ScreenBytes) ||
                       std::memcmp(out.cellKeys.data(), lut, sizeof lut) != 0;
    out.width = ScreenWidth;
    out.height = ScreenHeight;
    out.argb.resize(ScreenBytes);
    if (fresh) {
        out.cellKeys.resize(KeyWords);
        std::memcpy(out.cellKeys.data(), lut, sizeof lut);
    }
    auto* drawn = reinterpret_cast<std::uint8_t*>(out.cellKeys.data() + 256);
    for (int y = 0; y < ScreenHeight; ++y) {
        const std::uint8_t* row = GraphicsScreen + y * ScreenWidth;
        std::uint8_t* kept = drawn + y * ScreenWidth;
        if (!fresh && std::memcmp(row, kept, ScreenWidth) == 0) continue;
        std::memcpy(kept, row, ScreenWidth);
        std::uint32_t* px = &out.argb[static_cast<std::size_t>(y) * ScreenWidth];
        for (int x = 0; x < ScreenWidth; ++x) px[x] = lut[row[x]];
    }
}

void RenderText(std::int64_t retrace, DisplayImage& out) {
    const int rows = TextRows();
    const int cellHeight = TextPixelHeight / rows;
    const bool blinkOn = (retrace / BlinkFrames) % 2 == 0;
    // The cursor blinks twice as fast as the characters do.
    const bool cursorOn = (retrace / CursorBlinkFrames) % 2 == 0;
    const bool resized = out.width != TextPixelWidth || out.height != TextPixelHeight ||
                         out.cellKeys.size() != static_cast<std::size_t>(rows * TextColumns);
    out.width = TextPixelWidth;
    out.height = TextPixelHeight;
    out.argb.resize(TextPixelWidth * TextPixelHeight);
    if (resized) out.cellKeys.assign(static_cast<std::size_t>(rows * TextColumns), 0);
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < TextColumns; ++col) {
            const int cell = (row * TextColumns + col) * 2;
            const std::uint8_t ch = TextScreen[cell];
            const std::uint8_t attr = TextScreen[cell + 1];
            const std::uint32_t bg = TextColours[(attr >> 4) & 7];  // bit 7 blinks, it is no colour
            const std::uint32_t ink = TextColours[attr & 15];
            const bool hidden = (attr & 0x80) && !blinkOn;
            const std::uint8_t* glyph = cellHeight == 8 ? TextFont8x8[ch].data() : TextFont8x16[ch].data();
            const bool cursorHere = cursorOn && row == Video.cursorRow && col == Video.cursorColumn;
            // Bit 31 marks a drawn cell, so the zeroed keys of a fresh picture never match.
            const std::uint32_t key = 0x80000000u | ch | std::uint32_t(attr) << 8 | std::uint32_t(hidden) << 16 |
                                      (cursorHere ? 1u << 17 | std::uint32_t(Video.cursorStart & 31) << 18 |
                                                        std::uint32_t(Video.cursorEnd & 31) << 23
                                                  : 0u);
            std::uint32_t& drawn = out.cellKeys[static_cast<std::size_t>(row * TextColumns + col)];
            if (!resized && drawn == key) continue;
            drawn = key;
            // The ninth dot repeats the eighth only for the line-drawing characters.
            const bool lineGraphics = ch >= 0xC0 && ch <= 0xDF;
            for (int line = 0; line < cellHeight; ++line) {
                std::uint8_t bits = hidden ? 0 : glyph[line];
                // A start line past the end (or past the cell) draws no cursor at all.
                if (cursorHere && Video.cursorStart <= line && line <= Video.cursorEnd) bits = 0xFF;
                std::uint32_t* px = &out.argb[(row * cellHeight + line) * TextPixelWidth + col * 9];
                for (int dot = 0; dot < 8; ++dot) px[dot] = (bits & (0x80 >> dot)) ? ink : bg;
                px[8] = (lineGraphics && (bits & 1)) ? ink : bg;
            }
        }
}

}  // namespace

void RenderDisplay(std::int64_t retrace, DisplayImage& out) {
    if (Video.mode == VideoGraphics)
        RenderGraphics(out);
    else
        RenderText(retrace, out);
}
