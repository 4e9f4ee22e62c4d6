// DrawHeadFrameFast: the frame of head_frame.cpp, fast. Its one contract is the
// definition's pixels, every one, on every path it has; the head tests draw
// whole turns of models both ways and name the first pixel that differs.
// Change the definition first, then make this match.
//
// The vertices are turned and projected W at a time in vector registers, each
// lane the scalar arithmetic of the definition: the same products and
// differences, rounded to single at the same steps. The back-face test of a
// face on the screen runs in integers, exact there; the faces that pass are
// shaded W at a time and filled in runs by the integer fill (fill_fast.cpp).
// A value the vectors cannot take (a vertex far off the screen, a NaN) goes
// through the definition's own formula.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "head/convert.h"
#include "head/fast.h"
#include "platform/frame.h"
#include "trig/trig.h"

namespace {

// W doubles in one register; comparisons give lanes of all ones or all
// zeros. The passes take W = 2 (SSE2, or NEON elsewhere), or W = 4 built for
// AVX2. The helpers on these types are always inlined, so no call passes a
// wide vector and the ABI note on 32-byte vectors never applies.
#pragma GCC diagnostic ignored "-Wpsabi"
template <int W>
struct Lanes {
    typedef double Double __attribute__((vector_size(8 * W)));
    typedef float Float __attribute__((vector_size(4 * W)));
    typedef std::int64_t Mask __attribute__((vector_size(8 * W)));
    typedef std::int32_t Int __attribute__((vector_size(4 * W)));
    typedef std::int16_t Short __attribute__((vector_size(2 * W)));
};

template <int W>
[[gnu::always_inline]] inline typename Lanes<W>::Double SingleN(typename Lanes<W>::Double v) {
    return __builtin_convertvector(__builtin_convertvector(v, typename Lanes<W>::Float), typename Lanes<W>::Double);
}

constexpr std::int64_t SignBit = INT64_MIN;
template <class D, class M>
[[gnu::always_inline]] inline D AbsN(D v) {
    return D(M(v) & ~SignBit);
}

// RoundEven on every lane for |v| < 2^51: adding and subtracting 1.5 * 2^52
// leaves the nearest whole number, halves to even (the sum lies where the
// doubles are the whole numbers); the sign of v is put back so that -0.4
// gives -0, as the scalar rounding does.
template <class D, class M>
[[gnu::always_inline]] inline D RoundN(D v) {
    return D(M((v + RoundEvenShift) - RoundEvenShift) | (M(v) & SignBit));
}

// Not lambdas: those are not inlined in a build without optimisation, and a
// wide vector would then pass between code built for two processors.
template <class D>
[[gnu::always_inline]] inline D Load(const double* from) {
    D v;
    std::memcpy(&v, from, sizeof v);
    return v;
}
template <class D>
[[gnu::always_inline]] inline void Store(double* to, D v) {
    std::memcpy(to, &v, sizeof v);
}

// Two vectors' lanes alternating: x0 y0 x1 y1 ..
template <int W, class V>
[[gnu::always_inline]] inline auto Interleave(V a, V b) {
    if constexpr (W == 2)
        return __builtin_shufflevector(a, b, 0, 2, 1, 3);
    else
        return __builtin_shufflevector(a, b, 0, 4, 1, 5, 2, 6, 3, 7);
}

// Per vertex, rebuilt each frame. A vertex at or behind the viewer, or
// projected nowhere finite, is not shown and its faces are left out; one on
// the screen also has its position as integers, for the integer fill.
enum : std::uint8_t { VertexShown = 1, VertexOnScreen = 2 };
std::uint8_t vertexFlags[65536];  // any 16-bit index; see flaggedSlots
int flaggedSlots = 0;             // slots from here on are 0
ScreenPoint screenPoints[MaxVertices];
// The turned vertices between the passes of the transform, a pair each.
// Sized for four lanes; two-lane passes use the front half.
alignas(32) double turnedX[MaxVertices + 4], turnedY[MaxVertices + 4], turnedZ[MaxVertices + 4];
// The faces that pass the back-face test, in file order, and their corners' flags.
std::int16_t drawnFaces[MaxFaces];
std::uint8_t drawnFlags[MaxFaces];
std::uint8_t drawnColours[MaxFaces];
std::uint32_t PointBits(ScreenPoint p) {
    std::uint32_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    return bits;
}
static_assert(sizeof(ScreenTriangle) == 16 && offsetof(ScreenTriangle, colour) == 12 &&
                  std::endian::native == std::endian::little,
              "a queued triangle is written as two words: corners 0 and 1, corner 2 and the colour");
// Triangles waiting for the integer fill; small enough to stay in the cache.
constexpr int QueueLength = 1024;
ScreenTriangle queue[QueueLength + 1];

// One vertex far off the screen, infinite or NaN, where the vector rounding
// does not hold: the definition's projection, from the turned position.
void PlaceVertex(int i) {
    ScreenVertex& p = ScreenVertices[i];
    const bool shown = ProjectVertex(static_cast<float>(turnedX[i]), static_cast<float>(turnedY[i]),
                                     static_cast<float>(turnedZ[i]), p);
    const bool onScreen = shown && p.x >= -160 && p.x < 160 && p.y >= -100 && p.y < 100;
    screenPoints[i] =
        onScreen ? ScreenPoint{static_cast<std::int16_t>(p.x), static_cast<std::int16_t>(p.y)} : ScreenPoint{0, 0};
    vertexFlags[i] = static_cast<std::uint8_t>((shown ? VertexShown : 0) | (onScreen ? VertexOnScreen : 0));
}

// The rotation and projection of every vertex, W vertices at a time, each
// lane exactly the scalar arithmetic: the same products, differences and
// single roundings, in the same order. The work is cut into three passes: one
// vertex's chain of roundings is long, and in one loop it would keep too few
// vertices in flight. Returns the slots written: the vertex count rounded up
// to whole groups (the slots past the last vertex are inside the stores and
// copy the last one).
struct Turn {
    double sA, cA, sB, cB, sC, cC;
};

template <int W>
[[gnu::always_inline]] inline int TurnVerticesIn(const Turn& t) {
    using D = typename Lanes<W>::Double;
    using M = typename Lanes<W>::Mask;
    using F = typename Lanes<W>::Float;
    using I = typename Lanes<W>::Int;
    using F2 = typename Lanes<2 * W>::Float;
    using I2 = typename Lanes<2 * W>::Int;
    using S2 = typename Lanes<2 * W>::Short;

    const int count = Mesh.vertexCount;
    const int groups = (count + W - 1) / W;
    for (int g = 0; g < groups; ++g) {
        // Gathered as singles, then widened W at a time.
        F xs, ys, zs;
        for (int lane = 0; lane < W; ++lane) {
            const MeshVertex& v = Mesh.vertices[std::min(g * W + lane, count - 1)];
            xs[lane] = v.x;
            ys[lane] = v.y;
            zs[lane] = v.z;
        }
        const D x = __builtin_convertvector(xs, D), y = __builtin_convertvector(ys, D),
                z = __builtin_convertvector(zs, D);
        const D x1 = SingleN<W>(x * t.cA - y * t.sA);
        Store(turnedY + g * W, SingleN<W>(x * t.sA + y * t.cA));   // y1
        Store(turnedX + g * W, SingleN<W>(x1 * t.cB - z * t.sB));  // x2
        Store(turnedZ + g * W, SingleN<W>(x1 * t.sB + z * t.cB));  // z2
    }
    for (int g = 0; g < groups; ++g) {
        const D y1 = Load<D>(turnedY + g * W), z2 = Load<D>(turnedZ + g * W);
        Store(turnedY + g * W, SingleN<W>(y1 * t.cC - z2 * t.sC));  // y3
        Store(turnedZ + g * W, SingleN<W>(y1 * t.sC + z2 * t.cC));  // z3
    }
    const D one = D{} + 1.0, zero = D{};
    for (int g = 0; g < groups; ++g) {
        const int i = g * W;
        const D z3 = Load<D>(turnedZ + i);
        // At or behind the eye (or NaN) there is no picture; divide by 1 there instead.
        const M front = z3 < ViewDistance;
        const D depth = front ? ViewDistance - z3 : one;
        // Multiply, divide, multiply, in this order: the rounding of each decides the pixel.
        const D vx = Load<D>(turnedX + i) * ViewDistance / depth * ProjectionScale;
        const D vy = Load<D>(turnedY + i) * ViewDistance / depth * ProjectionScale;
        const M small = (AbsN<D, M>(vx) < RoundEvenFastLimit) & (AbsN<D, M>(vy) < RoundEvenFastLimit);
        std::int64_t allSmall = -1;
        for (int lane = 0; lane < W; ++lane) allSmall &= small[lane];
        if (!allSmall) [[unlikely]] {
            for (int lane = 0; lane < W; ++lane) PlaceVertex(i + lane);
            continue;
        }
        // Below 2^51 every rounded value is a finite single: shown is front.
        const D px = RoundN<D, M>(vx), py = RoundN<D, M>(vy);
        const M onScreen = front & (px >= -160.0) & (px < 160.0) & (py >= -100.0) & (py < 100.0);
        const D sx = onScreen ? px : zero, sy = onScreen ? py : zero;
        // All lanes' results interleaved into their records at once.
        const F2 screen = Interleave<W>(__builtin_convertvector(px, F), __builtin_convertvector(py, F));
        std::memcpy(&ScreenVertices[i], &screen, sizeof screen);
        const I2 point = Interleave<W>(__builtin_convertvector(sx, I), __builtin_convertvector(sy, I));
        const S2 point16 = __builtin_convertvector(point, S2);
        std::memcpy(&screenPoints[i], &point16, sizeof point16);
        const M flags = (front & std::int64_t{VertexShown}) | (onScreen & std::int64_t{VertexOnScreen});
        for (int lane = 0; lane < W; ++lane) vertexFlags[i + lane] = static_cast<std::uint8_t>(flags[lane]);
    }
    return groups * W;
}

// The shade of each drawn face: its normal turned further by lightAngle about
// the horizontal axis, W faces at a time, each lane the scalar steps of
// ShadeColour. Below 2^31 the low byte of the truncated value is that of an
// int32 conversion; any other lane (NaN from a degenerate normal) takes the
// scalar conversion.
struct Light {
    double sA, cA, sB, cB, sD, cD;
};

template <int W>
[[gnu::always_inline]] inline void ShadeFacesIn(const Light& l, int drawn) {
    using D = typename Lanes<W>::Double;
    using M = typename Lanes<W>::Mask;
    using F = typename Lanes<W>::Float;
    using I = typename Lanes<W>::Int;
    for (int k = 0; k < drawn; k += W) {
        F xs, ys, zs;
        for (int lane = 0; lane < W; ++lane) {
            const MeshVertex& n = FaceNormals[drawnFaces[std::min(k + lane, drawn - 1)]];
            xs[lane] = n.x;
            ys[lane] = n.y;
            zs[lane] = n.z;
        }
        const D nx = __builtin_convertvector(xs, D), ny = __builtin_convertvector(ys, D),
                nz = __builtin_convertvector(zs, D);
        const D p = SingleN<W>(nx * l.cA - ny * l.sA);
        const D q = SingleN<W>(nx * l.sA + ny * l.cA);
        const D r = SingleN<W>(p * l.sB + nz * l.cB);
        const D s = SingleN<W>(q * l.cD - r * l.sD);
        const D v = s / ShadeDivisor + ShadeOffset;
        const M inRange = AbsN<D, M>(v) < 2147483648.0;
        std::int64_t all = -1;
        for (int lane = 0; lane < W; ++lane) all &= inRange[lane];
        // The slots past the last drawn face are inside the store and never read.
        static_assert(MaxFaces % W == 0);
        if (all) [[likely]] {
            const I t = __builtin_convertvector(v, I);
            for (int lane = 0; lane < W; ++lane) drawnColours[k + lane] = static_cast<std::uint8_t>(t[lane]);
        } else {
            for (int lane = 0; lane < W; ++lane) drawnColours[k + lane] = ShadeColour(static_cast<float>(s[lane]));
        }
    }
}

[[gnu::noinline]] int TurnVerticesTwo(const Turn& t) { return TurnVerticesIn<2>(t); }
[[gnu::noinline]] void ShadeFacesTwo(const Light& l, int drawn) { ShadeFacesIn<2>(l, drawn); }
#if defined(__x86_64__)
[[gnu::noinline, gnu::target("avx2")]] int TurnVerticesFour(const Turn& t) { return TurnVerticesIn<4>(t); }
[[gnu::noinline, gnu::target("avx2")]] void ShadeFacesFour(const Light& l, int drawn) { ShadeFacesIn<4>(l, drawn); }
#endif

void ShadeFaces(const Light& l, int drawn) {
#if defined(__x86_64__)
    if (headFramePath == HeadFramePath::WideVector) return ShadeFacesFour(l, drawn);
#endif
    ShadeFacesTwo(l, drawn);
}

int TurnVertices(const Turn& t) {
#if defined(__x86_64__)
    if (headFramePath == HeadFramePath::WideVector) return TurnVerticesFour(t);
#endif
    return TurnVerticesTwo(t);
}

HeadFramePath FastestPath() {
#if defined(__x86_64__)
    __builtin_cpu_init();  // this runs among the static initialisers
    if (__builtin_cpu_supports("avx2")) return HeadFramePath::WideVector;
#endif
    return HeadFramePath::Vector;
}

}  // namespace

