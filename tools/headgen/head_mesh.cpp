// Turns the head's field into a mesh the demo can draw without a depth buffer.
//
// The surface is sampled along rays from a short vertical line inside the
// head, on a latitude-longitude grid whose poles are the crown and the
// bottom of the neck, taking each ray's outermost crossing: the result is a
// closed surface without folds. Rows and columns are packed where the
// features are (face, ears) and thinned near the poles. The demo draws faces in file order with back-face removal
// only, so the file is ordered deepest-first by distance below the convex
// hull: in the hollows (eye sockets, mouth, under the chin, behind the
// nose wings) what lies deeper is painted first and what stands out covers it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>

#include "head_model.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// Rays start on a vertical line inside the head (sculpting frame, cm). The
// start slides down as the rays turn downward: high up, the rays meet the
// eye sockets and ears head-on; low down, they meet the jaw's underside and
// the neck instead of grazing them. Rays of one meridian never cross (a ray
// that starts lower also points lower), so every ray still meets the
// surface in order and the grid cannot fold.
constexpr double AxisZ = 0.5;
constexpr double UpperStart = -2.0, LowerStart = -7.0;

Vec3 RayStart(double theta) {
    const double a = 1.65, b = 2.25;  // the slide, in ray angle from straight up
    const double u = std::clamp((theta - a) / (b - a), 0.0, 1.0);
    return {0.0, UpperStart + (LowerStart - UpperStart) * u * u * (3.0 - 2.0 * u), AxisZ};
}

constexpr int Columns = 64;  // divisible by 4: rings near the poles use every 2nd or 4th
constexpr int Rings = 44;    // between the two poles
constexpr int MaxFaces = 3200;
constexpr int FaceBudget = 3150;

Vec3 Direction(double theta, double phi) {
    return {std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi)};
}

// Distance from start along dir to the outermost crossing of the surface.
double SurfaceDistance(Vec3 start, Vec3 dir) {
    double t = 30.0;
    double prev = t;
    for (int n = 0; n < 4000; ++n) {
        const double d = HeadField(start + dir * t);
        if (d <= 0.0) break;
        prev = t;
        t -= std::max(0.01, 0.4 * d);
    }
    double lo = t, hi = prev;  // inside at lo, outside at hi
    for (int n = 0; n < 32; ++n) {
        const double mid = 0.5 * (lo + hi);
        (HeadField(start + dir * mid) <= 0.0 ? lo : hi) = mid;
    }
    return lo;
}

Vec3 SurfacePoint(double theta, double phi) {
    const Vec3 start = RayStart(theta), d = Direction(theta, phi);
    return start + d * SurfaceDistance(start, d);
}

// Positions in [a, b], count + 1 of them, at equal steps of the integral of
// a density: more samples where it is high.
std::vector<double> Spread(int count, double a, double b, int steps, const std::function<double(double)>& density) {
    std::vector<double> cdf(steps + 1, 0.0);
    for (int i = 0; i < steps; ++i) cdf[i + 1] = cdf[i] + density(a + (b - a) * (i + 0.5) / steps);
    std::vector<double> out;
    int k = 0;
    for (int n = 0; n <= count; ++n) {
        const double target = cdf[steps] * n / count;
        while (k < steps - 1 && cdf[k + 1] < target) ++k;
        const double span = cdf[k + 1] - cdf[k];
        const double f = span > 0.0 ? (target - cdf[k]) / span : 0.0;
        out.push_back(a + (b - a) * (k + std::clamp(f, 0.0, 1.0)) / steps);
    }
    out.front() = a;
    out.back() = b;
    return out;
}

double Bell(double x, double centre, double width) {
    const double u = (x - centre) / width;
    return std::exp(-u * u);
}

// Around the head, from the front (0) to the back (pi): the face, the ears.
double ColumnDensity(double phi) { return 1.0 + 1.6 * Bell(phi, 0.0, 0.55) + 1.0 * Bell(phi, 1.82, 0.22); }

// From the crown (0) to the bottom of the neck (pi): how far the surface
// moves per unit of ray angle, averaged over a few meridians, so rings lie
// at even steps over the surface; twice as close from the brow to the chin
// and over the ears.
double RingDensity(double theta) {
    const double h = 1e-3;
    const double meridians[][2] = {{0.0, 2.0}, {0.5, 1.5}, {1.1, 1.0}, {1.82, 1.5}, {2.5, 1.0}, {Pi, 0.5}};
    double move = 0.0;
    // Capped: where a ray slips past an overhang (under the nose) the hit
    // jumps, and uncapped that jump would pull a crowd of rings onto it.
    for (const auto& [phi, weight] : meridians) {
        const double rate = Length(SurfacePoint(theta + h, phi) - SurfacePoint(theta - h, phi)) / (2 * h);
        move += weight * std::min(rate, 30.0);
    }
    const double y = SurfacePoint(theta, 0.0).y;
    const double face = std::clamp((y + 13.0) / 1.5, 0.0, 1.0) * std::clamp((3.5 - y) / 1.5, 0.0, 1.0);
    return move * (1.0 + 1.0 * face);
}

