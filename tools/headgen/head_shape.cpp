// The head as a blend of ellipsoids, capsules and a rounded neck, with the
// eye sockets and the mouth cut in. Distances are only approximate (the
// ellipsoid formula underestimates far from the surface), which is all the
// ray march in head_mesh.cpp needs: it steps finely near zero.
#include <algorithm>
#include <cmath>

#include "head_model.h"

double Length(Vec3 a) { return std::sqrt(Dot(a, a)); }

namespace {

double Ellipsoid(Vec3 p, Vec3 c, Vec3 r) {
    const Vec3 q = p - c;
    const Vec3 a{q.x / r.x, q.y / r.y, q.z / r.z};
    const Vec3 b{q.x / (r.x * r.x), q.y / (r.y * r.y), q.z / (r.z * r.z)};
    const double k0 = Length(a);
    const double k1 = Length(b);
    if (k1 == 0.0) return -std::min({r.x, r.y, r.z});
    return k0 * (k0 - 1.0) / k1;
}

// A capsule whose radius runs from ra at a to rb at b.
double RoundCone(Vec3 p, Vec3 a, Vec3 b, double ra, double rb) {
    const Vec3 ab = b - a;
    const double t = std::clamp(Dot(p - a, ab) / Dot(ab, ab), 0.0, 1.0);
    return Length(p - (a + ab * t)) - (ra + (rb - ra) * t);
}

// Turns p about the x axis by `a` radians around centre c (tilts ears back).
Vec3 TiltX(Vec3 p, Vec3 c, double a) {
    const Vec3 q = p - c;
    const double s = std::sin(a), k = std::cos(a);
    return c + Vec3{q.x, q.y * k - q.z * s, q.y * s + q.z * k};
}

// Polynomial smooth minimum: blends within k of the crease.
double SMin(double a, double b, double k) {
    const double h = std::max(k - std::fabs(a - b), 0.0) / k;
    return std::min(a, b) - h * h * k * 0.25;
}
double SMax(double a, double b, double k) { return -SMin(-a, -b, k); }

// The neck: an elliptic column, leaning a little forward at the top, with a
// rounded lower end instead of a cut one.
double Neck(Vec3 p) {
    const double top = -2.0, bottom = -15.5;
    const double lean = (p.y - bottom) / (top - bottom);
    const double cz = -2.4 + 0.8 * lean;
    const double rx = 5.5, rz = 5.1;
    const double ex = p.x / rx, ez = (p.z - cz) / rz;
    const double side = (std::sqrt(ex * ex + ez * ez) - 1.0) * std::min(rx, rz);
    // Rounded-edge column: distance to an inset column, less the rounding.
    const double rounding = 2.5;
    const double qx = side + rounding, qy = bottom + rounding - p.y;
    const double out = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    const double column = out + std::min(std::max(qx, qy), 0.0) - rounding;
    return std::max(column, p.y - top);
}

}  // namespace

double HeadField(Vec3 p) {
    const Vec3 m{std::fabs(p.x), p.y, p.z};  // the head is left-right symmetric

    // Skull and face.
    double d = Ellipsoid(p, {0, 2.7, -1.3}, {7.8, 9.1, 9.8});
    d = SMin(d, Ellipsoid(p, {0, 3.6, 2.4}, {6.8, 6.6, 6.1}), 2.0);                 // forehead
    d = SMin(d, Ellipsoid(p, {0, 6.0, -2.0}, {7.4, 5.8, 7.8}), 2.0);                // parietal breadth
    d = SMin(d, Ellipsoid(p, {0, -4.2, 2.4}, {6.4, 7.3, 6.4}), 2.5);                // face mass
    d = SMin(d, RoundCone(m, {4.7, -7.4, 0.2}, {1.2, -10.4, 6.4}, 1.1, 1.6), 3.0);  // jaw
    d = SMin(d, Ellipsoid(m, {5.1, 0.2, 4.0}, {1.9, 1.3, 2.5}), 1.5);               // cheekbones
    d = SMin(d, Neck(p), 2.6);

    // Brow ridge over the eyes, eye sockets, eyeballs.
    d = SMin(d, Ellipsoid(m, {2.9, 2.5, 7.0}, {2.7, 0.9, 1.6}), 1.0);
    d = SMax(d, -Ellipsoid(m, {3.1, 0.6, 8.8}, {1.95, 1.35, 1.6}), 1.0);
    d = SMin(d, Ellipsoid(m, {3.1, 0.5, 6.4}, {1.35, 1.15, 1.3}), 0.5);

    // Nose: bridge, tip and wings.
    d = SMin(d, RoundCone(p, {0, 1.3, 7.9}, {0, -2.5, 10.2}, 0.6, 0.85), 0.8);
    d = SMin(d, Ellipsoid(p, {0, -3.05, 10.2}, {0.85, 0.8, 0.95}), 0.5);
    d = SMin(d, Ellipsoid(m, {1.0, -3.7, 8.75}, {0.6, 0.5, 0.7}), 0.6);

    // Lips, the mouth between them, and the chin.
    d = SMin(d, Ellipsoid(p, {0, -5.85, 8.3}, {1.9, 0.6, 1.0}), 1.2);
    d = SMin(d, Ellipsoid(p, {0, -7.05, 8.05}, {1.7, 0.65, 1.0}), 1.2);
    d = SMax(d, -Ellipsoid(p, {0, -6.45, 9.4}, {1.9, 0.13, 0.9}), 0.3);
    d = SMin(d, Ellipsoid(p, {0, -9.9, 7.3}, {2.1, 1.7, 1.7}), 1.2);

    // Ears: a slab tilted back, with the bowl of the concha pressed into it.
    const Vec3 earCentre{7.9, -0.9, -1.7};
    const Vec3 e = TiltX(m, earCentre, -0.26);
    double ear = Ellipsoid(e, earCentre, {1.4, 3.2, 1.9});
    ear = SMax(ear, -Ellipsoid(e, {9.3, -1.3, -1.3}, {0.8, 1.35, 0.85}), 0.4);
    d = SMin(d, ear, 0.9);
    return d;
}
