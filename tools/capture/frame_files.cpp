// One retrace of the machine as files: the raw state (mode, DAC, screen
// memory) as the program left it, beside the PNG the shared writer makes.
#include <cstdio>
#include <cstring>
#include <vector>

#include "capture.h"
#include "monitor/sharp_bilinear.h"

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
    DisplayImage shown;
    shown.width = frame.width;
    shown.height = frame.height;
    shown.argb.resize(static_cast<std::size_t>(frame.width) * frame.height);
    if (frame.palettised) {
        for (std::size_t k = 0; k < shown.argb.size(); ++k) {
            const std::uint8_t* c = &frame.dac[frame.pixels[k] * 3];
            shown.argb[k] =
                0xFF000000u | std::uint32_t(Dac6To8(c[0])) << 16 | std::uint32_t(Dac6To8(c[1])) << 8 | Dac6To8(c[2]);
        }
    } else {
        std::memcpy(shown.argb.data(), frame.pixels.data(), shown.argb.size() * 4);
    }
    out.retrace = frame.retrace;
    out.palettised = false;
    out.width = width;
    out.height = height;
    // The window's scaler, so that a file and the window show the picture alike.
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(width) * height);
    SharpBilinearScaler scaler;
    std::vector<RowBand> written;
    scaler.Scale(shown, PixelSize{width, height}, argb.data(), width, true, written);
    out.pixels.resize(argb.size() * 4);
    std::memcpy(out.pixels.data(), argb.data(), out.pixels.size());
}