// Rings near the poles keep every 2nd or 4th column: by the size of the
// ring (cm from the vertical axis of the ray starts), not by its angle, so
// the rounded rim at the bottom of the neck keeps its full count.
int RingStep(double ringRadius) { return ringRadius < 1.3 ? 4 : ringRadius < 2.8 ? 2 : 1; }

struct Grid {
    std::vector<double> phi;               // Columns entries, increasing, phi[0] = 0
    std::vector<double> theta;             // Rings + 2 entries, poles included
    std::vector<int> step;                 // per ring
    std::vector<std::vector<int>> vertex;  // [ring][column] -> vertex, -1 where thinned
};

void AddFace(std::vector<ModelFace>& faces, int a, int b, int c) { faces.push_back({{a, b, c, a}, 3}); }
void AddFace(std::vector<ModelFace>& faces, int a, int b, int c, int d) { faces.push_back({{a, b, c, d}, 4}); }

// Corner order: down a meridian first, then along the ring toward larger
// phi. d(theta) x d(phi) points outward, so the right-hand normal of corners
// 0, 1, 2 is outward for every face made here.
void Stitch(const Grid& g, std::vector<ModelFace>& faces) {
    const int last = Rings + 1;
    for (int i = 0; i + 1 <= last; ++i) {
        const int sa = i == 0 ? Columns : g.step[i];
        const int sb = i + 1 == last ? Columns : g.step[i + 1];
        auto up = [&](int j) { return i == 0 ? g.vertex[0][0] : g.vertex[i][j % Columns]; };
        auto down = [&](int j) { return i + 1 == last ? g.vertex[last][0] : g.vertex[i + 1][j % Columns]; };
        if (i == 0) {
            for (int j = 0; j < Columns; j += sb) AddFace(faces, up(0), down(j), down(j + sb));
        } else if (i + 1 == last) {
            for (int j = 0; j < Columns; j += sa) AddFace(faces, up(j), down(0), up(j + sa));
        } else if (sa == sb) {
            for (int j = 0; j < Columns; j += sa) AddFace(faces, up(j), down(j), down(j + sa), up(j + sa));
        } else if (sa == 2 * sb) {
            for (int j = 0; j < Columns; j += sa) {
                AddFace(faces, up(j), down(j), down(j + sb));
                AddFace(faces, up(j), down(j + sb), up(j + sa));
                AddFace(faces, up(j + sa), down(j + sb), down(j + sa));
            }
        } else if (sb == 2 * sa) {
            for (int j = 0; j < Columns; j += sb) {
                AddFace(faces, up(j), down(j), up(j + sa));
                AddFace(faces, up(j + sa), down(j), down(j + sb));
                AddFace(faces, up(j + sa), down(j + sb), up(j + sb));
            }
        } else {
            std::fprintf(stderr, "headgen: ring steps %d and %d do not nest\n", sa, sb);
            std::abort();
        }
    }
}

// How far corner 3 of a quad lies off the plane of corners 0, 1, 2, per unit of diagonal.
double Warp(const std::vector<Vec3>& v, const ModelFace& f) {
    const Vec3 a = v[f.corner[0]], b = v[f.corner[1]], c = v[f.corner[2]], d = v[f.corner[3]];
    const Vec3 n = Cross(b - a, c - a);
    const double len = Length(n);
    if (len == 0.0) return 1.0;
    const double diag = std::max(Length(c - a), Length(d - b));
    return std::fabs(Dot(d - a, n)) / len / diag;
}

// The demo fills a quad as (0, 1, 2) and (2, 3, 0): its diagonal runs from
// corner 0 to corner 2. Pick the diagonal whose middle lies nearer the true
// surface (the convex one on a bump, the concave one in a hollow).
bool OtherDiagonalFits(const std::vector<Vec3>& v, const ModelFace& f) {
    const Vec3 a = v[f.corner[0]], b = v[f.corner[1]], c = v[f.corner[2]], d = v[f.corner[3]];
    return std::fabs(HeadField((b + d) * 0.5)) < std::fabs(HeadField((a + c) * 0.5));
}

