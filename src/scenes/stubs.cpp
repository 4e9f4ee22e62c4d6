// Stand-ins until the real scenes land.
#include "scenes/scenes.h"

// Defines the scenes' random generator and its reset, beside scene entry points that return at
// once and draw nothing.
std::uint32_t randSeed = 0;

std::uint16_t Random(std::uint16_t n) {
    randSeed = randSeed * 134775813u + 1u;
    return static_cast<std::uint16_t>((std::uint64_t(randSeed) * n) >> 32);
}

void RunLineCastingScene() {}
void RunTextModeScene() {}
void RunAnnouncementScene() {}
void ResetSceneState() { randSeed = 0; }
