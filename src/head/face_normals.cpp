// Face normals, once per model: the right-hand normal of each face's first
// three corners, scaled so that a rotated component is a shade in -32767..32767.
#include <cmath>

#include "head/convert.h"
#include "head/head.h"

MeshVertex FaceNormals[MaxFaces];

void FaceNormal(std::int16_t face, const MeshVertex* vertices) {
    const MeshFace& f = Mesh.faces[face];
    MeshVertex& n = FaceNormals[face];
    for (int k = 0; k < 3; ++k) {
        if (f.index[k] < 0 || f.index[k] >= Mesh.vertexCount) {
            n = {0.0f, 0.0f, 0.0f};  // the face is never drawn; its shade must not come from outside the store
            return;
        }
    }
    const MeshVertex& v0 = vertices[f.index[0]];
    const MeshVertex& v1 = vertices[f.index[1]];
    const MeshVertex& v2 = vertices[f.index[2]];
    const double e1x = Single(double(v1.x) - v0.x), e1y = Single(double(v1.y) - v0.y),
                 e1z = Single(double(v1.z) - v0.z);
    const double e2x = Single(double(v2.x) - v0.x), e2y = Single(double(v2.y) - v0.y),
                 e2z = Single(double(v2.z) - v0.z);
    n.x = Single(e1y * e2z - e1z * e2y);
    n.y = Single(e1z * e2x - e1x * e2z);
    n.z = Single(e1x * e2y - e1y * e2x);
}

void NormalizeNormal(std::int16_t face) {
    MeshVertex& n = FaceNormals[face];
    const float length = Single(std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z));
    if (length == 0.0f) {
        n = {0.0f, 0.0f, 0.0f};
        return;
    }
    // Multiply first, then divide: the order decides the last bit of the single.
    n.x = Single(double(n.x) * NormalLength / length);
    n.y = Single(double(n.y) * NormalLength / length);
    n.z = Single(double(n.z) * NormalLength / length);
}

void ComputeFaceNormals() {
    for (std::int16_t f = 0; f < Mesh.faceCount; ++f) FaceNormal(f, Mesh.vertices);
    for (std::int16_t f = 0; f < Mesh.faceCount; ++f) NormalizeNormal(f);
}