// The corner where a quad folds inward (seen along its mean normal), or -1
// when it is convex. The demo tests a quad's facing on corners 1, 2, 3 and
// fills it from corners 0, 1, 2 and 2, 3, 0: on a folded quad these disagree.
int ReflexCorner(const std::vector<Vec3>& v, const ModelFace& f) {
    const Vec3 a = v[f.corner[0]], b = v[f.corner[1]], c = v[f.corner[2]], d = v[f.corner[3]];
    const Vec3 n = Cross(c - a, d - b);
    for (int k = 0; k < 4; ++k) {
        const Vec3 p = v[f.corner[(k + 3) % 4]], q = v[f.corner[k]], r = v[f.corner[(k + 1) % 4]];
        if (Dot(Cross(q - p, r - q), n) <= 0.0) return k;
    }
    return -1;
}

ModelFace Rotated(const ModelFace& f, int k) {
    return {{f.corner[k], f.corner[(k + 1) % 4], f.corner[(k + 2) % 4], f.corner[(k + 3) % 4]}, 4};
}

double TriangleArea(Vec3 a, Vec3 b, Vec3 c) { return Length(Cross(b - a, c - a)); }

double SpanArea(const std::vector<Vec3>& v, const ModelFace& f) {
    const Vec3 a = v[f.corner[0]], b = v[f.corner[1]], c = v[f.corner[2]], d = v[f.corner[3]];
    return std::min(TriangleArea(a, b, c), TriangleArea(b, c, d));
}

// Folded quads become two triangles cut through the fold; then the most
// warped quads, while the face budget lasts.
void Split(std::vector<ModelFace>& faces, const std::vector<Vec3>& v) {
    std::vector<int> order(faces.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<double> warp(faces.size(), 0.0);
    std::vector<bool> split(faces.size(), false);
    int total = static_cast<int>(faces.size());
    for (std::size_t k = 0; k < faces.size(); ++k) {
        if (faces[k].count != 4) continue;
        warp[k] = Warp(v, faces[k]);
        const int reflex = ReflexCorner(v, faces[k]);
        if (reflex >= 0) {
            faces[k] = Rotated(faces[k], reflex);  // the cut from corner 0 runs through the fold
            split[k] = true;
            ++total;
        } else {
            // Of the two corner orders that keep the better diagonal, the one
            // whose tested corners 1, 2, 3 and normal corners 0, 1, 2 span
            // the most area: a short edge there would let rounding on the
            // screen flip the test.
            const int r = OtherDiagonalFits(v, faces[k]) ? 1 : 0;
            const ModelFace p = Rotated(faces[k], r), q = Rotated(faces[k], r + 2);
            faces[k] = SpanArea(v, q) > SpanArea(v, p) ? q : p;
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](int p, int q) { return warp[p] > warp[q]; });
    for (int k : order) {
        if (warp[k] < 0.1 || total >= FaceBudget) break;
        if (split[k]) continue;
        split[k] = true;
        ++total;
    }
    std::vector<ModelFace> out;
    for (std::size_t k = 0; k < faces.size(); ++k) {
        const ModelFace& f = faces[k];
        if (split[k]) {
            AddFace(out, f.corner[0], f.corner[1], f.corner[2]);
            AddFace(out, f.corner[2], f.corner[3], f.corner[0]);
        } else {
            out.push_back(f);
        }
    }
    faces.swap(out);
}

// Distance of each face's centre below the convex hull of all vertices,
// measured as the smallest gap to a supporting plane over many directions.
std::vector<double> HullDepth(const Model& m) {
    constexpr int Directions = 2000;
    std::vector<Vec3> dir;
    std::vector<double> support;
    const double golden = Pi * (3.0 - std::sqrt(5.0));
    for (int k = 0; k < Directions; ++k) {
        const double y = 1.0 - 2.0 * (k + 0.5) / Directions;
        const double r = std::sqrt(1.0 - y * y);
        const Vec3 d{r * std::cos(golden * k), y, r * std::sin(golden * k)};
        double h = -1e30;
        for (const Vec3& p : m.vertices) h = std::max(h, Dot(p, d));
        dir.push_back(d);
        support.push_back(h);
    }
    std::vector<double> depth;
    for (const ModelFace& f : m.faces) {
        Vec3 c{0, 0, 0};
        for (int k = 0; k < f.count; ++k) c = c + m.vertices[f.corner[k]];
        c = c * (1.0 / f.count);
        double gap = 1e30;
        for (int k = 0; k < Directions; ++k) gap = std::min(gap, support[k] - Dot(c, dir[k]));
        depth.push_back(gap);
    }
    return depth;
}

double Quantise(double v) {
    const double q = std::nearbyint(v * 1e4) / 1e4;
    return q == 0.0 ? 0.0 : q;  // no "-0"
}

}  // namespace