HeadFramePath headFramePath = FastestPath();

bool HeadFramePathRuns(HeadFramePath path) { return path != HeadFramePath::WideVector || FastestPath() == path; }

void DrawHeadFrameFast(const HeadAngles& a) {
    if (headFramePath == HeadFramePath::Plain) return DrawHeadFrame(a);
    const auto sine = [](int i) { return double(SinTable[i % 2160]); };
    const auto cosine = [](int i) { return double(CosTable[i % 2160]); };
    const double sA = sine(a.z), cA = cosine(a.z);
    const double sB = sine(a.y), cB = cosine(a.y);
    const double sC = sine(a.x), cC = cosine(a.x);
    const double sD = sine(a.x + a.light), cD = cosine(a.x + a.light);

    const int count = Mesh.vertexCount;
    const int written = TurnVertices({sA, cA, sB, cB, sC, cC});

    // Every slot past the last vertex holds 0, not shown, so a face that
    // names a missing vertex is left out by the same test as one behind the eye.
    const int flagged = std::max(count, 0);
    std::fill(vertexFlags + flagged, vertexFlags + std::max(flaggedSlots, written), std::uint8_t{0});
    flaggedSlots = flagged;

    // Which faces turn toward the viewer, without a branch on the answer:
    // about half of them do, in no order a predictor could learn.
    int drawn = 0;
    for (int f = 0; f < Mesh.faceCount; ++f) {
        const MeshFace& face = Mesh.faces[f];
        // A negative index turns into a large one here, past the last vertex.
        const unsigned i0 = static_cast<std::uint16_t>(face.index[0]), i1 = static_cast<std::uint16_t>(face.index[1]),
                       i2 = static_cast<std::uint16_t>(face.index[2]), i3 = static_cast<std::uint16_t>(face.index[3]);
        const std::uint8_t flags = vertexFlags[i0] & vertexFlags[i1] & vertexFlags[i2] & vertexFlags[i3];
        if (!(flags & VertexShown)) continue;
        bool facing;
        if (flags & VertexOnScreen) [[likely]] {
            // On the screen every difference and product is a whole number
            // below 2^24: in integers the same sign as the rounded double.
            const ScreenPoint p1 = screenPoints[i1], p2 = screenPoints[i2], p3 = screenPoints[i3];
            facing = (p1.x - p2.x) * (p3.y - p2.y) - (p1.y - p2.y) * (p3.x - p2.x) <= 0;
        } else {
            facing = !(FaceWinding(ScreenVertices[i1], ScreenVertices[i2], ScreenVertices[i3]) > 0.0f);
        }
        drawnFaces[drawn] = static_cast<std::int16_t>(f);
        drawnFlags[drawn] = flags;
        drawn += facing;
    }

    ShadeFaces({sA, cA, sB, cB, sD, cD}, drawn);
    ClearFrame();
    // No depth order: a later face paints over an earlier one. Faces on the
    // screen gather into runs for the integer fill; any other face ends the
    // run so far, which is drawn first.
    int queued = 0;
    for (int k = 0; k < drawn; ++k) {
        const MeshFace& face = Mesh.faces[drawnFaces[k]];
        const std::uint8_t colour = drawnColours[k];
        const int i0 = face.index[0], i1 = face.index[1], i2 = face.index[2], i3 = face.index[3];
        if (drawnFlags[k] & VertexOnScreen) {
            // The second triangle of a quadrilateral is always written, and kept
            // only for a quadrilateral. Each record is two words of two corners,
            // or of a corner and the colour.
            const auto word = [](std::uint32_t low, std::uint32_t high) { return low | std::uint64_t{high} << 32; };
            const std::uint32_t p0 = PointBits(screenPoints[i0]), p1 = PointBits(screenPoints[i1]),
                                p2 = PointBits(screenPoints[i2]), p3 = PointBits(screenPoints[i3]);
            const std::uint64_t first[2] = {word(p0, p1), word(p2, colour)},
                                second[2] = {word(p2, p3), word(p0, colour)};
            std::memcpy(&queue[queued], first, sizeof first);
            std::memcpy(&queue[queued + 1], second, sizeof second);
            queued += 1 + (i3 != i0);
            if (queued >= QueueLength - 1) {
                FillTrianglesOnScreen(queue, queued);
                queued = 0;
            }
        } else {
            FillTrianglesOnScreen(queue, queued);
            queued = 0;
            FillTriangle(ScreenVertices[i0], ScreenVertices[i1], ScreenVertices[i2], colour);
            if (i3 != i0) FillTriangle(ScreenVertices[i2], ScreenVertices[i3], ScreenVertices[i0], colour);
        }
    }
    FillTrianglesOnScreen(queue, queued);
}
