/*
 * Turns the state of the on-screen display into a flat list of coloured rectangles and draws
 * nothing itself. PaintOverlay empties the caller's list, takes one whole-number scale from the
 * picture's height for text and margins, then adds the bar, the texts and the pause mark.
 * PaintText appends to that same list. Order in the list is depth, so a backdrop goes in before
 * what stands on it.
 */
#include "host/sdl/overlay_paint.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/text_font.h"

namespace {

constexpr std::uint32_t Backdrop = 0x000000, Text = 0xE0E0E0, Track = 0x505050, Played = 0xD0D0D0, Mark = 0xFFFF55,
                        Knob = 0xFFFFFF;

// A line of text with a dark box behind it, its top left at x, y.
void PaintText(std::string_view text, int x, int y, int scale, std::vector<PaintRect>& out) {
    const int pad = 2 * scale;
    out.push_back(
        {x - pad, y - pad, static_cast<int>(text.size()) * 8 * scale + 2 * pad, 16 * scale + 2 * pad, Backdrop, true});
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast keeps characters above 127 from becoming negative indexes where char is signed.
        const auto& glyph = TextFont8x16[static_cast<unsigned char>(text[i])];
        const int left = x + static_cast<int>(i) * 8 * scale;
        for (int row = 0; row < 16; ++row) {
            // Each run of dots on the line is one rectangle.
            for (int dot = 0; dot < 8;) {
                if ((glyph[row] & (0x80 >> dot)) == 0) {
                    ++dot;
                    continue;
                }
                // Bit 0x80 is the leftmost dot. A row of 0x3C at scale 2 gives one rectangle 8
                // wide, starting at left + 4.
                const int first = dot;
                while (dot < 8 && (glyph[row] & (0x80 >> dot)) != 0) ++dot;
                out.push_back({left + first * scale, y + row * scale, (dot - first) * scale, scale, Text});
            }
        }
    }
}

}  // namespace

void PaintOverlay(const Overlay& overlay, PixelRect picture, std::vector<PaintRect>& out) {
    out.clear();
    if (picture.w <= 0 || picture.h <= 0) return;
    // Whole division: a picture 480 high gives 1, one 1080 high gives 3. Below 340 the floor of 1
    // keeps the text from vanishing.
    const int scale = std::max(1, picture.h / 340);
    const int margin = 8 * scale;
    const int barTop = picture.y + static_cast<int>(std::lround(picture.h * Overlay::BarTop));
    const int barH = picture.y + picture.h - barTop;
    const auto xAt = [&](float fraction) {
        return picture.x + static_cast<int>(std::lround(std::clamp(fraction, 0.0f, 1.0f) * picture.w));
    };
    if (overlay.bar) {
        // The whole width of the picture is the run, so a click's place is its fraction.
        out.push_back({picture.x, barTop, picture.w, barH, Backdrop, true});
        const int trackH = std::max(2, barH / 4);
        const int trackY = barTop + (barH - trackH) / 2;
        const int at = xAt(overlay.position);
        out.push_back({picture.x, trackY, picture.w, trackH, Track});
        out.push_back({picture.x, trackY, at - picture.x, trackH, Played});
        const int markW = std::max(2, scale), markH = std::max(4, barH * 3 / 5);
        for (const float mark : overlay.marks) {
            // Centred on its place but kept whole inside the picture: with x 0, width 640 and
            // marks 2 wide, a mark at 1.0 starts at 638, not 639.
            const int x = std::clamp(xAt(mark) - markW / 2, picture.x, picture.x + picture.w - markW);
            out.push_back({x, barTop + (barH - markH) / 2, markW, markH, Mark});
        }
        const int knobW = 2 * scale + 2, knobH = std::max(6, barH * 4 / 5);
        out.push_back({std::clamp(at - knobW / 2, picture.x, picture.x + picture.w - knobW),
                       barTop + (barH - knobH) / 2, knobW, knobH, Knob});
    }
    // The box reaches 2 * scale below the text, which leaves 2 * scale free above the bar.
    if (!overlay.status.empty())
        PaintText(overlay.status, picture.x + margin, barTop - 4 * scale - 16 * scale, scale, out);
    if (!overlay.message.empty()) PaintText(overlay.message, picture.x + margin, picture.y + margin, scale, out);
    if (overlay.pauseMark) {
        // Two upright bars in the top right corner.
        const int w = 4 * scale, h = 16 * scale, gap = 4 * scale, pad = 2 * scale;
        const int x = picture.x + picture.w - margin - 2 * w - gap, y = picture.y + margin;
        out.push_back({x - pad, y - pad, 2 * w + gap + 2 * pad, h + 2 * pad, Backdrop, true});
        out.push_back({x, y, w, h, Text});
        out.push_back({x + w + gap, y, w, h, Text});
    }
}
