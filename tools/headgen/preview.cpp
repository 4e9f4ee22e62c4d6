// headgen-preview: draws a model file through the demo's own head-scene code
// (reader, normals, rotation, projection, back-face test, shading, triangle
// fill) at a set of views, and writes each frame as a PNG at the display's
// 4:3 shape.
//   headgen-preview MODEL OUTDIR [--grey | --wire]
// --grey shows the same frame in a grey ramp instead of the palette (light
// from the top of the screen), to judge the form; --wire adds the edges of
// the faces that pass the back-face test (quads blue, triangles red).
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "head/head.h"
#include "platform/frame.h"
#include "platform/pc.h"
#include "trig/trig.h"

namespace {

struct View {
    const char* name;
    HeadAngles angles;
};

// The first six turn the upright head about its own vertical axis (the
// scene's first rotation) or tip it; the rest are frames of the scene's own
// turning, with the angles frame n of the scene uses.
const View Views[] = {
    {"front", {0, 0, 180, 0}},          {"three-quarter", {90, 0, 180, 0}},  {"profile", {180, 0, 180, 0}},
    {"back", {360, 0, 180, 0}},         {"above", {60, 0, 130, 0}},          {"below", {60, 0, 250, 0}},
    {"frame-001", {3, 2, 185, 1}},      {"frame-020", {60, 40, 280, 20}},    {"frame-045", {135, 90, 405, 45}},
    {"frame-070", {210, 140, 530, 70}}, {"frame-100", {300, 200, 680, 100}}, {"frame-130", {390, 260, 110, 130}},
};

enum class Look { Palette, Grey, Wire };
constexpr int GreyLight = 45;  // table steps: the light tipped toward the viewer
constexpr std::uint8_t QuadEdge = 254, TriangleEdge = 255;

void Line(ScreenVertex a, ScreenVertex b, std::uint8_t colour) {
    const int n = static_cast<int>(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y))) + 1;
    for (int k = 0; k <= n; ++k) {
        const int x = static_cast<int>(std::lround(a.x + (b.x - a.x) * k / n)) + 160;
        const int y = static_cast<int>(std::lround(a.y + (b.y - a.y) * k / n)) + 100;
        if (x >= 0 && x < ScreenWidth && y >= 0 && y < ScreenHeight) FrameBuffer[y * ScreenWidth + x] = colour;
    }
}

void DrawEdges() {
    for (int f = 0; f < Mesh.faceCount; ++f) {
        const MeshFace& face = Mesh.faces[f];
        const bool quad = face.index[3] != face.index[0];
        const ScreenVertex& p0 = ScreenVertices[face.index[0]];
        const ScreenVertex& p1 = ScreenVertices[face.index[1]];
        const ScreenVertex& p2 = ScreenVertices[face.index[2]];
        const ScreenVertex& p3 = ScreenVertices[face.index[3]];
        if (FaceWinding(p1, p2, p3) > 0.0f) continue;
        const std::uint8_t edge = quad ? QuadEdge : TriangleEdge;
        Line(p0, p1, edge);
        Line(p1, p2, edge);
        Line(p2, p3, edge);
        if (quad) Line(p3, p0, edge);
    }
}

