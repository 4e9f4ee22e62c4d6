// The head: model reader, face normals, FillTriangle and the rotating scene.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "head/fast.h"
#include "head/head.h"
#include "machine_fixture.h"
#include "text/text.h"

namespace {

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

void ReadText(const std::string& text) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    ReadModel(f);
    std::fclose(f);
}

std::vector<int> Face(int k) {
    const MeshFace& f = Mesh.faces[k];
    return {f.index[0], f.index[1], f.index[2], f.index[3]};
}

std::vector<float> Vertex(int k) {
    const MeshVertex& v = Mesh.vertices[k];
    return {v.x, v.y, v.z};
}

std::string TempPath(const char* name) { return ::testing::TempDir() + name; }

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::uint64_t Fnv1a(std::uint64_t hash, const std::uint8_t* bytes, int n) {
    for (int k = 0; k < n; ++k) hash = (hash ^ bytes[k]) * 0x100000001b3u;
    return hash;
}
constexpr std::uint64_t FnvBasis = 0xcbf29ce484222325u;

// A 32-bit LCG of our own, so the hostile cases do not depend on the library.
struct Lcg {
    std::uint32_t state;
    std::uint32_t Next() { return state = state * 1664525u + 1013904223u; }
    int Below(int n) { return static_cast<int>((std::uint64_t(Next()) * std::uint32_t(n)) >> 32); }
    double Unit() { return Next() / 4294967296.0; }  // 0 <= u < 1
};

// Runs body once on every fast path the machine has, then goes back to the one it had.
template <class Body>
void ForEachFastPath(Body body) {
    const struct {
        HeadFramePath path;
        const char* name;
    } paths[] = {{HeadFramePath::Vector, "vector path"}, {HeadFramePath::WideVector, "wide vector path"}};
    const HeadFramePath chosen = headFramePath;
    for (const auto& p : paths) {
        if (!HeadFramePathRuns(p.path)) continue;
        headFramePath = p.path;
        body(p.name);
    }
    headFramePath = chosen;
}

// "" when the pictures agree, else where and how they first differ.
std::string FirstDifference(const std::uint8_t* definition, const std::uint8_t* fast) {
    for (int k = 0; k < ScreenBytes; ++k)
        if (definition[k] != fast[k])
            return "first at pixel (" + std::to_string(k % ScreenWidth) + ", " + std::to_string(k / ScreenWidth) +
                   "): the definition draws " + std::to_string(definition[k]) + ", the fast path " +
                   std::to_string(fast[k]);
    return "";
}

// The hash of the definition's pictures against fixtures/head_frames_<name>.txt.
void ExpectStoredHash(const std::string& name, std::uint64_t hash) {
    const std::string path = TMT_FIXTURE_DIR "/head_frames_" + name + ".txt";
    if (std::getenv("TMT_UPDATE_FIXTURES") != nullptr) std::ofstream(path) << hash << "\n";
    std::uint64_t stored = 0;
    std::ifstream(path) >> stored;
    EXPECT_EQ(hash, stored) << "the definition's " << name << " pictures changed; if that is meant, "
                            << "scripts/update-fixtures stores the new ones";
}

// ---- words and numbers ----

