#include "monitor/screen_snapshot.h"

#include <array>
#include <cstring>

#include "monitor/display.h"

bool ScreenSnapshot::Take(std::int64_t retrace) {
    const bool text = Video.mode != VideoGraphics;
    const std::uint8_t* memory = text ? TextScreen : GraphicsScreen;
    const auto bytes = static_cast<std::size_t>(ScreenMemoryBytes(Video.mode));
    // Text blinks on its own, the cursor twice as fast as the characters, so
    // both phases are part of the picture.
    static_assert(BlinkFrames == 2 * CursorBlinkFrames);
    const std::uint8_t blinkPhase = text ? static_cast<std::uint8_t>((retrace / CursorBlinkFrames) % 4) : 0;
    // Only the text modes show the cursor.
    const std::array<std::uint8_t, 4> cursor =
        text ? std::array<std::uint8_t, 4>{Video.cursorStart, Video.cursorEnd, Video.cursorColumn, Video.cursorRow}
             : std::array<std::uint8_t, 4>{};
    const bool same = valid_ && mode_ == Video.mode && blinkPhase_ == blinkPhase && dac_ == Video.dac &&
                      cursor_ == cursor && std::memcmp(memory_, memory, bytes) == 0;
    if (same) return false;
    valid_ = true;
    mode_ = Video.mode;
    blinkPhase_ = blinkPhase;
    dac_ = Video.dac;
    cursor_ = cursor;
    std::memcpy(memory_, memory, bytes);
    return true;
}
