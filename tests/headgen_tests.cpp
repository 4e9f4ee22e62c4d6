// The shipped head model, read and drawn by the demo's own code: its file
// form, its size, a closed outward-wound surface, and how it sits on screen.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "head/head.h"
#include "machine_fixture.h"

namespace {

const char* const ModelPath = TMT_SOURCE_DIR "/assets/head.rwx";

class HeadModelTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_TRUE(LoadHeadModel(ModelPath));
    }
};

struct Rotated {
    double x, y, z;
};

// A model point turned as the scene turns vertices, in doubles: the 3D
// reference the rounded screen picture is checked against.
Rotated Turn(const MeshVertex& v, const HeadAngles& a) {
    const double sA = SinTable[a.z], cA = CosTable[a.z], sB = SinTable[a.y], cB = CosTable[a.y];
    const double sC = SinTable[a.x], cC = CosTable[a.x];
    const double x1 = v.x * cA - v.y * sA, y1 = v.x * sA + v.y * cA;
    const double x2 = x1 * cB - v.z * sB, z2 = x1 * sB + v.z * cB;
    return {x2, y1 * cC - z2 * sC, y1 * sC + z2 * cC};
}

TEST(HeadModelFile, IsDosTextInTheReadersGrammar) {
    std::ifstream in(ModelPath, std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    int vertexLines = 0, faceLines = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(start, end - start);
        start = end + 2;
        ASSERT_LT(line.size(), 255u) << line;
        ASSERT_EQ(line.find_first_of("\r\n\t\x1a"), std::string::npos) << line;
        const std::string key = line.substr(0, line.find(' '));
        static const std::set<std::string> known = {"ModelBegin", "ClumpBegin", "#",        "Vertex",
                                                    "Quad",       "Triangle",   "ClumpEnd", "ModelEnd"};
        EXPECT_TRUE(known.count(key)) << line;
        vertexLines += key == "Vertex";
        faceLines += key == "Quad" || key == "Triangle";
    }
    // Every statement reached the store: nothing was dropped for size.
    ASSERT_TRUE(LoadHeadModel(ModelPath));
    EXPECT_EQ(Mesh.vertexCount, vertexLines);
    EXPECT_EQ(Mesh.faceCount, faceLines);
}

TEST_F(HeadModelTest, CountsAndSizeSuitTheStoreAndTheScreen) {
    EXPECT_LE(Mesh.vertexCount, 3000);
    EXPECT_GE(Mesh.faceCount, 1500);
    EXPECT_LE(Mesh.faceCount, 3200);
    double reach = 0.0;
    for (int i = 0; i < Mesh.vertexCount; ++i) {
        const MeshVertex& v = Mesh.vertices[i];
        reach = std::max(reach, std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z));
    }
    EXPECT_GE(reach, 0.8);
    EXPECT_LE(reach, 1.0);
    int quads = 0, degenerate = 0;
    for (int f = 0; f < Mesh.faceCount; ++f) {
        const MeshFace& face = Mesh.faces[f];
        for (std::int16_t i : face.index) ASSERT_TRUE(i >= 0 && i < Mesh.vertexCount) << "face " << f;
        quads += face.index[3] != face.index[0];
        const MeshVertex& n = FaceNormals[f];
        degenerate += n.x == 0.0f && n.y == 0.0f && n.z == 0.0f;
    }
    EXPECT_GT(quads, Mesh.faceCount / 2);
    EXPECT_EQ(degenerate, 0);  // a zero normal would shade flat 128 whatever the turn
}

// Closed and consistently wound: every edge is walked once each way, and the
// enclosed volume is positive, so all right-hand normals point outward.
TEST_F(HeadModelTest, SurfaceIsClosedAndWoundOutward) {
    std::map<std::pair<int, int>, int> edges;
    double volume = 0.0;
    for (int f = 0; f < Mesh.faceCount; ++f) {
        const MeshFace& face = Mesh.faces[f];
        const int corners = face.index[3] == face.index[0] ? 3 : 4;
        for (int k = 0; k < corners; ++k) ++edges[{face.index[k], face.index[(k + 1) % corners]}];
        const MeshVertex& a = Mesh.vertices[face.index[0]];
        for (int k = 1; k + 1 < corners; ++k) {
            const MeshVertex& b = Mesh.vertices[face.index[k]];
            const MeshVertex& c = Mesh.vertices[face.index[k + 1]];
            volume += double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                      double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                      double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
        }
    }
    int unmatched = 0;
    for (const auto& [edge, count] : edges) {
        const auto back = edges.find({edge.second, edge.first});
        unmatched += count != 1 || back == edges.end() || back->second != 1;
    }
    EXPECT_EQ(unmatched, 0);
    EXPECT_GT(volume / 6.0, 1.0);  // cubic units; a head of radius ~0.9 holds well over one
}