TEST(HeadReader, GetWordSplitsOnSpacesOnly) {
    struct Case {
        const char* line;
        int n;
        const char* word;
    } cases[] = {
        {"Vertex 1 2 3", 0, "Vertex"},
        {"Vertex 1 2 3", 3, "3"},
        {"   Quad   1  2", 1, "1"},
        {"Quad 1 2", 2, "2"},
        {"Quad 1 2", 7, "2"},  // past the last word: the last word again
        {"Quad 1 2 ", 3, ""},  // ... unless the line ends in a space
        {"", 0, ""},
        {"     ", 4, ""},
        {"Vertex\t1 2", 0, "Vertex\t1"},  // a tab is part of its word
        {"a b", 255, "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetWord(c.n, c.line), c.word) << '"' << c.line << "\" " << c.n;
}

TEST(HeadReader, CoordinatesAreWholeDecimalWordsRoundedToSingle) {
    struct Case {
        const char* word;
        float value;
    } cases[] = {
        {"0.5", 0.5f},
        {"-1", -1.0f},
        {"2e-1", 0.2f},
        {"+3", 3.0f},
        {"1E+2", 100.0f},
        {"0.1", 0.1f},
        {"1.", 1.0f},
        {".5", 0.5f},
        {"-.25", -0.25f},
        {"16777217", 16777216.0f},  // rounded once, to the nearest single
        {"1e39", Inf},
        {"-1e39", -Inf},
        {"1e-50", 0.0f},
        {"1e99999999999", Inf},
        {"1.4e-45", 1.4e-45f},  // the smallest subnormal survives
        {"", 0.0f},
        {".", 0.0f},
        {"x", 0.0f},
        {"1e", 0.0f},
        {"1e+", 0.0f},
        {"1e5x", 0.0f},
        {"--1", 0.0f},
        {"1,5", 0.0f},
        {"0x10", 0.0f},
        {"nan", 0.0f},
        {"inf", 0.0f},
        {"1.2.3", 0.0f},
        {"3\t", 0.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(CoordinateValue(c.word), c.value) << '"' << c.word << '"';
}

TEST(HeadReader, IndicesAreWholeDecimalIntegersSaturatedTo16Bits) {
    struct Case {
        const char* word;
        int value;
    } cases[] = {
        {"5", 5},         {"-5", -5},       {"+7", 7},          {"04", 4},
        {"32767", 32767}, {"99999", 32767}, {"-99999", -32768}, {"123456789012345678901234567890", 32767},
        {"", 0},          {"-", 0},         {"x", 0},           {"1.0", 0},
        {"1e2", 0},       {"7 ", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(IndexValue(c.word), c.value) << '"' << c.word << '"';
}

// ---- lines and files ----

TEST(HeadReader, FaceLinesGiveZeroBasedFourIndexFaces) {
    struct Case {
        const char* line;
        std::vector<int> face;
    } cases[] = {
        {"Triangle 1 2 3", {0, 1, 2, 0}},
        {"Quad 1 2 3 4", {0, 1, 2, 3}},
        {"Polygon 3 5 6 7", {4, 5, 6, 4}},
        {"Polygon 4 5 6 7 8", {4, 5, 6, 7}},
        {"Polygon 5 1 2 3 4 5", {0, 1, 2, 0}},
        {"Polygon 04 1 2 3 4", {0, 1, 2, 0}},  // the count is compared as text
        {"Polygon 4 1 2 3", {0, 1, 2, 2}},     // the missing corner repeats the last word
        {"Triangle 1 x 3", {0, -1, 2, 0}},
        {"  Quad 1   2 3 4 tex 0.5", {0, 1, 2, 3}},
        {"Triangle 99999 0 -5", {32766, -1, -6, 32766}},
        {"Triangle -32768 1 2", {32767, 0, 1, 32767}},  // the subtraction wraps in 16 bits
    };
    for (const Case& c : cases) {
        ReadText(std::string(c.line) + "\r\n");
        ASSERT_EQ(Mesh.faceCount, 1) << c.line;
        EXPECT_EQ(Face(0), c.face) << c.line;
        EXPECT_EQ(Mesh.vertexCount, 0);
    }
}

TEST(HeadReader, VertexLinesGiveThreeCoordinates) {
    struct Case {
        const char* line;
        std::vector<float> vertex;
    } cases[] = {
        {"Vertex 0.5 -1 2e-1", {0.5f, -1.0f, 0.2f}},
        {"Vertex 1 2", {1.0f, 2.0f, 2.0f}},   // word 3 repeats the last word
        {"Vertex 1 2 ", {1.0f, 2.0f, 0.0f}},  // word 3 is empty
        {"   Vertex  7  8   9 0.25 0.75", {7.0f, 8.0f, 9.0f}},
        {"Vertex 1 a 3", {1.0f, 0.0f, 3.0f}},
    };
    for (const Case& c : cases) {
        ReadText(std::string(c.line) + "\r\n");
        ASSERT_EQ(Mesh.vertexCount, 1) << c.line;
        EXPECT_EQ(Vertex(0), c.vertex) << c.line;
        EXPECT_EQ(Mesh.faceCount, 0);
    }
}

TEST(HeadReader, OtherLinesChangeNothing) {
    for (const char* line : {"vertex 1 2 3", "TRIANGLE 1 2 3", "Vertex\t1 2 3", "Trianglex 1 2 3", "ClumpBegin",
                             "Color 1 0 0", "# Vertex 1 2 3", "", "    ", "Surface 0.5 0.3 0.1"}) {
        ReadText("Vertex 1 1 1\r\nTriangle 1 1 1\r\n" + std::string(line) + "\r\n");
        EXPECT_EQ(Mesh.vertexCount, 1) << line;
        EXPECT_EQ(Mesh.faceCount, 1) << line;
    }
}

TEST(HeadReader, DosTextFileRules) {
    const std::string longLine = "Vertex 1 2" + std::string(243, ' ') + "3456";  // "34" are characters 254 and 255
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::vector<float>> vertices;
        int faces;
    } cases[] = {
        {"empty file", "", {}, 0},
        {"CR LF", "Vertex 1 2 3\r\nVertex 4 5 6\r\n", {{1, 2, 3}, {4, 5, 6}}, 0},
        {"lone CR", "Vertex 1 2 3\rVertex 4 5 6\r\r\nTriangle 1 2 3", {{1, 2, 3}, {4, 5, 6}}, 1},
        {"LF alone", "Vertex 1 2 3\nVertex 4 5 6", {{1, 2, 3}, {4, 5, 6}}, 0},
        {"no final line end", "Vertex 1 2 3", {{1, 2, 3}}, 0},
        {"Ctrl-Z ends the file", "Vertex 1 2 3\r\n\x1AVertex 4 5 6\r\n", {{1, 2, 3}}, 0},
        {"Ctrl-Z inside a line", "Vertex 1 2 3\x1A 4\r\nVertex 4 5 6\r\n", {{1, 2, 3}}, 0},
        {"long line", longLine + "\r\nVertex 7 8 9\r\n", {{1, 2, 34}, {7, 8, 9}}, 0},
        {"long line, rest read on", std::string(300, 'x') + " Vertex\r\nVertex 7 8 9\r\n", {{7, 8, 9}}, 0},
    };
    for (const Case& c : cases) {
        ReadText("Vertex 9 9 9\r\nQuad 1 1 1 1\r\n");  // a read always starts from an empty store
        ReadText(c.text);
        ASSERT_EQ(Mesh.vertexCount, static_cast<int>(c.vertices.size())) << c.name;
        for (std::size_t k = 0; k < c.vertices.size(); ++k) EXPECT_EQ(Vertex(k), c.vertices[k]) << c.name;
        EXPECT_EQ(Mesh.faceCount, c.faces) << c.name;
    }
}

TEST(HeadReader, VertexNumbersRunOverTheWholeFile) {
    ReadText(
        "ModelBegin\r\nClumpBegin\r\nVertex 0 0 0\r\nVertex 1 0 0\r\nVertex 0 1 0\r\nTriangle 1 2 3\r\nClumpEnd\r\n"
        "ClumpBegin\r\nTriangle 4 5 6\r\nVertex 0 0 1\r\nVertex 1 0 1\r\nVertex 0 1 1\r\nClumpEnd\r\nModelEnd\r\n");
    ASSERT_EQ(Mesh.vertexCount, 6);
    ASSERT_EQ(Mesh.faceCount, 2);
    EXPECT_EQ(Face(1), (std::vector<int>{3, 4, 5, 3}));  // refers to vertices that follow it
    EXPECT_EQ(Vertex(5), (std::vector<float>{0, 1, 1}));
}

TEST(HeadReader, LinesBeyondTheStoreAreIgnored) {
    std::string text;
    for (int k = 1; k <= MaxVertices + 5; ++k) text += "Vertex " + std::to_string(k) + " 0 0\r\n";
    for (int k = 1; k <= MaxFaces + 5; ++k) text += "Triangle " + std::to_string(k) + " 1 2\r\n";
    ReadText(text);
    EXPECT_EQ(Mesh.vertexCount, MaxVertices);
    EXPECT_EQ(Mesh.faceCount, MaxFaces);
    EXPECT_EQ(Mesh.verticesLeftOut, 5);  // counted, so that the program can say so
    EXPECT_EQ(Mesh.facesLeftOut, 5);
    EXPECT_EQ(Mesh.vertices[MaxVertices - 1].x, 3000.0f);
    EXPECT_EQ(Mesh.faces[MaxFaces - 1].index[0], 3199);
}

TEST(HeadReader, MissingFileGivesAnEmptyModel) {
    ReadText("Vertex 1 1 1\r\nTriangle 1 1 1\r\n");
    EXPECT_FALSE(LoadHeadModel("/nonexistent/head.rwx"));
    EXPECT_EQ(Mesh.vertexCount, 0);
    EXPECT_EQ(Mesh.faceCount, 0);
    EXPECT_TRUE(LoadHeadModel(TMT_FIXTURE_DIR "/cube.rwx"));
    EXPECT_EQ(Mesh.vertexCount, 8);
    EXPECT_EQ(Mesh.faceCount, 6);
}

TEST(HeadReader, ModelInTheCurrentDirectoryComesFirst) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "head_cwd";
    std::filesystem::create_directories(dir);
    WriteFile((dir / "head.rwx").string(), "Vertex 1 2 3\r\nVertex 4 5 6\r\n");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const bool found = LoadHeadModel(nullptr);
    std::filesystem::current_path(previous);
    EXPECT_TRUE(found);
    EXPECT_EQ(Mesh.vertexCount, 2);
}

// ---- normals ----

TEST(HeadNormals, RightHandNormalsScaledTo32767) {
    struct Case {
        const char* name;
        std::vector<std::vector<float>> corners;
        std::vector<float> normal;
    } cases[] = {
        {"x then y", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 32767}},
        {"order flips it", {{0, 0, 0}, {0, 2, 0}, {2, 0, 0}}, {0, 0, -32767}},
        {"edge lengths do not matter", {{0, 0, 0}, {3, 0, 0}, {0, 0, 4}}, {0, -32767, 0}},
        {"fourth corner off the plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {0, 0, 32767}},
        {"collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {0, 0, 0}},
        {"repeated corner", {{1, 2, 3}, {4, 5, 6}, {1, 2, 3}}, {0, 0, 0}},
        {"overflowing cross product", {{0, 0, 0}, {1e30f, 0, 0}, {0, 1e30f, 0}}, {NaN, NaN, NaN}},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const auto& v : c.corners)
            text += "Vertex " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + "\r\n";
        text += c.corners.size() == 4 ? "Quad 1 2 3 4\r\n" : "Triangle 1 2 3\r\n";
        ReadText(text);
        ComputeFaceNormals();
        const MeshVertex n = FaceNormals[0];
        if (std::isnan(c.normal[0])) {
            EXPECT_TRUE(std::isnan(n.z)) << c.name;  // defined, and never drawn as a shade outside 0..255
        } else {
            EXPECT_EQ((std::vector<float>{n.x, n.y, n.z}), c.normal) << c.name;
        }
    }
}

TEST(HeadNormals, FacesNamingMissingVerticesGetTheZeroNormal) {
    for (const char* face : {"Triangle 0 1 2", "Triangle 1 2 4", "Triangle -5 1 2", "Triangle 1 99999 2"}) {
        ReadText(std::string("Vertex 0 0 0\r\nVertex 1 0 0\r\nVertex 0 1 0\r\n") + face + "\r\n");
        FaceNormals[0] = {7, 7, 7};
        ComputeFaceNormals();
        EXPECT_EQ((std::vector<float>{FaceNormals[0].x, FaceNormals[0].y, FaceNormals[0].z}),
                  (std::vector<float>{0, 0, 0}))
            << face;
    }
    ReadText("Vertex 0 0 0\r\n");
    FaceNormals[0] = {7, 7, 7};
    ComputeFaceNormals();
    EXPECT_EQ(FaceNormals[0].x, 7.0f);  // no faces: nothing touched
}

// ---- FillTriangle ----

using RowRanges = std::map<int, std::pair<int, int>>;  // screen row -> first and last column

class FillTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ClearFrame();
    }
    // Rows of FrameBuffer with anything in them; each must be one unbroken run.
    static RowRanges Filled() {
        RowRanges rows;
        for (int y = 0; y < ScreenHeight; ++y) {
            int first = -1, last = -1, count = 0;
            for (int x = 0; x < ScreenWidth; ++x)
                if (FrameBuffer[y * ScreenWidth + x] != 0) {
                    if (first < 0) first = x;
                    last = x;
                    ++count;
                }
            if (count == 0) continue;
            EXPECT_EQ(count, last - first + 1) << "row " << y << " has a gap";
            rows[y] = {first, last};
        }
        return rows;
    }
    static RowRanges Fill(ScreenVertex a, ScreenVertex b, ScreenVertex c) {
        ClearFrame();
        FillTriangle(a, b, c, 5);
        return Filled();
    }
};

TEST_F(FillTest, ListedTrianglesFillTheirRows) {
    struct Case {
        const char* name;
        ScreenVertex a, b, c;
        RowRanges rows;
    } cases[] = {
        {"flat top, long edge left",
         {0, 0},
         {4, 0},
         {0, 4},
         {{100, {160, 164}}, {101, {160, 163}}, {102, {160, 162}}, {103, {160, 161}}, {104, {160, 160}}}},
        {"flat top, long edge right: the edges meet and stop",
         {4, 0},
         {0, 0},
         {0, 4},
         {{100, {160, 164}}, {101, {160, 163}}, {102, {160, 162}}, {103, {160, 161}}}},
        {"flat bottom: upper half alone",
         {0, 0},
         {-2, 2},
         {2, 2},
         {{100, {160, 160}}, {101, {159, 161}}, {102, {158, 162}}}},
        {"all on one row", {-5, 3}, {0, 3}, {5, 3}, {}},
        {"middle vertex on the long edge: lower half only",
         {0, 0},
         {2, 2},
         {4, 4},
         {{102, {162, 162}}, {103, {163, 163}}, {104, {164, 164}}}},
        {"wholly below the screen", {0, 100}, {50, 120}, {-50, 140}, {}},
        {"wholly above the screen", {0, -300}, {50, -200}, {-50, -101}, {}},
        {"right of the screen: column 319",
         {200, 0},
         {250, 0},
         {200, 2},
         {{100, {319, 319}}, {101, {319, 319}}, {102, {319, 319}}}},
        {"left of the screen: column 0, the edges meet on the last row",
         {-200, 0},
         {-250, 0},
         {-200, 2},
         {{100, {0, 0}}, {101, {0, 0}}}},
        // Past 256 pixels the long edge wraps in 16 bits: rows whose left column
        // then exceeds the right one are refused, and the edge keeps stepping back.
        {"16-bit wrap", {250, 0}, {250, 4}, {762, 4}, {{100, {319, 319}}, {104, {319, 319}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Fill(c.a, c.b, c.c), c.rows) << c.name;
    // Taller than the screen: rows above it are skipped, the first row below it ends the fill.
    const RowRanges tall = Fill({0, -150}, {-10, 150}, {10, 150});
    ASSERT_EQ(tall.size(), 200u);
    EXPECT_EQ(tall.begin()->second, (std::pair<int, int>{159, 161}));  // 50 rows of 4/128 each way
    EXPECT_EQ(tall.rbegin()->second, (std::pair<int, int>{153, 167}));
}

TEST_F(FillTest, VertexOrderDoesNotChangeTheTriangle) {
    const ScreenVertex v[3] = {{0, -3}, {6, 0}, {-3, 3}};
    const RowRanges expected = {{97, {160, 160}},  {98, {160, 162}},  {99, {159, 164}}, {100, {159, 166}},
                                {101, {158, 163}}, {102, {158, 160}}, {103, {157, 157}}};
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& o : orders) EXPECT_EQ(Fill(v[o[0]], v[o[1]], v[o[2]]), expected) << o[0] << o[1] << o[2];
}

TEST_F(FillTest, EdgePositionsTruncateTowardZero) {
    // A vertical sliver at x = position / 128: one pixel on each of its lower rows.
    struct Case {
        int position, column;
    } cases[] = {{-1, 160}, {-127, 160}, {-128, 159}, {-129, 159}, {127, 160}, {128, 161}, {-256, 158}};
    for (const Case& c : cases) {
        const float x = c.position / 128.0f;
        EXPECT_EQ(Fill({x, 0}, {x, 1}, {x, 2}), (RowRanges{{101, {c.column, c.column}}, {102, {c.column, c.column}}}))
            << c.position;
    }
}

TEST_F(FillTest, CallerVerticesStayUntouched) {
    const ScreenVertex a{5, 9}, b{0, -4}, c{-7, 2};
    FillTriangle(a, b, c, 1);
    EXPECT_EQ(a.y, 9.0f);
    EXPECT_EQ(b.y, -4.0f);
    EXPECT_EQ(c.x, -7.0f);
}

TEST_F(FillTest, HostileVerticesStayInsideTheFrame) {
    // The frame in a block of its own: a guard before it, then its padding,
    // which ends the block, so that the sanitizers catch any byte past it.
    // Guard and padding hold a sentinel no fill here draws. The fills may
    // read and rewrite padding bytes as they were (whole-word merges), but
    // must change none, nor any guard byte, and must draw the definition's picture.
    constexpr int Guard = 4096;
    constexpr std::uint8_t Sentinel = 0xA5, Colour = 3;
    std::vector<std::uint8_t> block(Guard + ScreenBytes + FramePadding, Sentinel);
    std::uint8_t* const allocated = FrameBuffer;
    FrameBuffer = block.data() + Guard;
    const auto outsideChanged = [&] {
        int changed = 0;
        for (int k = 0; k < Guard; ++k) changed += block[k] != Sentinel;
        for (int k = Guard + ScreenBytes; k < static_cast<int>(block.size()); ++k) changed += block[k] != Sentinel;
        return changed;
    };
    std::vector<std::uint8_t> definition;

    // Any corners, through FillTriangle and FillTriangleFast.
    const float values[] = {0,     1e30f,     -1e30f, Inf, -Inf, NaN,  255.9f, -256,
                            40000, -70000.5f, 3e38f,  159, 99,   -160, -100};
    std::vector<std::array<ScreenVertex, 3>> any;
    for (float x : values)
        for (float y : values) {
            any.push_back({{{x, y}, {y, -x}, {0, 10}}});
            any.push_back({{{x, -y}, {-x, y}, {y, x}}});
            any.push_back({{{x, y}, {159, 99}, {y, 99}}});  // down to the frame's last byte
        }
    for (const bool fast : {false, true}) {
        std::fill(FrameBuffer, FrameBuffer + ScreenBytes, 0);
        for (const auto& t : any) (fast ? FillTriangleFast : FillTriangle)(t[0], t[1], t[2], Colour);
        if (!fast) definition.assign(FrameBuffer, FrameBuffer + ScreenBytes);
        EXPECT_EQ(FirstDifference(definition.data(), FrameBuffer), "") << (fast ? "FillTriangleFast" : "FillTriangle");
        EXPECT_EQ(outsideChanged(), 0) << (fast ? "FillTriangleFast" : "FillTriangle");
    }

    // Whole-number corners on the screen's edges and in its corners, through the integer fill.
    const std::int16_t xs[] = {-160, -159, 0, 151, 152, 158, 159}, ys[] = {-100, -99, 0, 92, 98, 99};
    std::vector<ScreenTriangle> edges;
    for (std::int16_t x : xs)
        for (std::int16_t y : ys) {
            edges.push_back({{{x, y}, {159, 99}, {x, 99}}, Colour});
            edges.push_back({{{x, y}, {159, y}, {159, 99}}, Colour});
            edges.push_back({{{-160, -100}, {x, y}, {159, static_cast<std::int16_t>(y - 1)}}, Colour});
        }
    std::fill(FrameBuffer, FrameBuffer + ScreenBytes, 0);
    for (const ScreenTriangle& t : edges) {
        const auto v = [](ScreenPoint p) { return ScreenVertex{float(p.x), float(p.y)}; };
        FillTriangle(v(t.corner[0]), v(t.corner[1]), v(t.corner[2]), t.colour);
    }
    definition.assign(FrameBuffer, FrameBuffer + ScreenBytes);
    ForEachFastPath([&](const char* path) {
        std::fill(FrameBuffer, FrameBuffer + ScreenBytes, 0);
        for (std::size_t k = 0; k < edges.size(); k += 9)  // runs of up to nine, as the scene queues them
            FillTrianglesOnScreen(edges.data() + k, static_cast<int>(std::min<std::size_t>(9, edges.size() - k)));
        EXPECT_EQ(FirstDifference(definition.data(), FrameBuffer), "") << path;
        EXPECT_EQ(outsideChanged(), 0) << path;
    });
    FrameBuffer = allocated;
}

// ---- scene arithmetic ----

TEST(HeadScene, ProjectionPutsOneUnitAtDepthZeroOn100Pixels) {
    struct Case {
        float x2, y3, z3;
        bool shown;
        float x, y;
    } cases[] = {
        {1, 0, 0, true, 100, 0},
        {1, 0, 1, true, 150, 0},
        {0, -1, 1.5f, true, 0, -200},
        {0, 0, 2.999f, true, 0, 0},
        {0, 0, -1e30f, true, 0, 0},
        {0.125f, 0.375f, 0, true, 12, 38},  // 12.5 and 37.5: halves go to the even neighbour
        {-0.125f, -0.375f, 0, true, -12, -38},
        {1, 1, 3, false, 0, 0},  // at the eye
        {1, 1, 4, false, 0, 0},  // behind it
        {1, 1, NaN, false, 0, 0},
        {NaN, 0, 0, false, 0, 0},
        {Inf, 0, 0, false, 0, 0},
        {3e38f, 0, 2, false, 0, 0},  // beyond single's range after the scaling
    };
    for (const Case& c : cases) {
        ScreenVertex p{0, 0};
        ASSERT_EQ(ProjectVertex(c.x2, c.y3, c.z3, p), c.shown) << c.x2 << " " << c.y3 << " " << c.z3;
        if (c.shown) {
            EXPECT_EQ(p.x, c.x) << c.x2 << " " << c.z3;
            EXPECT_EQ(p.y, c.y) << c.y3 << " " << c.z3;
        }
    }
}

TEST(HeadScene, WindingAndShade) {
    // Face order (0,0), (10,0), (0,10): corners 1, 2 and then 0 for a triangle.
    EXPECT_EQ(FaceWinding({10, 0}, {0, 10}, {0, 0}), -100.0f);
    EXPECT_EQ(FaceWinding({0, 10}, {10, 0}, {0, 0}), 100.0f);
    EXPECT_EQ(FaceWinding({1, 1}, {2, 2}, {5, 5}), 0.0f);

    struct Case {
        float s;
        int colour;
    } cases[] = {{32767, 255}, {256, 129},  {255, 128},  {0, 128}, {-1, 127},
                 {-256, 127},  {-257, 126}, {-32767, 0}, {NaN, 0}, {Inf, 0}};
    for (const Case& c : cases) EXPECT_EQ(ShadeColour(c.s), c.colour) << c.s;
}

TEST(HeadScene, AnglesReduceBeforeTheyAdvance) {
    HeadAngles a = StartAngles;
    std::vector<int> z, y, x, light;
    for (int frame = 1; frame <= 1500; ++frame) {
        AdvanceAngles(a);
        z.push_back(a.z);
        y.push_back(a.y);
        x.push_back(a.x);
        light.push_back(a.light);
        ASSERT_TRUE(a.z >= 3 && a.z <= 720 && a.y >= 2 && a.y <= 720 && a.x >= 5 && a.x <= 720 && a.light < 720);
    }
    EXPECT_EQ(std::vector<int>(z.begin(), z.begin() + 3), (std::vector<int>{3, 6, 9}));
    EXPECT_EQ(std::vector<int>(z.begin() + 238, z.begin() + 242), (std::vector<int>{717, 720, 3, 6}));
    EXPECT_EQ(std::vector<int>(y.begin() + 358, y.begin() + 362), (std::vector<int>{718, 720, 2, 4}));
    EXPECT_EQ(std::vector<int>(x.begin(), x.begin() + 2), (std::vector<int>{185, 190}));
    EXPECT_EQ(std::vector<int>(x.begin() + 106, x.begin() + 110), (std::vector<int>{715, 720, 5, 10}));
    EXPECT_EQ(light[0], 1);
    EXPECT_EQ(light[719], 0);
}

TEST(HeadScene, CaptionFollowsTheMusicRow) {
    struct Case {
        int row, caption;
    } cases[] = {{1, 0}, {16, 0}, {17, 1}, {32, 1}, {33, 2}, {48, 2}, {49, 3}, {64, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(HeadCaption(static_cast<std::uint8_t>(c.row)), HeadCaptions[c.caption]) << c.row;
    EXPECT_EQ(HeadCaptions[0], "SYNCHRONIZED PC SPEAKER MUSIC");
    EXPECT_EQ(HeadCaptions[3], "THE QUINTESSENCE OF DESIGN");
}

// ---- frames ----

class HeadFrameTest : public MachineTest {
protected:
    // No rotation: a vertex (x, y, 0) lands at (100 x, 100 y).
    static constexpr HeadAngles Straight{0, 0, 0, 0};
    static int Count(std::uint8_t colour) {
        int n = 0;
        for (int k = 0; k < ScreenBytes; ++k) n += FrameBuffer[k] == colour;
        return n;
    }
    static int Lit() { return ScreenBytes - Count(0); }
};

TEST_F(HeadFrameTest, FacesThatCannotBeShownAreLeftOut) {
    const std::string good = "Vertex 0 0 0\r\nVertex 0.5 0 0\r\nVertex 0 0.5 0\r\n";
    struct Case {
        const char* name;
        std::string model;
        bool drawn;
    } cases[] = {
        {"front face", good + "Triangle 1 2 3\r\n", true},
        {"back face", good + "Triangle 1 3 2\r\n", false},
        {"index 0", good + "Triangle 0 2 3\r\n", false},
        {"index past the last vertex", good + "Triangle 1 2 4\r\n", false},
        {"negative index", good + "Quad 1 2 3 -5\r\n", false},
        {"huge index", good + "Triangle 1 99999 3\r\n", false},
        {"word that is no number", good + "Triangle 1 2 x\r\n", false},
        {"vertex at the eye", good + "Vertex 0.5 0.5 3\r\nQuad 1 2 4 3\r\n", false},
        {"vertex behind the eye", good + "Vertex 0.5 0.5 7\r\nQuad 1 2 4 3\r\n", false},
        {"vertex not a number", "Vertex 0 0 0\r\nVertex 0.5 0 0\r\nVertex 0 1e39 0\r\nTriangle 1 2 3\r\n", false},
        {"quad, shown", good + "Vertex 0.5 0.5 0\r\nQuad 1 2 4 3\r\n", true},
    };
    for (const Case& c : cases) {
        ReadText(c.model);
        ComputeFaceNormals();
        std::fill(FrameBuffer, FrameBuffer + ScreenBytes, 1);
        DrawHeadFrame(Straight);
        EXPECT_EQ(Lit() > 0, c.drawn) << c.name;
    }
}

TEST_F(HeadFrameTest, QuadIsTwoTrianglesTestedOnCornersOneToThree) {
    // Corners 1, 2, 3 turn clockwise on the screen, corners 0, 1, 2 the other way: still drawn.
    ReadText("Vertex 0.3 0.3 0\r\nVertex 0 0 0\r\nVertex 0.4 0 0\r\nVertex 0 0.4 0\r\nQuad 1 2 3 4\r\n");
    ComputeFaceNormals();
    DrawHeadFrame(Straight);
    std::vector<std::uint8_t> scene(FrameBuffer, FrameBuffer + ScreenBytes);
    const std::uint8_t colour = scene[(100 + 10) * ScreenWidth + 160 + 10];
    ClearFrame();
    const ScreenVertex p0{30, 30}, p1{0, 0}, p2{40, 0}, p3{0, 40};
    FillTriangle(p0, p1, p2, colour);
    FillTriangle(p2, p3, p0, colour);
    EXPECT_EQ(scene, std::vector<std::uint8_t>(FrameBuffer, FrameBuffer + ScreenBytes));
    EXPECT_NE(colour, 0);
}

TEST_F(HeadFrameTest, LaterFacesPaintOverEarlierOnes) {
    // Two front faces, one flat and one tilted toward the screen's y axis, so their shades differ.
    const std::string vertices =
        "Vertex -0.5 -0.5 0\r\nVertex 0.5 -0.5 0\r\nVertex -0.5 0.5 0\r\n"
        "Vertex -0.3 -0.3 -0.5\r\nVertex 0.7 -0.3 -0.5\r\nVertex -0.3 0.7 0.5\r\n";
    const int centre = 100 * ScreenWidth + 160 - 5;
    std::uint8_t shade[2];
    for (int order = 0; order < 2; ++order) {
        ReadText(vertices +
                 (order == 0 ? "Triangle 1 2 3\r\nTriangle 4 5 6\r\n" : "Triangle 4 5 6\r\nTriangle 1 2 3\r\n"));
        ComputeFaceNormals();
        DrawHeadFrame(Straight);
        shade[order] = FrameBuffer[centre];
    }
    ReadText(vertices + "Triangle 1 2 3\r\n");
    ComputeFaceNormals();
    DrawHeadFrame(Straight);
    EXPECT_EQ(shade[1], FrameBuffer[centre]);  // the flat face, drawn last, is on top
    EXPECT_NE(shade[0], shade[1]);
}

// ---- the scene on the virtual host ----

class HeadSceneRun : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        host.SetRetraceLimit(5000);
        SetVideoMode(VideoGraphics);
        StartTune(0);
    }
    void TearDown() override {
        RestoreTimerHandler();
        headModelPath = nullptr;
        MachineTest::TearDown();
    }
};

TEST_F(HeadSceneRun, EmptyModelStillLastsUntilRow64WithItsCaptions) {
    // Each caption as WriteCentred draws it, to compare the screen with.
    struct Caption {
        int firstX, lastX;
        std::vector<std::uint8_t> pixels;
    } captions[4];
    for (int c = 0; c < 4; ++c) {
        std::fill(GraphicsScreen, GraphicsScreen + ScreenBytes, 0);
        WriteCentred(15, HeadCaptions[c]);
        const int cells = static_cast<int>(HeadCaptions[c].size());
        captions[c].firstX = 8 * (20 - cells / 2);
        captions[c].lastX = captions[c].firstX + 8 * cells - 1;
        captions[c].pixels.assign(GraphicsScreen, GraphicsScreen + ScreenBytes);
    }
    std::fill(GraphicsScreen, GraphicsScreen + ScreenBytes, 77);  // the intro's last caption, say

    headModelPath = "/nonexistent/head.rwx";
    int previousRow = -1, captionErrors = 0, retraces = 0;
    host.SetFrameObserver([&](const RetraceEvent&) {
        ++retraces;
        if (previousRow >= 1) {
            // The caption on the screen was chosen from the row read after the last retrace.
            const Caption& want = captions[(previousRow - 1) / 16];
            for (int y = 180; y < 192; ++y)
                for (int x = want.firstX; x <= want.lastX; ++x)
                    captionErrors += GraphicsScreen[y * ScreenWidth + x] != want.pixels[y * ScreenWidth + x];
        }
        previousRow = musicRow.load();
    });
    RunHeadScene();
    EXPECT_EQ(musicOn.load(), 1);
    EXPECT_EQ(musicRow.load(), 64);
    EXPECT_GE(host.Ticks(), 252);
    EXPECT_LT(host.Ticks(), 256);
    EXPECT_EQ(retraces, host.Retraces());
    EXPECT_EQ(captionErrors, 0);
    // The frame that ends the scene writes its caption too; the rest has dissolved to black.
    for (int k = 0; k < 180 * ScreenWidth; ++k) ASSERT_EQ(GraphicsScreen[k], 0) << k;
    const Caption& last = captions[3];
    for (int y = 180; y < 192; ++y)
        for (int x = last.firstX; x <= last.lastX; ++x)
            ASSERT_EQ(GraphicsScreen[y * ScreenWidth + x], last.pixels[y * ScreenWidth + x]);
}

// The picture above the caption rows (the caption font is not the head's to fix),
// stored as a greyscale PGM of palette indices.
constexpr int PictureRows = 180;
constexpr int PictureBytes = PictureRows * ScreenWidth;

std::vector<std::uint8_t> ReadPgm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();
    std::vector<std::uint8_t> pixels(std::istreambuf_iterator<char>(in), {});
    if (magic != "P5" || width != ScreenWidth || height != PictureRows || pixels.size() != PictureBytes) return {};
    return pixels;
}

void WritePgm(const std::string& path, const std::uint8_t* pixels) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << ScreenWidth << " " << PictureRows << "\n255\n";
    out.write(reinterpret_cast<const char*>(pixels), PictureBytes);
}

TEST_F(HeadSceneRun, CubeFrameMatchesTheStoredImage) {
    constexpr int ShownAt = 150;  // retraces into the scene: six dissolved frames of a turning cube
    const std::string fixture = TMT_FIXTURE_DIR "/cube_retrace150.pgm";
    std::vector<std::uint8_t> shown;
    const bool update = std::getenv("TMT_UPDATE_FIXTURES") != nullptr;
    const HeadFramePath chosen = headFramePath;
    if (update) headFramePath = HeadFramePath::Plain;  // the stored picture comes from the definition
    headModelPath = TMT_FIXTURE_DIR "/cube.rwx";
    host.SetFrameObserver([&](const RetraceEvent& e) {
        if (e.retrace == ShownAt) shown.assign(GraphicsScreen, GraphicsScreen + PictureBytes);
    });
    RunHeadScene();
    headFramePath = chosen;
    ASSERT_EQ(Mesh.faceCount, 6);
    EXPECT_GE(host.Ticks(), 252);
    EXPECT_LT(host.Ticks(), 256);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(PictureBytes));
    if (update) WritePgm(fixture, shown.data());
    const std::vector<std::uint8_t> stored = ReadPgm(fixture);
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(PictureBytes)) << "cannot read " << fixture;
    int differ = 0, first = -1;
    for (int k = 0; k < PictureBytes; ++k)
        if (shown[k] != stored[k]) {
            if (first < 0) first = k;
            ++differ;
        }
    EXPECT_EQ(differ, 0) << "first at (" << first % ScreenWidth << ", " << first / ScreenWidth << ")";
    int lit = 0;
    for (int k = 0; k < PictureBytes; ++k) lit += shown[k] != 0;
    EXPECT_GT(lit, 2000);  // the cube is there, not a blank frame
}

