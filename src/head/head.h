// The head scene: mesh store and model reader, face normals, the triangle
// rasterizer and the rotating, flat-shaded head. The stores below live for the
// whole run; the reader fills Mesh, ComputeFaceNormals fills FaceNormals, and
// each frame rebuilds ScreenVertices. Only this folder writes them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/pc.h"

constexpr int MaxVertices = 3000;
constexpr int MaxFaces = 3200;

struct MeshVertex {
    float x, y, z;
};

// index[3] == index[0] marks a triangle; anything else is a quadrilateral.
struct MeshFace {
    std::int16_t index[4];
};

struct MeshStore {
    std::int16_t vertexCount;
    MeshVertex vertices[MaxVertices];
    std::int16_t faceCount;
    MeshFace faces[MaxFaces];
    // Statements past the capacity, left out: a program says so.
    long verticesLeftOut = 0;
    long facesLeftOut = 0;
};

// No model the head can hold comes near this: its statements with lines of
// 4 KB each. Larger files are refused before they are read.
constexpr long long MaxModelBytes = (MaxVertices + MaxFaces) * 4096LL;

// Offsets from the screen centre, always whole numbers: column x + 160, row y + 100.
struct ScreenVertex {
    float x, y;
};

extern MeshStore Mesh;
extern MeshVertex FaceNormals[MaxFaces];  // laid out like a vertex
extern ScreenVertex ScreenVertices[MaxVertices];

// ---- model reader ----
// Word n of a line (words are runs of anything but spaces); past the last word
// the last one again. The result points into line.
std::string_view GetWord(int n, std::string_view line);
float CoordinateValue(std::string_view word);    // 0.0 unless the whole word is a decimal real
std::int16_t IndexValue(std::string_view word);  // 0 unless a whole decimal integer; saturates
// Reads a DOS text file from its current position to its end (CR LF or a lone
// CR ends a line, Ctrl-Z ends the file). A null file reads as an empty one.
void ReadModel(std::FILE* file);

// ---- normals ----
constexpr float NormalLength = 32767.0f;
void FaceNormal(std::int16_t face, const MeshVertex* vertices);
void NormalizeNormal(std::int16_t face);
void ComputeFaceNormals();

// ---- rasterizer ----
// Edge position, in 1/128 pixel, to column. The division truncates toward
// zero, as a 16-bit idiv does: -1/128 is column 160, not 159.
inline std::int16_t EdgeColumn(std::int16_t position) {
    return static_cast<std::int16_t>(std::clamp(position / 128 + 160, 0, ScreenWidth - 1));
}
// The triangle's rows in 16-bit fixed point, any corners, into FrameBuffer.
void FillTriangle(const ScreenVertex& first, const ScreenVertex& second, const ScreenVertex& third,
                  std::uint8_t colour);

// ---- scene ----
struct HeadAngles {
    std::uint16_t z, y, x, light;  // table steps of 1/720 turn
};
constexpr HeadAngles StartAngles{0, 0, 180, 0};

extern const std::string_view HeadCaptions[4];

void AdvanceAngles(HeadAngles& a);
std::string_view HeadCaption(std::uint8_t row);

// ---- the frame (head_frame.cpp defines its pixels) ----
// The eye on the z axis 3 units from the origin; one unit there is 100 pixels.
constexpr double ViewDistance = 3.0;
constexpr double ProjectionScale = 100.0;
// A normal's component down the screen to a palette index.
constexpr double ShadeDivisor = 256.0;
constexpr double ShadeOffset = 128.0;
// The three plane rotations (x-y by angleZ, x-z by angleY, y-z by angleX),
// each result a single: the rotated (x2, y3, z3).
MeshVertex TurnVertex(const MeshVertex& v, int angleZ, int angleY, int angleX);
// Perspective projection of a rotated point; false when the point is at or
// behind the viewer, or lands nowhere finite.
bool ProjectVertex(float x2, float y3, float z3, ScreenVertex& out);
// Twice the signed screen area of P1, P2, P3; a face is drawn when this is <= 0.
float FaceWinding(const ScreenVertex& p1, const ScreenVertex& p2, const ScreenVertex& p3);
std::uint8_t ShadeColour(float s);
// The palette index of a face from its normal, lit from lightAngle.
std::uint8_t FaceShade(const MeshVertex& normal, const HeadAngles& a);

// Reads the model at path ("head.rwx" when null), then computes its normals.
// Returns false (and leaves the model empty) when no file opens.
bool LoadHeadModel(const char* path);
// One frame's picture: rotates and projects every vertex, clears FrameBuffer
// and draws the faces that turn toward the viewer, in file order.
// DrawHeadFrame is the definition; DrawHeadFrameFast draws the same pixels
// the fastest way this machine has (head/fast.h).
void DrawHeadFrame(const HeadAngles& a);
void DrawHeadFrameFast(const HeadAngles& a);

// The model the scene reads, set by the program; null reads "head.rwx", empty none.
extern const char* headModelPath;

void RunHeadScene();
