// RunHeadScene: the model turning about three axes under the music's captions.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "head/head.h"
#include "music/music.h"
#include "platform/frame.h"
#include "platform/pc.h"
#include "text/text.h"

MeshStore Mesh;
const char* headModelPath = nullptr;

const std::string_view HeadCaptions[4] = {
    "SYNCHRONIZED PC SPEAKER MUSIC",
    "POSTMODERNIST COLOR PALETTE",
    "MIND-BLOWING VECTORS",
    "THE QUINTESSENCE OF DESIGN",
};

namespace {

constexpr std::int16_t CaptionRow = 15;
constexpr std::uint8_t LastRow = 64;

// Only a regular file counts: a directory named head.rwx would read as empty.
std::FILE* OpenFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    return std::fopen(path.c_str(), "rb");
}

// The program sets the path; left unset, the model is the current directory's.
std::FILE* OpenModel(const char* path) { return OpenFile(path != nullptr ? path : "head.rwx"); }

}  // namespace

void AdvanceAngles(HeadAngles& a) {
    // Reduce, then add: a frame uses 3..720, never 0, for the turning angles.
    a.light = static_cast<std::uint16_t>((a.light + 1) % 720);
    a.z = static_cast<std::uint16_t>(a.z % 720 + 3);
    a.y = static_cast<std::uint16_t>(a.y % 720 + 2);
    a.x = static_cast<std::uint16_t>(a.x % 720 + 5);
}

std::string_view HeadCaption(std::uint8_t row) { return HeadCaptions[std::clamp((row - 1) / 16, 0, 3)]; }

bool LoadHeadModel(const char* path) {
    std::FILE* file = OpenModel(path);
    ReadModel(file);
    if (file != nullptr) std::fclose(file);
    ComputeFaceNormals();
    return file != nullptr;
}

void RunHeadScene() {
    // Loaded while the last intro caption is still showing; the music's clock has not started.
    // A missing model was reported by the program at start; the scene runs on without one.
    LoadHeadModel(headModelPath);
    HeadAngles angles = StartAngles;
    musicOn.store(1);
    for (;;) {
        AdvanceAngles(angles);
        DrawHeadFrameFast(angles);
        // Paced to the display: an unpaced frame would take microseconds today.
        WaitRetrace();
        DissolveFrame(GraphicsScreen);
        WriteCentred(CaptionRow, HeadCaption(musicRow.load()));
        if (musicRow.load() == LastRow) return;
    }
}