TEST_F(HeadSceneRun, HostileModelRunsTheWholeScene) {
    std::string text =
        "ModelBegin\r\nVertex 0 0 0\r\nVertex 0.5 0 0\r\nVertex 0 0.5 0\r\nVertex nan inf -inf\r\n"
        "Vertex 1e30 -1e30 1e30\r\nVertex 0 0 3\r\nVertex 1e38 1e38 1e38\r\nVertex 1e-45 0 -1e30\r\n"
        "Vertex 0.0001 0.0001 2.9999\r\nVertex 255.9 -255.9 0\r\n";
    const char* faces[] = {"Triangle 1 2 3",  "Triangle 0 1 2",  "Triangle -5 1 2", "Quad 1 2 3 99999",
                           "Triangle 1 2 6",  "Quad 5 7 8 9",    "Triangle 5 9 10", "Polygon 4 10 9 5 8",
                           "Triangle 1 9 10", "Triangle 2 5 10", "Quad 4 1 2 3",    "Triangle 3 3 3"};
    for (const char* f : faces) text += std::string(f) + "\r\n";
    for (int k = 0; k < MaxFaces; ++k) text += "Triangle 0 1 2\r\n";  // past the store's end
    for (int k = 0; k < MaxVertices; ++k) text += "Vertex 0.1 0.2 0.3\r\n";
    text += std::string(1000, 'Q') + "\r\n\x1A Vertex 1 1 1";
    const std::string path = TempPath("hostile.rwx");
    WriteFile(path, text);
    headModelPath = path.c_str();
    RunHeadScene();
    EXPECT_EQ(Mesh.vertexCount, MaxVertices);
    EXPECT_EQ(Mesh.faceCount, MaxFaces);
    EXPECT_GE(host.Ticks(), 252);
    EXPECT_LT(host.Ticks(), 256);
}

