// Placeholder character sets (blank) until the drawn ones land.
#include "host/text_font.h"

const std::uint8_t TextFont8x8[256][8] = {};
const std::uint8_t TextFont8x16[256][16] = {};
