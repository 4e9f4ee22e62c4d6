// One head frame, written plainly: this file is the definition of its
// pixels. Every vertex is turned and projected; the frame is cleared; each
// face, in file order, is tested for facing the viewer, shaded from its
// turned normal and filled as one or two triangles.
//
// head_frame_fast.cpp and fill_fast.cpp draw the same frames faster. They
// must give these pixels, every one, and the head tests check that they do
// on every path the machine has. To change the picture, change this file
// first, then make the fast paths match.
#include <algorithm>
#include <cmath>
#include <utility>

#include "head/convert.h"
#include "head/head.h"
#include "platform/frame.h"
#include "trig/trig.h"

ScreenVertex ScreenVertices[MaxVertices];

namespace {

// Whether each vertex has a place on the screen this frame.
bool vertexShown[MaxVertices];

double Sine(int angle) { return SinTable[angle % 2160]; }
double Cosine(int angle) { return CosTable[angle % 2160]; }

// A 16-bit addition, wrapping as a 16-bit register does.
std::int16_t Add16(std::int16_t a, std::int16_t b) { return static_cast<std::int16_t>(a + b); }

// A face is left out when a corner names no vertex of the model, or one with no place on the screen.
bool CornersShown(const MeshFace& face) {
    for (const std::int16_t i : face.index)
        if (i < 0 || i >= Mesh.vertexCount || !vertexShown[i]) return false;
    return true;
}

}  // namespace

MeshVertex TurnVertex(const MeshVertex& v, int angleZ, int angleY, int angleX) {
    const double sA = Sine(angleZ), cA = Cosine(angleZ);
    const double sB = Sine(angleY), cB = Cosine(angleY);
    const double sC = Sine(angleX), cC = Cosine(angleX);
    const float x1 = Single(v.x * cA - v.y * sA);
    const float y1 = Single(v.x * sA + v.y * cA);
    const float x2 = Single(x1 * cB - v.z * sB);
    const float z2 = Single(x1 * sB + v.z * cB);
    const float y3 = Single(y1 * cC - z2 * sC);
    const float z3 = Single(y1 * sC + z2 * cC);
    return {x2, y3, z3};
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

std::uint8_t FaceShade(const MeshVertex& normal, const HeadAngles& a) {
    // The normal turned like a vertex, and further by the light's angle about
    // the horizontal axis: its component down the screen is the shade.
    return ShadeColour(TurnVertex(normal, a.z, a.y, a.x + a.light).y);
}

void FillTriangle(const ScreenVertex& first, const ScreenVertex& second, const ScreenVertex& third,
                  std::uint8_t colour) {
    ScreenVertex a = first, b = second, c = third;
    // Strict compares: which of two equal-y vertices ends up on top follows from this order alone.
    if (b.y < a.y) std::swap(a, b);
    if (c.y < a.y) std::swap(a, c);
    if (c.y < b.y) std::swap(b, c);
    if (double(c.y) - a.y == 0.0) return;
    // Differences of singles are exact in double, so upper > 0 is b.y > a.y.
    const double upper = double(b.y) - a.y, lower = double(c.y) - b.y;
    const std::int16_t slopeLong = TruncLow16((double(c.x) - a.x) / (double(c.y) - a.y) * 128.0);
    const std::int16_t offsetLong = TruncLow16(slopeLong * upper / 128.0);
    // Which side of the middle vertex the long edge passes. On neither (through
    // it, or NaN) there is no upper half, and the lower half takes it as left.
    const bool longRight = offsetLong + double(a.x) > b.x;
    const bool longLeft = offsetLong + double(a.x) < b.x;

    if (upper > 0.0 && (longRight || longLeft)) {
        std::int16_t xLong = TruncLow16(a.x * 128.0), xShort = TruncLow16(a.x * 128.0);
        const std::int16_t slopeShort = TruncLow16((double(b.x) - a.x) / upper * 128.0);
        for (int row = TruncLow16(a.y); row <= TruncLow16(b.y); ++row) {
            if (row >= 100) return;  // the rest of the triangle lies below the screen
            const std::int16_t left = EdgeColumn(longRight ? xShort : xLong);
            const std::int16_t right = EdgeColumn(longRight ? xLong : xShort);
            // DrawSpan refuses a span whose clamped left column is past its right one.
            if (row >= -100) DrawSpan(left, right, RowOffsets[row + 100], colour);
            xLong = Add16(xLong, slopeLong);
            xShort = Add16(xShort, slopeShort);
        }
    }

    if (lower > 0.0) {
        std::int16_t xLong = TruncLow16(a.x * 128.0 + slopeLong * upper), xShort = TruncLow16(b.x * 128.0);
        const std::int16_t slopeLow = TruncLow16((double(c.x) - b.x) / lower * 128.0);
        for (int row = TruncLow16(b.y); row <= TruncLow16(c.y); ++row) {
            if (row >= 100) return;
            // Once the edges have crossed nothing moves any more, so no later row passes either.
            // Long edge right they must not meet; left (or through the middle vertex) they may.
            if (longRight ? !(xShort < xLong) : !(xLong <= xShort)) return;
            const std::int16_t left = EdgeColumn(longRight ? xShort : xLong);
            const std::int16_t right = EdgeColumn(longRight ? xLong : xShort);
            if (row >= -100) DrawSpan(left, right, RowOffsets[row + 100], colour);
            xLong = Add16(xLong, slopeLong);
            xShort = Add16(xShort, slopeLow);
        }
    }
}

void DrawHeadFrame(const HeadAngles& a) {
    for (int i = 0; i < Mesh.vertexCount; ++i) {
        const MeshVertex turned = TurnVertex(Mesh.vertices[i], a.z, a.y, a.x);
        vertexShown[i] = ProjectVertex(turned.x, turned.y, turned.z, ScreenVertices[i]);
    }
    ClearFrame();
    // No depth order: a later face paints over an earlier one.
    for (int f = 0; f < Mesh.faceCount; ++f) {
        const MeshFace& face = Mesh.faces[f];
        if (!CornersShown(face)) continue;
        const ScreenVertex& p0 = ScreenVertices[face.index[0]];
        const ScreenVertex& p1 = ScreenVertices[face.index[1]];
        const ScreenVertex& p2 = ScreenVertices[face.index[2]];
        const ScreenVertex& p3 = ScreenVertices[face.index[3]];
        // Corners 1, 2, 3 turning counter-clockwise on the screen: the face looks away.
        if (FaceWinding(p1, p2, p3) > 0.0f) continue;
        const std::uint8_t colour = FaceShade(FaceNormals[f], a);
        FillTriangle(p0, p1, p2, colour);
        if (face.index[3] != face.index[0]) FillTriangle(p2, p3, p0, colour);
    }
}