// ---- the head frame: the definition and its fast paths ----
// head_frame.cpp defines every pixel of a frame; each fast path this build
// and processor have must draw the very same. The definition's frames of the
// hostile cases are pinned by hashes in fixtures/, which
// scripts/update-fixtures regenerates from the definition when the picture
// is meant to change.

// A whole turn of the model in Mesh, the 720 frames after which all four
// angles repeat, each drawn by the definition and by every fast path; stops
// at the first frame that differs. Returns the hash of the definition's frames.
std::uint64_t ExpectWholeTurnAlike(const char* model) {
    std::vector<std::uint8_t> definition(ScreenBytes);
    std::uint64_t hash = FnvBasis;
    HeadAngles angles = StartAngles;
    for (int frame = 1; frame <= 720; ++frame) {
        AdvanceAngles(angles);
        std::fill(FrameBuffer, FrameBuffer + ScreenBytes, 0xEE);  // the clear is part of the frame
        DrawHeadFrame(angles);
        definition.assign(FrameBuffer, FrameBuffer + ScreenBytes);
        hash = Fnv1a(hash, FrameBuffer, ScreenBytes);
        bool alike = true;
        ForEachFastPath([&](const char* path) {
            std::fill(FrameBuffer, FrameBuffer + ScreenBytes, 0xEE);
            DrawHeadFrameFast(angles);
            const std::string difference = FirstDifference(definition.data(), FrameBuffer);
            EXPECT_EQ(difference, "") << model << ", frame " << frame << ", " << path;
            alike = alike && difference.empty();
        });
        if (!alike) break;
    }
    return hash;
}

