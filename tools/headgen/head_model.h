// The head model: the shape it is sampled from, the mesh it becomes, and the
// RenderWare script text it is stored as. Used by headgen and headgen-preview.
#pragma once

#include <string>
#include <vector>

struct Vec3 {
    double x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(Vec3 a);

// A face of three or four corners (0-based vertex numbers). Corners run
// counter-clockwise seen from outside, so the right-hand normal of corners
// 0, 1, 2 points out of the head.
struct ModelFace {
    int corner[4];
    int count;
};

struct Model {
    std::vector<Vec3> vertices;
    std::vector<ModelFace> faces;
};

// Signed distance, roughly, from a point to the head's surface: negative
// inside. Sculpting frame: centimetres, x to the head's side, y up, z toward
// the face.
double HeadField(Vec3 p);

// The finished model in the scene's frame: z up, +y toward the viewer at the
// first frame (the scene's first x-rotation is a little over a quarter
// turn), centred on the origin, at most `radius` from it.
Model BuildHeadModel(double radius);

// Right-hand normal of corners 0, 1, 2, as the demo computes it (not unit).
Vec3 FaceNormal(const Model& m, const ModelFace& f);

// DOS text, CR LF, in the subset the demo reads.
std::string ModelText(const Model& m);
// Reads "Vertex", "Triangle" and "Quad" lines back; false if a line does not parse.
bool ParseModelText(const std::string& text, Model& m);

// What is wrong with a model, one line each: counts out of range, an edge
// not shared by exactly two faces running opposite ways, inside-out volume.
std::vector<std::string> ModelProblems(const Model& m);
