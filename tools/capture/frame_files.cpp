// One retrace of the machine as files: the raw state (mode, DAC, screen
// memory) as the program left it, beside the PNG the shared writer makes.
#include <cstdio>

#include "capture.h"

std::string FrameFileName(std::int64_t retrace, std::string_view extension) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05lld.", static_cast<long long>(retrace));
    return std::string(name).append(extension);
}

void WriteFrameRaw(const std::filesystem::path& path, const FrameSnapshot& frame) {
    WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(frame.raw.data()), frame.raw.size()));
}

void WriteFrameRaw(const std::filesystem::path& path) {
    FrameSnapshot frame;
    TakeSnapshot(0, true, frame);
    WriteFrameRaw(path, frame);
}