// Pixels that no drawn face covers although faces cover pixels within three
// on both sides along the row or the column: cracks between faces, or holes where
// no face turned toward the viewer. Redraws the frame's faces in one colour
// to tell them from faces shaded with index 0.
int Holes() {
    ClearFrame();
    for (int f = 0; f < Mesh.faceCount; ++f) {
        const MeshFace& face = Mesh.faces[f];
        const ScreenVertex& p0 = ScreenVertices[face.index[0]];
        const ScreenVertex& p1 = ScreenVertices[face.index[1]];
        const ScreenVertex& p2 = ScreenVertices[face.index[2]];
        const ScreenVertex& p3 = ScreenVertices[face.index[3]];
        if (FaceWinding(p1, p2, p3) > 0.0f) continue;
        FillTriangle(p0, p1, p2, 1);
        if (face.index[3] != face.index[0]) FillTriangle(p2, p3, p0, 1);
    }
    int holes = 0;
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x) {
            if (FrameBuffer[y * ScreenWidth + x] != 0) continue;
            bool left = false, right = false, up = false, down = false;
            for (int k = x - 1; k >= 0 && k >= x - 3 && !left; --k) left = FrameBuffer[y * ScreenWidth + k] != 0;
            for (int k = x + 1; k < ScreenWidth && k <= x + 3 && !right; ++k)
                right = FrameBuffer[y * ScreenWidth + k] != 0;
            for (int k = y - 1; k >= 0 && k >= y - 3 && !up; --k) up = FrameBuffer[k * ScreenWidth + x] != 0;
            for (int k = y + 1; k < ScreenHeight && k <= y + 3 && !down; ++k)
                down = FrameBuffer[k * ScreenWidth + x] != 0;
            holes += (left && right) || (up && down);
        }
    return holes;
}

bool WritePng(const std::string& path, const std::uint8_t (&rgb)[256][3]) {
    constexpr int Scale = 3, Width = ScreenWidth * Scale, Height = ScreenHeight * Scale * 6 / 5;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> line(Width * 3);
    for (int y = 0; y < Height; ++y) {
        const int row = y * 5 / (6 * Scale);  // each pixel 1.2 times as tall as wide
        for (int x = 0; x < Width; ++x) {
            const std::uint8_t* c = rgb[FrameBuffer[row * ScreenWidth + x / Scale]];
            std::copy(c, c + 3, &line[x * 3]);
        }
        png_write_row(png, line.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string option = argc == 4 ? argv[3] : "";
    if (argc < 3 || argc > 4 || (argc == 4 && option != "--grey" && option != "--wire")) {
        std::fprintf(stderr, "usage: headgen-preview MODEL OUTDIR [--grey | --wire]\n");
        return 2;
    }
    const Look look = option == "--grey" ? Look::Grey : option == "--wire" ? Look::Wire : Look::Palette;
    BuildGeometryTables();
    AllocateFrameBuffer();
    if (!LoadHeadModel(argv[1])) {
        std::fprintf(stderr, "headgen-preview: cannot read %s\n", argv[1]);
        return 1;
    }
    std::fprintf(stderr, "headgen-preview: %d vertices, %d faces\n", Mesh.vertexCount, Mesh.faceCount);

    std::uint8_t rgb[256][3];
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) {
            // Low indices are normals pointing up the screen: the light.
            // Index 0 stays black for the background.
            const int grey = i == 0 ? 0 : 30 + (255 - i) * 225 / 255;
            const int vga = (DefaultVgaPalette[i * 3 + k] * 255 + 31) / 63;
            rgb[i][k] = static_cast<std::uint8_t>(look == Look::Palette ? vga : grey);
        }
    if (look == Look::Wire) {
        rgb[QuadEdge][0] = rgb[QuadEdge][1] = 0;
        rgb[QuadEdge][2] = 255;
        rgb[TriangleEdge][1] = rgb[TriangleEdge][2] = 0;
        rgb[TriangleEdge][0] = 255;
    }
    for (const View& v : Views) {
        HeadAngles a = v.angles;
        // In grey, the light comes from above and in front of the head.
        if (look != Look::Palette) a.light = static_cast<std::uint16_t>((a.light + GreyLight) % 720);
        DrawHeadFrameFast(a);
        std::fprintf(stderr, "%-14s %4d uncovered pixels inside the outline\n", v.name, Holes());
        DrawHeadFrameFast(a);
        if (look == Look::Wire) DrawEdges();
        const std::string path = std::string(argv[2]) + "/" + v.name + ".png";
        if (!WritePng(path, rgb)) {
            std::fprintf(stderr, "headgen-preview: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