TEST_F(HeadFrameTest, ShippedModelWholeTurnOnEveryPath) {
    // The shipped model moves with its generator: the paths against the definition, no stored hash.
    ASSERT_TRUE(LoadHeadModel(TMT_SOURCE_DIR "/assets/head.rwx"));
    ASSERT_GT(Mesh.faceCount, 1000);
    ExpectWholeTurnAlike("shipped model");
}

TEST_F(HeadFrameTest, HostileModelWholeTurnOnEveryPath) {
    // Points out to radius 3.2 come near the eye (projections thousands of
    // pixels out, past every 16-bit range) or pass it; faces name missing
    // vertices, repeat corners, and cross the screen.
    Lcg rng{12345};
    Mesh.vertexCount = 0;
    const float special[] = {NaN, Inf, -Inf, 1e30f, -1e30f, 1e-45f, 0.0f, 2.9999f, 3.0f, -3.0f};
    for (float v : special) Mesh.vertices[Mesh.vertexCount++] = {v, 0.5f, v};
    while (Mesh.vertexCount < 600) {
        const double radius = 3.2 * std::sqrt(rng.Unit());
        const double x = rng.Unit() * 2 - 1, y = rng.Unit() * 2 - 1, z = rng.Unit() * 2 - 1;
        const double norm = std::sqrt(x * x + y * y + z * z) + 1e-9;
        Mesh.vertices[Mesh.vertexCount++] = {float(radius * x / norm), float(radius * y / norm),
                                             float(radius * z / norm)};
    }
    Mesh.faceCount = 0;
    while (Mesh.faceCount < 200) {
        MeshFace& face = Mesh.faces[Mesh.faceCount++];
        for (std::int16_t& i : face.index) i = static_cast<std::int16_t>(rng.Below(Mesh.vertexCount + 4) - 2);
        if (rng.Below(3) == 0) face.index[3] = face.index[0];
        if (rng.Below(8) == 0) face.index[2] = face.index[1];
    }
    ComputeFaceNormals();
    ExpectStoredHash("hostile", ExpectWholeTurnAlike("hostile model"));
}

