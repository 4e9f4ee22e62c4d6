// Which of SDL's drivers the window host accepts. SDL-free, for tests.
#pragma once

#include <string_view>

// False for the video drivers that show nothing (offscreen, dummy), to which
// SDL falls back on its own when no display answers.
bool VideoDriverShows(std::string_view driver);
// Whether SDL_VIDEODRIVER (a name, or a comma-separated list of them; may be
// null) names this driver: then the user chose it on purpose.
bool VideoDriverAskedFor(std::string_view driver, const char* variable);
// Whether a GPU may answer a GL renderer: on Linux, only with a DRM device
// (a card or render node under devices/dri) or an NVIDIA one. Without one
// Mesa can only rasterise in software, and loading it to find that out costs
// a tenth of a second of CPU. Elsewhere, always.
bool GpuMayBePresent(const char* devices = "/dev");
