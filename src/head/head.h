// The head scene: mesh store and model reader, face normals, the triangle
// rasterizer and the rotating, flat-shaded head. The stores below live for the
// whole run; the reader fills Mesh, ComputeFaceNormals fills FaceNormals, and
// each frame rebuilds ScreenVertices. Only this folder writes them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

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
};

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
float CoordinateValue(std::string_view word);     // 0.0 unless the whole word is a decimal real
std::int16_t IndexValue(std::string_view word);   // 0 unless a whole decimal integer; saturates
// Reads a DOS text file from its current position to its end (CR LF or a lone
// CR ends a line, Ctrl-Z ends the file). A null file reads as an empty one.
void ReadModel(std::FILE* file);

// ---- normals ----
constexpr float NormalLength = 32767.0f;
void FaceNormal(std::int16_t face, const MeshVertex* vertices);
void NormalizeNormal(std::int16_t face);
void ComputeFaceNormals();

// ---- processor ----
// Whether the per-frame passes use 4-double (AVX2) vectors rather than
// 2-double ones. Set at start from what the processor has; both give the same
// pixels, and tests switch it to check that.
extern bool wideVectors;

// ---- rasterizer ----
void FillTriangle(const ScreenVertex& first, const ScreenVertex& second, const ScreenVertex& third,
                  std::uint8_t colour);
// Corners that are whole numbers on the screen (offsets -160..159 and
// -100..99), the scene's common case: FillTriangle's pixels in integer
// arithmetic, a whole run of triangles per call, filled in order. A corner
// off the screen sends its triangle down FillTriangle's own path.
struct ScreenPoint {
    std::int16_t x, y;
};
struct alignas(16) ScreenTriangle {  // one 16-byte load
    ScreenPoint corner[3];
    std::uint8_t colour;
};
void FillTrianglesOnScreen(const ScreenTriangle* triangles, int count);

// ---- scene ----
constexpr double ViewDistance = 3.0;
constexpr double ProjectionScale = 100.0;

struct HeadAngles {
    std::uint16_t z, y, x, light;  // table steps of 1/720 turn
};
constexpr HeadAngles StartAngles{0, 0, 180, 0};

extern const std::string_view HeadCaptions[4];

void AdvanceAngles(HeadAngles& a);
// Perspective projection of a rotated point; false when the point is at or
// behind the viewer, or lands nowhere finite.
bool ProjectVertex(float x2, float y3, float z3, ScreenVertex& out);
// Twice the signed screen area of P1, P2, P3; a face is drawn when this is <= 0.
float FaceWinding(const ScreenVertex& p1, const ScreenVertex& p2, const ScreenVertex& p3);
std::uint8_t ShadeColour(float s);
std::string_view HeadCaption(std::uint8_t row);

// Reads the model at path ("head.rwx" when null), then computes its normals.
// Returns false (and leaves the model empty) when no file opens.
bool LoadHeadModel(const char* path);
// One frame's picture: rotates and projects every vertex, clears FrameBuffer
// and draws the faces that turn toward the viewer, in file order.
void DrawHeadFrame(const HeadAngles& a);

// The model the scene reads, set by the program; null reads "head.rwx".
extern const char* headModelPath;

void RunHeadScene();
