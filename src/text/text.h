// The 8x12 two-colour caption font and the writer that centres captions on
// a 40x16 grid of cells, drawn straight into GraphicsScreen.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

constexpr int GlyphSlots = 79;
constexpr int GlyphBytes = 96;  // 12 rows of 8 palette indices
extern const std::array<std::uint8_t, GlyphSlots * GlyphBytes> GlyphTable;

int GlyphSlot(std::uint8_t ch);
void DrawGlyph(std::int16_t column, std::int16_t row, std::uint8_t ch);
void WriteText(std::int16_t column, std::int16_t row, std::string_view text);
void WriteCentred(std::int16_t row, std::string_view text);
