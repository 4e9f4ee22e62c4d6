// RunAnnouncementScene: the date, the announcement and the coming demo's name.
#include "platform/frame.h"
#include "scenes/scenes.h"
#include "text/text.h"

const std::string_view AnnouncementLines[4] = {
    "on the 31st of may 1996",
    "a tremendous shockwave of pure",
    "coding energy will redefine the",
    "very basis of modern society",
};

const std::string_view unleashLine = "TMT will unleash a demo called";

const std::string_view DemoNames[7] = {
    "SOGGITY", "MURKOSITY", "GRUMPITY", "KLUTZITY", "WOBBLITY", "DANKITY", "NEBULOCRASSITY",
};

void RunAnnouncementScene() {
    ClearFrame();
    ShowFrame(GraphicsScreen);
    for (int i = 0; i < 4; ++i) {
        WriteCentred(static_cast<std::int16_t>(2 * i + 1), AnnouncementLines[i]);
        WaitRetraces(80);
    }
    WaitRetraces(80);
    WriteCentred(11, unleashLine);
    WaitRetraces(100);

    // The one reseed of the run: until here every draw followed the fixed
    // sequence from state 0; the name depends on when the demo is watched.
    randSeed = SeedFromTime(GetTimeOfDay());
    WriteCentred(13, DemoNames[Random(7)]);
    WaitRetraces(240);
}