Vec3 FaceNormal(const Model& m, const ModelFace& f) {
    const Vec3 v0 = m.vertices[f.corner[0]];
    return Cross(m.vertices[f.corner[1]] - v0, m.vertices[f.corner[2]] - v0);
}

Model BuildHeadModel(double radius) {
    Grid g;
    // Columns: the right half from the front round to the back, mirrored, so
    // the mesh is exactly symmetric and has a column down the nose.
    const std::vector<double> half = Spread(Columns / 2, 0.0, Pi, 4096, ColumnDensity);
    g.phi.assign(Columns, 0.0);
    for (int j = 0; j <= Columns / 2; ++j) g.phi[j] = half[j];
    for (int j = 1; j < Columns / 2; ++j) g.phi[Columns - j] = 2.0 * Pi - half[j];
    g.theta = Spread(Rings + 1, 0.0, Pi, 400, RingDensity);
    g.step.assign(Rings + 2, 1);
    g.vertex.assign(Rings + 2, std::vector<int>(Columns, -1));

    // Every ring sampled in full on the right half first, to size it.
    std::vector<std::vector<Vec3>> ring(Rings + 2);
    for (int i = 1; i <= Rings; ++i) {
        double around = 0.0;
        for (int j = 0; j <= Columns / 2; ++j) {
            Vec3 p = SurfacePoint(g.theta[i], g.phi[j]);
            if (j == 0 || j == Columns / 2) p.x = 0.0;
            ring[i].push_back(p);
            around += std::hypot(p.x, p.z - AxisZ);
        }
        g.step[i] = RingStep(around / (Columns / 2 + 1));
    }
    // Neighbouring rings may differ by a factor of two at most: lower the coarser.
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 1; i < Rings; ++i) {
            int& a = g.step[i];
            int& b = g.step[i + 1];
            if (a > 2 * b) a = 2 * b, changed = true;
            if (b > 2 * a) b = 2 * a, changed = true;
        }
    }

    std::vector<Vec3> v;  // sculpting frame
    auto add = [&](Vec3 p) {
        v.push_back(p);
        return static_cast<int>(v.size()) - 1;
    };
    g.vertex[0][0] = add(SurfacePoint(0.0, 0.0));
    for (int i = 1; i <= Rings; ++i) {
        for (int j = 0; j <= Columns / 2; j += g.step[i]) g.vertex[i][j] = add(ring[i][j]);
        for (int j = Columns / 2 + g.step[i]; j < Columns; j += g.step[i]) {
            const Vec3 p = v[g.vertex[i][Columns - j]];
            g.vertex[i][j] = add({-p.x, p.y, p.z});
        }
    }
    g.vertex[Rings + 1][0] = add(SurfacePoint(Pi, 0.0));

    Model m;
    Stitch(g, m.faces);
    Split(m.faces, v);

    // Centre of the smallest sphere round it (x stays 0 by symmetry).
    Vec3 c{0, 0, 0};
    for (const Vec3& p : v) c = c + p;
    c = c * (1.0 / v.size());
    c.x = 0.0;
    for (int n = 1; n <= 4000; ++n) {
        const Vec3* far = &v[0];
        for (const Vec3& p : v)
            if (Dot(p - c, p - c) > Dot(*far - c, *far - c)) far = &p;
        c = c + (*far - c) * (1.0 / (n + 1));
        c.x = 0.0;
    }
    double reach = 0.0;
    for (const Vec3& p : v) reach = std::max(reach, Length(p - c));
    const double scale = radius / reach;

    // Sculpting (x side, y up, z front) to the scene: z up, y front, x
    // mirrored to keep the frame right-handed (so normals stay outward).
    for (const Vec3& p : v) {
        const Vec3 q = (p - c) * scale;
        m.vertices.push_back({Quantise(-q.x), Quantise(q.z), Quantise(q.y)});
    }

    const std::vector<double> depth = HullDepth(m);
    std::vector<int> order(m.faces.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int p, int q) { return depth[p] > depth[q]; });
    std::vector<ModelFace> sorted;
    for (int k : order) sorted.push_back(m.faces[k]);
    m.faces.swap(sorted);
    if (m.faces.size() > MaxFaces) {
        std::fprintf(stderr, "headgen: %zu faces, more than the demo holds\n", m.faces.size());
        std::abort();
    }
    return m;
}
