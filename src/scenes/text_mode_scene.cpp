// RunTextModeScene: four captions, then 500 particle frames in 80x50 text.
#include "platform/frame.h"
#include "scenes/scenes.h"
#include "text/text.h"

const std::string_view TextSceneCaptions[4] = {
    "faithful textmode reproduction",
    "of nature's wonders through a",
    "unique real-time cognitive",
    "database-building algorithm",
};

namespace {
ParticleField field;
}  // namespace

void RunTextModeScene() {
    ClearFrame();
    ShowFrame(GraphicsScreen);
    for (int i = 0; i < 4; ++i) {
        WriteCentred(static_cast<std::int16_t>(4 + 2 * i), TextSceneCaptions[i]);
        WaitRetraces(80);
    }
    WaitRetraces(140);

    SetTextMode50();
    SetCursorShape(20, 0);  // start below the 8-line cell: no cursor
    InitParticleField(field);
    for (std::uint16_t frame = 0; frame < 500; ++frame) StepParticleField(field);

    SetVideoMode(VideoGraphics);
}
