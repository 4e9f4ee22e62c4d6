// The other scenes: line casting, the text-mode particle field and scene,
// the announcement; and the program's one pseudo-random generator.
#pragma once

#include <cstdint>

extern std::uint32_t randSeed;
std::uint16_t Random(std::uint16_t n);

void RunLineCastingScene();
void RunTextModeScene();
void RunAnnouncementScene();

// Program-load values of the scenes' variables (the generator's state).
void ResetSceneState();
