// Screen memory to pixels, for every host and the capture.
#include "monitor/display.h"

#include <algorithm>
#include <cstring>

#include "platform/pc.h"
#include "platform/text_font.h"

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

// Where a row of pixels changed from was to now: runs of changed groups of
// eight, trimmed to the first and last changed pixel. A whole unchanged group
// parts two stretches; a shorter gap costs less to draw again than a stretch
// of its own. (RecolourChangedBytes lists screen bytes the same way.)
void AddChanges(const std::uint32_t* now, const std::uint32_t* was, int count, DisplayImage& out) {
    using Pixel = std::uint32_t;
    constexpr int Group = 8;
    const auto same = [&](int x) {
        const int n = std::min(Group, count - x);
        return n == Group ? std::memcmp(now + x, was + x, Group * sizeof(Pixel)) == 0
                          : std::memcmp(now + x, was + x, static_cast<std::size_t>(n) * sizeof(Pixel)) == 0;
    };
    for (int x = 0; x < count; x += Group) {
        if (same(x)) continue;
        int end = std::min(count, x + Group);
        while (end < count && !same(end)) end = std::min(count, end + Group);
        int start = x;
        const int next = end;
        while (now[start] == was[start]) ++start;  // the first group and the last differ somewhere
        while (now[end - 1] == was[end - 1]) --end;
        out.changes.emplace_back(static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end));
        x = next;  // a group that matches, or the end
    }
}

// A row of screen bytes against the bytes it was drawn from, eight at a
// time: only the pixels of changed bytes are looked up again (the head
// scene's dissolve changes one in six), and the changes are listed as
// AddChanges lists them.
void RecolourChangedBytes(const std::uint8_t* row, const std::uint8_t* kept, const std::uint32_t* lut,
                          std::uint32_t* px, DisplayImage& out) {
    static_assert(ScreenWidth % 8 == 0);
    constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7Full;
    int start = -1, end = 0;  // the stretch being gathered, none while start < 0
    for (int x = 0; x < ScreenWidth; x += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, row + x, 8);
        std::memcpy(&b, kept + x, 8);
        const std::uint64_t d = a ^ b;
        if (!d) {
            if (start >= 0)
                out.changes.emplace_back(static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end));
            start = -1;
            continue;
        }
        // The top bit of each byte that differs.
        for (std::uint64_t m = (((d & Low7) + Low7) | d) & ~Low7; m; m &= m - 1) {
            const int i = x + __builtin_ctzll(m) / 8;
            px[i] = lut[row[i]];
            if (start < 0) start = i;
            end = i + 1;
        }
    }
    if (start >= 0) out.changes.emplace_back(static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end));
}

void RenderGraphics(DisplayImage& out) {
    std::uint32_t lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = 0xFF000000u | std::uint32_t(Dac6To8(Video.dac[i * 3])) << 16 |
                 std::uint32_t(Dac6To8(Video.dac[i * 3 + 1])) << 8 | Dac6To8(Video.dac[i * 3 + 2]);
    // Most frames change a few rows, a fade the colours of a few.
    constexpr int ShownWords = 9;
    // A picture of another size or without what it was drawn from: every pixel is new.
    const bool whole = out.width != ScreenWidth || out.height != ScreenHeight || out.drawnColours.size() != 256 ||
                       out.drawnBytes.size() != std::size_t(ScreenBytes) ||
                       out.rowColourSets.size() != std::size_t(ScreenHeight * ShownWords) ||
                       out.argb.size() != std::size_t(ScreenBytes);
    std::uint32_t newColours[8] = {};
    bool coloursChanged = false;
    for (int i = 0; i < 256 && !whole; ++i)
        if (out.drawnColours[static_cast<std::size_t>(i)] != lut[i]) {
            newColours[i >> 5] |= 1u << (i & 31);
            coloursChanged = true;
        }
    out.width = ScreenWidth;
    out.height = ScreenHeight;
    out.argb.resize(ScreenBytes);
    if (whole) {
        out.drawnBytes.assign(ScreenBytes, 0);
        out.rowColourSets.assign(ScreenHeight * ShownWords, 0);
    }
    out.drawnColours.assign(lut, lut + 256);
    BeginChanges(out);
    std::uint8_t* drawn = out.drawnBytes.data();
    std::uint32_t* shownColours = out.rowColourSets.data();
    for (int y = 0; y < ScreenHeight; ++y) {
        const std::uint8_t* row = GraphicsScreen + y * ScreenWidth;
        std::uint8_t* kept = drawn + y * ScreenWidth;
        std::uint32_t* px = &out.argb[static_cast<std::size_t>(y) * ScreenWidth];
        std::uint32_t* shown = shownColours + y * ShownWords;
        if (whole) {
            std::memcpy(kept, row, ScreenWidth);
            for (int x = 0; x < ScreenWidth; ++x) px[x] = lut[row[x]];
            ChangedWholeRow(out);
            continue;
        }
        // New colours change only the rows that show them: a fade's caption,
        // not the black around it.
        bool recoloured = false;
        if (coloursChanged) {
            if (!shown[8]) {
                std::fill_n(shown, 8, 0u);
                for (int x = 0; x < ScreenWidth; ++x) shown[kept[x] >> 5] |= 1u << (kept[x] & 31);
                shown[8] = 1;
            }
            for (int i = 0; i < 8; ++i) recoloured |= (shown[i] & newColours[i]) != 0;
        }
        if (recoloured) {
            std::uint32_t now[ScreenWidth];
            for (int x = 0; x < ScreenWidth; ++x) now[x] = lut[row[x]];
            AddChanges(now, px, ScreenWidth, out);
            std::memcpy(px, now, sizeof now);
        } else if (std::memcmp(row, kept, ScreenWidth) != 0) {
            // The same colours: the changed bytes are the changed pixels.
            RecolourChangedBytes(row, kept, lut, px, out);
        }
        if (std::memcmp(row, kept, ScreenWidth) != 0) {
            std::memcpy(kept, row, ScreenWidth);
            shown[8] = 0;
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
                         out.drawnCells.size() != static_cast<std::size_t>(rows * TextColumns);
    out.width = TextPixelWidth;
    out.height = TextPixelHeight;
    out.argb.resize(TextPixelWidth * TextPixelHeight);
    if (resized) out.drawnCells.assign(static_cast<std::size_t>(rows * TextColumns), 0);
    BeginChanges(out);
    for (int row = 0; row < rows; ++row) {
        // The runs of redrawn cells in this row; gaps of up to three cells are
        // drawn with them, as a window spends more on a stretch of its own.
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
            std::uint32_t& drawn = out.drawnCells[static_cast<std::size_t>(row * TextColumns + col)];
            if (!resized && drawn == key) continue;
            drawn = key;
            if (col > runEnd + 4) {
                if (runEnd >= 0)
                    run[runs++] = {static_cast<std::uint16_t>(runStart * 9),
                                   static_cast<std::uint16_t>(runEnd * 9 + 9)};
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
        if (runEnd >= 0)
            run[runs++] = {static_cast<std::uint16_t>(runStart * 9), static_cast<std::uint16_t>(runEnd * 9 + 9)};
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
