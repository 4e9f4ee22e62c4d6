// RunHeadScene: the model turning about three axes under the music's captions.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "head/convert.h"
#include "head/head.h"
#include "music/music.h"
#include "platform/frame.h"
#include "platform/pc.h"
#include "text/text.h"
#include "trig/trig.h"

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

// W doubles in one register; comparisons give lanes of all ones or all
// zeros. The portable passes below take W = 2 (SSE2, or NEON elsewhere);
// where the processor has AVX2, four-lane versions written with its own
// operations take their place. The helpers on these types are always
// inlined, so no call passes a wide vector and the ABI note on 32-byte
// vectors never applies.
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
[[gnu::always_inline]] inline D AbsN(D v) { return D(M(v) & ~SignBit); }

// RoundEven on every lane for |v| < 2^51: adding and subtracting 1.5 * 2^52
// leaves the nearest whole number, halves to even (the sum lies where the
// doubles are the whole numbers); the sign of v is put back so that -0.4
// gives -0, as the scalar rounding does.
constexpr double RoundLimit = 2251799813685248.0;  // 2^51
template <class D, class M>
[[gnu::always_inline]] inline D RoundN(D v) {
    const double shift = 6755399441055744.0;  // 1.5 * 2^52
    return D(M((v + shift) - shift) | (M(v) & SignBit));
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

// The program sets the path; left unset, the model is the current directory's.
std::FILE* OpenModel(const char* path) { return OpenFile(path != nullptr ? path : "head.rwx"); }

// One vertex's projection far off the screen, infinite or NaN, where the
// vector rounding does not hold: the scalar rounding, and the checks for a
// finite single. front: the vertex is before the eye.
void PlaceVertex(int i, double vx, double vy, bool front) {
    const float px = Single(RoundEven(vx)), py = Single(RoundEven(vy));
    const bool shown = front && std::isfinite(px) && std::isfinite(py);
    const bool onScreen = shown && px >= -160 && px < 160 && py >= -100 && py < 100;
    ScreenVertices[i] = {px, py};
    screenPoints[i] = onScreen ? ScreenPoint{static_cast<std::int16_t>(px), static_cast<std::int16_t>(py)} : ScreenPoint{0, 0};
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
    const auto load = [](const double* from) {
        D v;
        std::memcpy(&v, from, sizeof v);
        return v;
    };
    const auto store = [](double* to, D v) { std::memcpy(to, &v, sizeof v); };
    // Two vectors' lanes alternating: x0 y0 x1 y1 ..
    const auto interleave = [](auto a, auto b) {
        if constexpr (W == 2)
            return __builtin_shufflevector(a, b, 0, 2, 1, 3);
        else
            return __builtin_shufflevector(a, b, 0, 4, 1, 5, 2, 6, 3, 7);
    };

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
        const D x = __builtin_convertvector(xs, D), y = __builtin_convertvector(ys, D), z = __builtin_convertvector(zs, D);
        const D x1 = SingleN<W>(x * t.cA - y * t.sA);
        store(turnedY + g * W, SingleN<W>(x * t.sA + y * t.cA));  // y1
        store(turnedX + g * W, SingleN<W>(x1 * t.cB - z * t.sB));  // x2
        store(turnedZ + g * W, SingleN<W>(x1 * t.sB + z * t.cB));  // z2
    }
    for (int g = 0; g < groups; ++g) {
        const D y1 = load(turnedY + g * W), z2 = load(turnedZ + g * W);
        store(turnedY + g * W, SingleN<W>(y1 * t.cC - z2 * t.sC));  // y3
        store(turnedZ + g * W, SingleN<W>(y1 * t.sC + z2 * t.cC));  // z3
    }
    const D one = D{} + 1.0, zero = D{};
    for (int g = 0; g < groups; ++g) {
        const int i = g * W;
        const D z3 = load(turnedZ + i);
        // At or behind the eye (or NaN) there is no picture; divide by 1 there instead.
        const M front = z3 < ViewDistance;
        const D depth = front ? ViewDistance - z3 : one;
        // Multiply, divide, multiply, in this order: the rounding of each decides the pixel.
        const D vx = load(turnedX + i) * ViewDistance / depth * ProjectionScale;
        const D vy = load(turnedY + i) * ViewDistance / depth * ProjectionScale;
        const M small = (AbsN<D, M>(vx) < RoundLimit) & (AbsN<D, M>(vy) < RoundLimit);
        std::int64_t allSmall = -1;
        for (int lane = 0; lane < W; ++lane) allSmall &= small[lane];
        if (!allSmall) [[unlikely]] {
            for (int lane = 0; lane < W; ++lane) PlaceVertex(i + lane, vx[lane], vy[lane], front[lane] != 0);
            continue;
        }
        // Below 2^51 every rounded value is a finite single: shown is front.
        const D px = RoundN<D, M>(vx), py = RoundN<D, M>(vy);
        const M onScreen = front & (px >= -160.0) & (px < 160.0) & (py >= -100.0) & (py < 100.0);
        const D sx = onScreen ? px : zero, sy = onScreen ? py : zero;
        // All lanes' results interleaved into their records at once.
        const F2 screen = interleave(__builtin_convertvector(px, F), __builtin_convertvector(py, F));
        std::memcpy(&ScreenVertices[i], &screen, sizeof screen);
        const I2 point = interleave(__builtin_convertvector(sx, I), __builtin_convertvector(sy, I));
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
        const D nx = __builtin_convertvector(xs, D), ny = __builtin_convertvector(ys, D), nz = __builtin_convertvector(zs, D);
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
#if defined(__x86_64__)
// The same passes four vertices at a time in AVX2 registers, written out
// with the processor's own operations: the compiler splits some four-lane
// conversions in two and packs the results one lane at a time.
[[gnu::always_inline, gnu::target("avx2")]] inline __m256d Single4(__m256d v) {
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
}

[[gnu::noinline, gnu::target("avx2")]] int TurnVerticesFour(const Turn& t) {
    const int count = Mesh.vertexCount;
    const int groups = (count + 3) / 4;
    const __m256d cA = _mm256_set1_pd(t.cA), sA = _mm256_set1_pd(t.sA), cB = _mm256_set1_pd(t.cB),
                  sB = _mm256_set1_pd(t.sB), cC = _mm256_set1_pd(t.cC), sC = _mm256_set1_pd(t.sC);
    for (int g = 0; g < groups; ++g) {
        const MeshVertex* v[4];
        for (int lane = 0; lane < 4; ++lane) v[lane] = &Mesh.vertices[std::min(4 * g + lane, count - 1)];
        const __m256d x = _mm256_cvtps_pd(_mm_setr_ps(v[0]->x, v[1]->x, v[2]->x, v[3]->x));
        const __m256d y = _mm256_cvtps_pd(_mm_setr_ps(v[0]->y, v[1]->y, v[2]->y, v[3]->y));
        const __m256d z = _mm256_cvtps_pd(_mm_setr_ps(v[0]->z, v[1]->z, v[2]->z, v[3]->z));
        const __m256d x1 = Single4(_mm256_sub_pd(_mm256_mul_pd(x, cA), _mm256_mul_pd(y, sA)));
        _mm256_store_pd(turnedY + 4 * g, Single4(_mm256_add_pd(_mm256_mul_pd(x, sA), _mm256_mul_pd(y, cA))));
        _mm256_store_pd(turnedX + 4 * g, Single4(_mm256_sub_pd(_mm256_mul_pd(x1, cB), _mm256_mul_pd(z, sB))));
        _mm256_store_pd(turnedZ + 4 * g, Single4(_mm256_add_pd(_mm256_mul_pd(x1, sB), _mm256_mul_pd(z, cB))));
    }
    for (int g = 0; g < groups; ++g) {
        const __m256d y1 = _mm256_load_pd(turnedY + 4 * g), z2 = _mm256_load_pd(turnedZ + 4 * g);
        _mm256_store_pd(turnedY + 4 * g, Single4(_mm256_sub_pd(_mm256_mul_pd(y1, cC), _mm256_mul_pd(z2, sC))));
        _mm256_store_pd(turnedZ + 4 * g, Single4(_mm256_add_pd(_mm256_mul_pd(y1, sC), _mm256_mul_pd(z2, cC))));
    }
    const __m256d one = _mm256_set1_pd(1.0), eye = _mm256_set1_pd(ViewDistance), scale = _mm256_set1_pd(ProjectionScale);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX)), signMask = _mm256_set1_pd(-0.0);
    const __m256d limit = _mm256_set1_pd(RoundLimit), shift = _mm256_set1_pd(6755399441055744.0);
    const __m256d left = _mm256_set1_pd(-160.0), right = _mm256_set1_pd(160.0), top = _mm256_set1_pd(-100.0),
                  bottom = _mm256_set1_pd(100.0);
    // Bit k of a lane mask to bit 0 of byte k.
    static constexpr std::uint32_t Spread[16] = {0x00000000, 0x00000001, 0x00000100, 0x00000101, 0x00010000, 0x00010001,
                                                 0x00010100, 0x00010101, 0x01000000, 0x01000001, 0x01000100, 0x01000101,
                                                 0x01010000, 0x01010001, 0x01010100, 0x01010101};
    for (int g = 0; g < groups; ++g) {
        const int i = 4 * g;
        const __m256d z3 = _mm256_load_pd(turnedZ + i);
        // At or behind the eye (or NaN) there is no picture; divide by 1 there instead.
        const __m256d front = _mm256_cmp_pd(z3, eye, _CMP_LT_OQ);
        const __m256d depth = _mm256_blendv_pd(one, _mm256_sub_pd(eye, z3), front);
        // Multiply, divide, multiply, in this order: the rounding of each decides the pixel.
        const __m256d vx = _mm256_mul_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_load_pd(turnedX + i), eye), depth), scale);
        const __m256d vy = _mm256_mul_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_load_pd(turnedY + i), eye), depth), scale);
        const __m256d small = _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(vx, absMask), limit, _CMP_LT_OQ),
                                            _mm256_cmp_pd(_mm256_and_pd(vy, absMask), limit, _CMP_LT_OQ));
        if (_mm256_movemask_pd(small) != 0xF) [[unlikely]] {
            alignas(32) double xs[4], ys[4], fronts[4];
            _mm256_store_pd(xs, vx);
            _mm256_store_pd(ys, vy);
            _mm256_store_pd(fronts, front);
            for (int lane = 0; lane < 4; ++lane)
                PlaceVertex(i + lane, xs[lane], ys[lane], std::bit_cast<std::uint64_t>(fronts[lane]) != 0);
            continue;
        }
        // RoundEven below 2^51, the sign put back; every result is a finite single, so shown is front.
        const __m256d px = _mm256_or_pd(_mm256_sub_pd(_mm256_add_pd(vx, shift), shift), _mm256_and_pd(vx, signMask));
        const __m256d py = _mm256_or_pd(_mm256_sub_pd(_mm256_add_pd(vy, shift), shift), _mm256_and_pd(vy, signMask));
        const __m256d onScreen =
            _mm256_and_pd(_mm256_and_pd(front, _mm256_and_pd(_mm256_cmp_pd(px, left, _CMP_GE_OQ), _mm256_cmp_pd(px, right, _CMP_LT_OQ))),
                          _mm256_and_pd(_mm256_cmp_pd(py, top, _CMP_GE_OQ), _mm256_cmp_pd(py, bottom, _CMP_LT_OQ)));
        const __m128 fx = _mm256_cvtpd_ps(px), fy = _mm256_cvtpd_ps(py);
        _mm_storeu_ps(&ScreenVertices[i].x, _mm_unpacklo_ps(fx, fy));
        _mm_storeu_ps(&ScreenVertices[i + 2].x, _mm_unpackhi_ps(fx, fy));
        const __m128i sx = _mm256_cvttpd_epi32(_mm256_and_pd(px, onScreen));
        const __m128i sy = _mm256_cvttpd_epi32(_mm256_and_pd(py, onScreen));
        const __m128i packed = _mm_packs_epi32(sx, sy);  // x0..x3 y0..y3, all within 16 bits
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&screenPoints[i]), _mm_unpacklo_epi16(packed, _mm_srli_si128(packed, 8)));
        const std::uint32_t flags = Spread[_mm256_movemask_pd(front)] * VertexShown | Spread[_mm256_movemask_pd(onScreen)] * VertexOnScreen;
        std::memcpy(&vertexFlags[i], &flags, sizeof flags);
    }
    return groups * 4;
}
#endif

