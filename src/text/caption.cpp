// DrawGlyph, WriteText, WriteCentred.
#include <cstring>

#include "platform/pc.h"
#include "text/text.h"

int GlyphSlot(std::uint8_t ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 65;
    if (ch >= 'a' && ch <= 'z') return ch - 71;  // small capitals
    if (ch >= '1' && ch <= '9') return ch + 13;
    switch (ch) {
    case '!':
        return 52;
    case '.':
    case ',':
        return 53;
    case '?':
        return 54;
    case '@':
        return 55;
    case ':':
        return 56;
    case '\'':
        return 57;
    case '-':
        return 58;
    case '=':
        return 59;
    case '0':
        return 71;  // after the nine, not before the one
    case 133:
        return 72;  // the accented letters of code page 437
    case 131:
        return 73;
    case 130:
        return 74;
    case 136:
        return 75;
    case 138:
        return 76;
    case 151:
        return 77;
    default:
        return 78;  // blank
    }
}

void DrawGlyph(std::int16_t column, std::int16_t row, std::uint8_t ch) {
    // Opaque: all 96 bytes are written, so a glyph always covers its cell.
    const std::uint8_t* glyph = GlyphTable.data() + GlyphSlot(ch) * GlyphBytes;
    std::uint8_t* dest = GraphicsScreen + row * 3840 + column * 8;
    for (int line = 0; line < 12; ++line) {
        std::memcpy(dest, glyph + line * 8, 8);
        dest += 320;
    }
}

void WriteText(std::int16_t column, std::int16_t row, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        DrawGlyph(static_cast<std::int16_t>(column + i), row, static_cast<std::uint8_t>(text[i]));
}

void WriteCentred(std::int16_t row, std::string_view text) {
    // Odd lengths sit half a cell right of the middle.
    WriteText(static_cast<std::int16_t>(20 - static_cast<int>(text.size()) / 2), row, text);
}
