// One retrace of the machine as files: the raw state (mode, DAC, screen
// memory) as the program left it, beside the PNG the shared writer makes.
#include <cstdio>
#include <cstring>
#include <vector>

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

void EnlargeFrame(const FrameSnapshot& frame, int width, int height, FrameSnapshot& out) {
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(frame.width) * frame.height);
    if (frame.palettised) {
        for (std::size_t k = 0; k < argb.size(); ++k) {
            const std::uint8_t* c = &frame.dac[frame.pixels[k] * 3];
            argb[k] = 0xFF000000u | std::uint32_t(Dac6To8(c[0])) << 16 | std::uint32_t(Dac6To8(c[1])) << 8 | Dac6To8(c[2]);
        }
    } else {
        std::memcpy(argb.data(), frame.pixels.data(), argb.size() * 4);
    }
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    SharpScaler(frame.width, frame.height, width, height).Scale(argb.data(), rgb.data());
    out.retrace = frame.retrace;
    out.palettised = false;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t k = 0; k < rgb.size() / 3; ++k) {
        const std::uint32_t p = 0xFF000000u | std::uint32_t(rgb[k * 3]) << 16 | std::uint32_t(rgb[k * 3 + 1]) << 8 | rgb[k * 3 + 2];
        std::memcpy(&out.pixels[k * 4], &p, 4);
    }
}