[[gnu::noinline]] void ShadeFacesTwo(const Light& l, int drawn) { ShadeFacesIn<2>(l, drawn); }
#if defined(__x86_64__)
[[gnu::noinline, gnu::target("avx2")]] void ShadeFacesFour(const Light& l, int drawn) {
    const __m256d cA = _mm256_set1_pd(l.cA), sA = _mm256_set1_pd(l.sA), cB = _mm256_set1_pd(l.cB),
                  sB = _mm256_set1_pd(l.sB), cD = _mm256_set1_pd(l.cD), sD = _mm256_set1_pd(l.sD);
    const __m256d divisor = _mm256_set1_pd(ShadeDivisor), offset = _mm256_set1_pd(ShadeOffset);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX)), limit = _mm256_set1_pd(2147483648.0);
    static_assert(MaxFaces % 4 == 0);  // the slots past the last drawn face are inside the store
    for (int k = 0; k < drawn; k += 4) {
        const MeshVertex* n[4];
        for (int lane = 0; lane < 4; ++lane) n[lane] = &FaceNormals[drawnFaces[std::min(k + lane, drawn - 1)]];
        const __m256d nx = _mm256_cvtps_pd(_mm_setr_ps(n[0]->x, n[1]->x, n[2]->x, n[3]->x));
        const __m256d ny = _mm256_cvtps_pd(_mm_setr_ps(n[0]->y, n[1]->y, n[2]->y, n[3]->y));
        const __m256d nz = _mm256_cvtps_pd(_mm_setr_ps(n[0]->z, n[1]->z, n[2]->z, n[3]->z));
        const __m256d p = Single4(_mm256_sub_pd(_mm256_mul_pd(nx, cA), _mm256_mul_pd(ny, sA)));
        const __m256d q = Single4(_mm256_add_pd(_mm256_mul_pd(nx, sA), _mm256_mul_pd(ny, cA)));
        const __m256d r = Single4(_mm256_add_pd(_mm256_mul_pd(p, sB), _mm256_mul_pd(nz, cB)));
        const __m256d shade = Single4(_mm256_sub_pd(_mm256_mul_pd(q, cD), _mm256_mul_pd(r, sD)));
        const __m256d v = _mm256_add_pd(_mm256_div_pd(shade, divisor), offset);
        if (_mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(v, absMask), limit, _CMP_LT_OQ)) == 0xF) [[likely]] {
            // The low byte of each truncated value, packed into four bytes.
            const __m128i t = _mm256_cvttpd_epi32(v);
            const std::uint32_t colours = static_cast<std::uint32_t>(
                _mm_cvtsi128_si32(_mm_shuffle_epi8(t, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1))));
            std::memcpy(&drawnColours[k], &colours, sizeof colours);
        } else {
            alignas(32) double shades[4];
            _mm256_store_pd(shades, shade);
            for (int lane = 0; lane < 4; ++lane) drawnColours[k + lane] = ShadeColour(static_cast<float>(shades[lane]));
        }
    }
}
#endif

void ShadeFaces(const Light& l, int drawn) {
#if defined(__x86_64__)
    if (wideVectors) return ShadeFacesFour(l, drawn);
#endif
    ShadeFacesTwo(l, drawn);
}

int TurnVertices(const Turn& t) {
#if defined(__x86_64__)
    if (wideVectors) return TurnVerticesFour(t);
#endif
    return TurnVerticesTwo(t);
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
            const std::uint64_t first[2] = {word(p0, p1), word(p2, colour)}, second[2] = {word(p2, p3), word(p0, colour)};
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

void RunHeadScene() {
    // Loaded while the last intro caption is still showing; the music's clock has not started.
    // A missing model was reported by the program at start; the scene runs on without one.
    LoadHeadModel(headModelPath);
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