// The scene's back-face test on the rounded screen corners keeps the faces
// on the viewer's side of the head and drops those behind it, and agrees
// with the shading normal: a face kept is one whose normal turns toward the
// eye at (0, 0, 3). Only faces seen nearly edge-on, or only a few pixels
// large, may go either way.
TEST_F(HeadModelTest, BackFaceTestKeepsTheFacesTurnedToTheViewer) {
    const HeadAngles views[] = {{3, 2, 185, 0},    {180, 0, 180, 0},   {360, 0, 180, 0},   {60, 40, 280, 0},
                                {135, 90, 405, 0}, {300, 200, 680, 0}, {390, 260, 110, 0}, {600, 500, 30, 0}};
    for (const HeadAngles& a : views) {
        DrawHeadFrameFast(a);
        int wrong = 0;
        std::vector<std::pair<double, bool>> depthKept;
        for (int f = 0; f < Mesh.faceCount; ++f) {
            const MeshFace& face = Mesh.faces[f];
            const float w = FaceWinding(ScreenVertices[face.index[1]], ScreenVertices[face.index[2]],
                                        ScreenVertices[face.index[3]]);
            const bool kept = w <= 0.0f;
            const Rotated n = Turn(FaceNormals[f], a);
            const int corners = face.index[3] == face.index[0] ? 3 : 4;
            Rotated c{0, 0, 0};
            for (int k = 0; k < corners; ++k) {
                const Rotated p = Turn(Mesh.vertices[face.index[k]], a);
                c = {c.x + p.x / corners, c.y + p.y / corners, c.z + p.z / corners};
            }
            const Rotated eye{-c.x, -c.y, 3.0 - c.z};
            const double facing =
                (n.x * eye.x + n.y * eye.y + n.z * eye.z) /
                std::sqrt((n.x * n.x + n.y * n.y + n.z * n.z) * (eye.x * eye.x + eye.y * eye.y + eye.z * eye.z));
            // A face of a few pixels can turn over when its corners round to
            // whole pixels; only faces clearly seen and clearly turned count.
            if (std::fabs(facing) > 0.3 && std::fabs(w) >= 10.0f) wrong += kept != (facing > 0.0);
            depthKept.emplace_back(c.z, kept);
        }
        EXPECT_EQ(wrong, 0) << "angles " << a.z << " " << a.y << " " << a.x;
        std::sort(depthKept.begin(), depthKept.end());
        const int tenth = Mesh.faceCount / 10;
        int nearKept = 0, farKept = 0;
        for (int k = 0; k < tenth; ++k) {
            farKept += depthKept[k].second;
            nearKept += depthKept[depthKept.size() - 1 - k].second;
        }
        EXPECT_GT(nearKept, tenth * 9 / 10) << "angles " << a.z << " " << a.y << " " << a.x;
        EXPECT_LT(farKept, tenth / 10) << "angles " << a.z << " " << a.y << " " << a.x;
    }
}

// In the scene's first frame the head stands upright and looks at the
// viewer: the crown at the top of the screen, the neck at the bottom, the
// nose tip (the vertex furthest forward) near the middle column.
TEST_F(HeadModelTest, FirstFrameShowsTheHeadUprightFacingTheViewer) {
    HeadAngles a = StartAngles;
    AdvanceAngles(a);
    DrawHeadFrameFast(a);
    int crown = 0, neck = 0, nose = 0;
    for (int i = 1; i < Mesh.vertexCount; ++i) {
        if (Mesh.vertices[i].z > Mesh.vertices[crown].z) crown = i;
        if (Mesh.vertices[i].z < Mesh.vertices[neck].z) neck = i;
        if (Mesh.vertices[i].y > Mesh.vertices[nose].y) nose = i;
    }
    float top = 1e9f, bottom = -1e9f;
    for (int i = 0; i < Mesh.vertexCount; ++i) {
        top = std::min(top, ScreenVertices[i].y);
        bottom = std::max(bottom, ScreenVertices[i].y);
    }
    EXPECT_LE(ScreenVertices[crown].y, top + 8.0f);  // the nearer brow may rise a little higher
    EXPECT_GE(ScreenVertices[neck].y, bottom - 12.0f);
    EXPECT_LT(ScreenVertices[crown].y, -70.0f);
    EXPECT_LE(std::fabs(ScreenVertices[nose].x), 6.0f);
    EXPECT_GT(ScreenVertices[nose].y, ScreenVertices[crown].y + 50.0f);
    EXPECT_LT(ScreenVertices[nose].y, ScreenVertices[neck].y - 50.0f);
}

// Over one pass of the tune (about 970 frames at 70 a second) the turning
// head fills most of the screen's height and seldom reaches past an edge.
TEST_F(HeadModelTest, TurningHeadFillsTheScreenAndSeldomLeavesIt) {
    HeadAngles a = StartAngles;
    int frames = 0, leaving = 0;
    double height = 0.0;
    for (int n = 0; n < 970; ++n) {
        AdvanceAngles(a);
        if (n % 5 != 0) continue;  // every fifth frame is sample enough
        ++frames;
        DrawHeadFrameFast(a);
        float top = 1e9f, bottom = -1e9f, left = 1e9f, right = -1e9f;
        for (int i = 0; i < Mesh.vertexCount; ++i) {
            top = std::min(top, ScreenVertices[i].y);
            bottom = std::max(bottom, ScreenVertices[i].y);
            left = std::min(left, ScreenVertices[i].x);
            right = std::max(right, ScreenVertices[i].x);
        }
        leaving += top < -100.0f || bottom > 99.0f || left < -160.0f || right > 159.0f;
        height += bottom - top + 1.0;
    }
    EXPECT_GT(height / frames, 150.0);
    EXPECT_LT(leaving, frames / 5);
}

}  // namespace
