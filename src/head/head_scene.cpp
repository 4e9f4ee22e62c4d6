// RunHeadScene: the model turning about three axes under the music's captions.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "driver/tables.h"
#include "head/convert.h"
#include "head/head.h"
#include "music/music.h"
#include "platform/frame.h"
#include "platform/pc.h"
#include "text/text.h"

MeshStore Mesh;
ScreenVertex ScreenVertices[MaxVertices];
const char* headModelPath = nullptr;

const std::string_view HeadCaptions[4] = {
    "SYNCHRONIZED PC SPEAKER MUSIC",
    "POSTMODERNIST COLOR PALETTE",
    "MIND-BLOWING VECTORS",
    "THE QUINTESSENCE OF DESIGN",
};

namespace {

// False for a vertex at or behind the viewer or projected nowhere finite;
// its faces are left out of the frame.
bool vertexShown[MaxVertices];

constexpr double ShadeDivisor = 256.0;
constexpr double ShadeOffset = 128.0;
constexpr std::int16_t CaptionRow = 15;
constexpr std::uint8_t LastRow = 64;

// Only a regular file counts: a directory named head.rwx would read as empty.
std::FILE* OpenFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    return std::fopen(path.c_str(), "rb");
}

std::FILE* OpenModel(const char* path) {
    if (path != nullptr) return OpenFile(path);
    if (std::FILE* f = OpenFile("head.rwx")) return f;
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        if (std::FILE* f = OpenFile(exe.parent_path() / "head.rwx")) return f;
    }
#ifdef TMT_INSTALLED_DATA_DIR
    return OpenFile(TMT_INSTALLED_DATA_DIR "/head.rwx");
#else
    return nullptr;
#endif
}

bool FaceShown(const MeshFace& face) {
    for (std::int16_t i : face.index)
        if (i < 0 || i >= Mesh.vertexCount || !vertexShown[i]) return false;
    return true;
}

}  // namespace

void AdvanceAngles(HeadAngles& a) {
    // Reduce, then add: a frame uses 3..720, never 0, for the turning angles.
    a.light = static_cast<std::uint16_t>((a.light + 1) % 720);
    a.z = static_cast<std::uint16_t>(a.z % 720 + 3);
    a.y = static_cast<std::uint16_t>(a.y % 720 + 2);
    a.x = static_cast<std::uint16_t>(a.x % 720 + 5);
}

bool ProjectVertex(float x2, float y3, float z3, ScreenVertex& out) {
    if (!(z3 < ViewDistance)) return false;  // at or behind the eye (or NaN): no picture of it
    const double depth = ViewDistance - z3;
    // Multiply, divide, multiply, in this order: the rounding of each decides the pixel.
    const double x = RoundEven(double(x2) * ViewDistance / depth * ProjectionScale);
    const double y = RoundEven(double(y3) * ViewDistance / depth * ProjectionScale);
    out = {Single(x), Single(y)};
    return std::isfinite(out.x) && std::isfinite(out.y);
}

float FaceWinding(const ScreenVertex& p1, const ScreenVertex& p2, const ScreenVertex& p3) {
    return Single((double(p1.x) - p2.x) * (double(p3.y) - p2.y) - (double(p1.y) - p2.y) * (double(p3.x) - p2.x));
}

std::uint8_t ShadeColour(float s) {
    // A normal of length 32767 maps onto 0..255; only the low byte is ever used.
    return static_cast<std::uint8_t>(TruncLow16(s / ShadeDivisor + ShadeOffset));
}

std::string_view HeadCaption(std::uint8_t row) { return HeadCaptions[std::clamp((row - 1) / 16, 0, 3)]; }

bool LoadHeadModel(const char* path) {
    std::FILE* file = OpenModel(path);
    ReadModel(file);
    if (file != nullptr) std::fclose(file);
    ComputeFaceNormals();
    return file != nullptr;
}

void DrawHeadFrame(const HeadAngles& a) {
    const auto sine = [](int i) { return double(SinTable[i % 2160]); };
    const auto cosine = [](int i) { return double(CosTable[i % 2160]); };
    const double sA = sine(a.z), cA = cosine(a.z);
    const double sB = sine(a.y), cB = cosine(a.y);
    const double sC = sine(a.x), cC = cosine(a.x);
    const double sD = sine(a.x + a.light), cD = cosine(a.x + a.light);

    for (int i = 0; i < Mesh.vertexCount; ++i) {
        const MeshVertex& v = Mesh.vertices[i];
        const double x1 = Single(v.x * cA - v.y * sA);
        const double y1 = Single(v.x * sA + v.y * cA);
        const double x2 = Single(x1 * cB - v.z * sB);
        const double z2 = Single(x1 * sB + v.z * cB);
        const double y3 = Single(y1 * cC - z2 * sC);
        const double z3 = Single(y1 * sC + z2 * cC);
        vertexShown[i] = ProjectVertex(Single(x2), Single(y3), Single(z3), ScreenVertices[i]);
    }

    ClearFrame();
    // No depth order: a later face paints over an earlier one.
    for (int f = 0; f < Mesh.faceCount; ++f) {
        const MeshFace& face = Mesh.faces[f];
        if (!FaceShown(face)) continue;
        const ScreenVertex& p0 = ScreenVertices[face.index[0]];
        const ScreenVertex& p1 = ScreenVertices[face.index[1]];
        const ScreenVertex& p2 = ScreenVertices[face.index[2]];
        const ScreenVertex& p3 = ScreenVertices[face.index[3]];
        if (FaceWinding(p1, p2, p3) > 0.0f) continue;  // turned away from the viewer
        // The light: the normal turned further by lightAngle about the horizontal axis.
        const MeshVertex& n = FaceNormals[f];
        const double p = Single(n.x * cA - n.y * sA);
        const double q = Single(n.x * sA + n.y * cA);
        const double r = Single(p * sB + n.z * cB);
        const float s = Single(q * cD - r * sD);
        const std::uint8_t colour = ShadeColour(s);
        FillTriangle(p0, p1, p2, colour);
        if (face.index[3] != face.index[0]) FillTriangle(p2, p3, p0, colour);
    }
}

void RunHeadScene() {
    // Loaded while the last intro caption is still showing; the music's clock has not started.
    if (!LoadHeadModel(headModelPath))
        std::fprintf(stderr, "tmt-preview: %s not found; the head scene runs without a model\n",
                     headModelPath != nullptr ? headModelPath : "head.rwx");
    HeadAngles angles = StartAngles;
    musicOn.store(1);
    for (;;) {
        AdvanceAngles(angles);
        DrawHeadFrame(angles);
        // Paced to the display: an unpaced frame would take microseconds today.
        WaitRetrace();
        DissolveFrame(GraphicsScreen);
        WriteCentred(CaptionRow, HeadCaption(musicRow.load()));
        if (musicRow.load() == LastRow) return;
    }
}
