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

void BeginChanges(DisplayImage& out) {
    out.changes.clear();
    out.changedRows.assign(1, 0);
}

void EndRowOfChanges(DisplayImage& out) { out.changedRows.push_back(static_cast<std::uint32_t>(out.changes.size())); }

void ChangedWholeRow(DisplayImage& out) {
    out.changes.emplace_back(0, static_cast<std::uint16_t>(out.width));
    EndRowOfChanges(out);
}

// Where a row of pixels (or of the bytes they come from) changed from was to
// now, as stretches apart by at least MinGap equal pixels: a short gap costs
// less to draw again than a stretch of its own. Eight are compared at a time.
template <class Pixel>
void AddChanges(const Pixel* now, const Pixel* was, int count, DisplayImage& out) {
    constexpr int MinGap = 8;
    int x = 0;
    while (x < count) {
        while (x + 8 <= count && std::memcmp(now + x, was + x, 8 * sizeof(Pixel)) == 0) x += 8;
        while (x < count && now[x] == was[x]) ++x;
        if (x == count) break;
        const int start = x;
        int end = x + 1, equal = 0;
        for (++x; x < count && equal < MinGap; ++x)
            if (now[x] != was[x])
                end = x + 1, equal = 0;
            else
                ++equal;
        out.changes.emplace_back(static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end));
        x = end;
    }
}

void RenderGraphics(DisplayImage& out) {
    std::uint32_t lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = 0xFF000000u | std::uint32_t(Dac6To8(Video.dac[i * 3])) << 16 |
                 std::uint32_t(Dac6To8(Video.dac[i * 3 + 1])) << 8 | Dac6To8(Video.dac[i * 3 + 2]);
    // The keys of a graphics picture: the colours, then the screen bytes each
    // row was drawn from. Most frames change a few rows, a fade every row.
    constexpr std::size_t KeyWords = 256 + ScreenBytes / 4;
    // A picture of another size or without its keys: every pixel is new.
    const bool whole = out.width != ScreenWidth || out.height != ScreenHeight || out.cellKeys.size() != KeyWords ||
                       out.argb.size() != std::size_t(ScreenBytes);
    // New colours: which of them changed, as a fade's caption changes and not the black around it.
    bool newColour[256] = {};
    bool coloursChanged = false;
    for (int i = 0; i < 256 && !whole; ++i) {
        newColour[i] = out.cellKeys[static_cast<std::size_t>(i)] != lut[i];
        coloursChanged |= newColour[i];
    }
    out.width = ScreenWidth;
    out.height = ScreenHeight;
    out.argb.resize(ScreenBytes);
    out.cellKeys.resize(KeyWords);
    std::memcpy(out.cellKeys.data(), lut, sizeof lut);
    BeginChanges(out);
    auto* drawn = reinterpret_cast<std::uint8_t*>(out.cellKeys.data() + 256);
    for (int y = 0; y < ScreenHeight; ++y) {
        const std::uint8_t* row = GraphicsScreen + y * ScreenWidth;
        std::uint8_t* kept = drawn + y * ScreenWidth;
        std::uint32_t* px = &out.argb[static_cast<std::size_t>(y) * ScreenWidth];
        if (whole) {
            std::memcpy(kept, row, ScreenWidth);
            for (int x = 0; x < ScreenWidth; ++x) px[x] = lut[row[x]];
            ChangedWholeRow(out);
            continue;
        }
        bool recoloured = false;
        if (coloursChanged)
            for (int x = 0; x < ScreenWidth; ++x) recoloured |= newColour[kept[x]];
        if (recoloured) {
            std::memcpy(kept, row, ScreenWidth);
            std::uint32_t now[ScreenWidth];
            for (int x = 0; x < ScreenWidth; ++x) now[x] = lut[row[x]];
            AddChanges(now, px, ScreenWidth, out);
            std::memcpy(px, now, sizeof now);
        } else if (std::memcmp(row, kept, ScreenWidth) != 0) {
            // The same colours: the changed bytes are the changed pixels.
            const std::size_t first = out.changes.size();
            AddChanges(row, kept, ScreenWidth, out);
            for (std::size_t i = first; i < out.changes.size(); ++i)
                for (int x = out.changes[i].first; x < out.changes[i].second; ++x) px[x] = lut[row[x]];
            std::memcpy(kept, row, ScreenWidth);
        }
        EndRowOfChanges(out);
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
    BeginChanges(out);
    for (int row = 0; row < rows; ++row) {
        // The runs of redrawn cells in this row; a gap of one cell is drawn
        // with them, as a stretch of its own costs more.
        int runs = 0, runStart = 0, runEnd = -3;
        std::pair<std::uint16_t, std::uint16_t> run[TextColumns];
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
            if (col > runEnd + 2) {
                if (runEnd >= 0) run[runs++] = {static_cast<std::uint16_t>(runStart * 9), static_cast<std::uint16_t>(runEnd * 9 + 9)};
                runStart = col;
            }
            runEnd = col;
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
        if (runEnd >= 0) run[runs++] = {static_cast<std::uint16_t>(runStart * 9), static_cast<std::uint16_t>(runEnd * 9 + 9)};
        for (int line = 0; line < cellHeight; ++line) {
            out.changes.insert(out.changes.end(), run, run + runs);
            EndRowOfChanges(out);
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