TEST_F(FillTest, RandomTrianglesOnEveryPath) {
    // Any corners: whole and fractional, from a few pixels to far off the
    // screen, where positions and steps wrap in 16 bits, and values with no
    // integer at all; through FillTriangle and FillTriangleFast.
    Lcg rng{2024};
    const auto coordinate = [&](double centre) -> float {
        switch (rng.Below(16)) {
        case 0:
            return float((rng.Unit() * 2 - 1) * 2000);
        case 1:
            return float((rng.Unit() * 2 - 1) * 80000);
        case 2:
            return std::array<float, 5>{NaN, Inf, -Inf, 3e38f, -1e10f}[rng.Below(5)];
        case 3:
        case 4:
        case 5:
            return float(centre + (rng.Unit() * 2 - 1) * 40);
        case 6:
        case 7:
            return float(std::floor((rng.Unit() * 2 - 1) * 4000) / 16);
        default:
            return float(std::round(centre + (rng.Unit() * 2 - 1) * 12));
        }
    };
    std::vector<std::uint8_t> definition(ScreenBytes);
    std::uint64_t hash = FnvBasis;
    struct Triangle {
        ScreenVertex v[3];
        std::uint8_t colour;
    };
    for (int batch = 0; batch < 150; ++batch) {
        std::vector<Triangle> run;
        for (int k = 0; k < 20; ++k) {
            const double cx = rng.Below(400) - 200, cy = rng.Below(260) - 130;
            Triangle t;
            for (ScreenVertex& p : t.v) p = {coordinate(cx), coordinate(cy)};
            t.colour = static_cast<std::uint8_t>(1 + rng.Below(255));
            run.push_back(t);
        }
        ClearFrame();
        for (const Triangle& t : run) FillTriangle(t.v[0], t.v[1], t.v[2], t.colour);
        definition.assign(FrameBuffer, FrameBuffer + ScreenBytes);
        hash = Fnv1a(hash, FrameBuffer, ScreenBytes);
        ClearFrame();
        for (const Triangle& t : run) FillTriangleFast(t.v[0], t.v[1], t.v[2], t.colour);
        ASSERT_EQ(FirstDifference(definition.data(), FrameBuffer), "") << "batch " << batch << ", FillTriangleFast";
    }

    // Whole-number corners on the screen, as the scene gives them to the
    // integer fill: runs of one to nine triangles (whole blocks of eight or
    // four and the ragged end), small and screen-wide, flat tops and
    // bottoms, edges more than 256 pixels wide per row, corners on the
    // screen's edges and a few off it, overlapping so that the order shows.
    const auto corner = [&](int cx, int cy, int spread) {
        const int x = std::clamp(cx + rng.Below(2 * spread + 1) - spread, -160, 159);
        const int y = std::clamp(cy + rng.Below(2 * spread + 1) - spread, -100, 99);
        return ScreenPoint{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    };
    std::vector<ScreenTriangle> run;
    for (int trial = 0; trial < 400; ++trial) {
        run.clear();
        const int length = 1 + rng.Below(9);
        for (int k = 0; k < length; ++k) {
            const int spread = std::array<int, 4>{3, 12, 80, 320}[rng.Below(4)];
            const int cx = rng.Below(320) - 160, cy = rng.Below(200) - 100;
            ScreenTriangle t{{corner(cx, cy, spread), corner(cx, cy, spread), corner(cx, cy, spread)},
                             static_cast<std::uint8_t>(1 + rng.Below(255))};
            if (rng.Below(4) == 0) t.corner[1].y = t.corner[rng.Below(2) * 2].y;  // a flat top or bottom
            if (rng.Below(8) == 0)
                t.corner[2] = {static_cast<std::int16_t>(t.corner[0].x > 0 ? -160 : 159),
                               static_cast<std::int16_t>(std::clamp(t.corner[0].y + 1, -100, 99))};
            if (rng.Below(16) == 0) t.corner[rng.Below(3)].y = static_cast<std::int16_t>(rng.Below(2) ? 150 : -300);
            run.push_back(t);
        }
        ClearFrame();
        for (const ScreenTriangle& t : run) {
            const auto v = [](ScreenPoint p) { return ScreenVertex{float(p.x), float(p.y)}; };
            FillTriangle(v(t.corner[0]), v(t.corner[1]), v(t.corner[2]), t.colour);
        }
        definition.assign(FrameBuffer, FrameBuffer + ScreenBytes);
        hash = Fnv1a(hash, FrameBuffer, ScreenBytes);
        bool alike = true;
        ForEachFastPath([&](const char* path) {
            ClearFrame();
            FillTrianglesOnScreen(run.data(), static_cast<int>(run.size()));
            const std::string difference = FirstDifference(definition.data(), FrameBuffer);
            EXPECT_EQ(difference, "") << "trial " << trial << ", " << path;
            alike = alike && difference.empty();
        });
        if (!alike) return;
    }
    ExpectStoredHash("triangles", hash);
}

}  // namespace
