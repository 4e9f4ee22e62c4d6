// Cost of one head-scene frame: rotate and project, clear, back-face test,
// shade and fill; for the shipped model on each path (the definition, the
// vector passes, the same built for AVX2), the tests' fixed head, a sphere
// and a model at the stores' capacities; the fill alone, on whole-number and
// on fractional corners; and reading hostile model files.
#include <cmath>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/machine.h"
#include "demo/demo.h"
#include "head/fast.h"
#include "head/head.h"
#include "platform/frame.h"
#include "platform/pc.h"

namespace {

// A latitude-longitude sphere of radius 0.9: 40 rings of 75 quads, 3000 faces.
void BuildSphere() {
    constexpr int Rings = 40, Segments = 75;
    Mesh.vertexCount = 0;
    for (int i = 0; i <= Rings; ++i)
        for (int j = 0; j < Segments; ++j) {
            if (Mesh.vertexCount == MaxVertices) break;
            const double t = M_PI * i / Rings, p = 2 * M_PI * j / Segments;
            Mesh.vertices[Mesh.vertexCount++] = {float(0.9 * std::sin(t) * std::cos(p)), float(-0.9 * std::cos(t)),
                                                 float(0.9 * std::sin(t) * std::sin(p))};
        }
    Mesh.faceCount = 0;
    for (int i = 0; i < Rings - 1; ++i)
        for (int j = 0; j < Segments; ++j) {
            const auto at = [](int r, int s) { return static_cast<std::int16_t>(r * Segments + s % Segments); };
            Mesh.faces[Mesh.faceCount++] = {{at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)}};
        }
    ComputeFaceNormals();
}

void RunFrames(benchmark::State& state) {
    HeadAngles angles = StartAngles;
    for (auto _ : state) {
        AdvanceAngles(angles);
        DrawHeadFrameFast(angles);
        DissolveFrame(GraphicsScreen);
        benchmark::ClobberMemory();
    }
    state.counters["faces"] = Mesh.faceCount;
    state.counters["vertices"] = Mesh.vertexCount;
}

void BM_HeadFrameShippedModel(benchmark::State& state) {
    SetUpMachine();
    if (!LoadHeadModel(TMT_SOURCE_DIR "/assets/head.rwx") || Mesh.faceCount == 0) {
        state.SkipWithError("assets/head.rwx has no faces");
        return;
    }
    RunFrames(state);
}
BENCHMARK(BM_HeadFrameShippedModel);

// The same frames on one path: what each path buys.
void BM_HeadFrameShippedModelOn(benchmark::State& state, HeadFramePath path) {
    if (!HeadFramePathRuns(path)) {
        state.SkipWithError("this processor has no such path");
        return;
    }
    const HeadFramePath chosen = headFramePath;
    headFramePath = path;
    BM_HeadFrameShippedModel(state);
    headFramePath = chosen;
}
BENCHMARK_CAPTURE(BM_HeadFrameShippedModelOn, Plain, HeadFramePath::Plain);
BENCHMARK_CAPTURE(BM_HeadFrameShippedModelOn, Vector, HeadFramePath::Vector);
BENCHMARK_CAPTURE(BM_HeadFrameShippedModelOn, WideVector, HeadFramePath::WideVector);

// The fixed copy of a head kept for the tests: a figure that stays
// comparable while the shipped model is regenerated.
void BM_HeadFrameFixedHead(benchmark::State& state) {
    SetUpMachine();
    if (!LoadHeadModel(TMT_SOURCE_DIR "/tests/fixtures/head_golden.rwx") || Mesh.faceCount == 0) {
        state.SkipWithError("tests/fixtures/head_golden.rwx has no faces");
        return;
    }
    RunFrames(state);
}
BENCHMARK(BM_HeadFrameFixedHead);

void BM_HeadFrameSphere(benchmark::State& state) {
    SetUpMachine();
    BuildSphere();
    RunFrames(state);
}
BENCHMARK(BM_HeadFrameSphere);

// A model at the stores' capacities: a sphere of 3000 vertices whose 3200
// faces are large quads and triangles, many of them across the screen.
std::string CapacityModel() {
    std::string text;
    char line[96];
    const int rings = 50, segments = 60;  // 3000 vertices
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const double theta = M_PI * (r + 0.5) / rings, phi = 2 * M_PI * s / segments;
            std::snprintf(line, sizeof line, "Vertex %.4f %.4f %.4f\r\n", 0.95 * std::sin(theta) * std::cos(phi),
                          0.95 * std::cos(theta), 0.95 * std::sin(theta) * std::sin(phi));
            text += line;
        }
    int faces = 0;
    for (int r = 0; r + 1 < rings && faces < MaxFaces; ++r)
        for (int s = 0; s < segments && faces < MaxFaces; ++s, ++faces) {
            const int a = r * segments + s + 1, b = r * segments + (s + 1) % segments + 1;
            std::snprintf(line, sizeof line, "Quad %d %d %d %d\r\n", a, b, b + segments, a + segments);
            text += line;
        }
    // The rest: big triangles spanning the sphere, front and back.
    for (int k = 0; faces < MaxFaces; ++k, ++faces) {
        std::snprintf(line, sizeof line, "Triangle %d %d %d\r\n", 1 + k % 3000, 1 + (k * 7 + 1000) % 3000,
                      1 + (k * 13 + 2000) % 3000);
        text += line;
    }
    return text;
}

void LoadModelText(const std::string& text) {
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    ReadModel(f);
    std::fclose(f);
    ComputeFaceNormals();
}

void BM_HeadFrameCapacityModel(benchmark::State& state) {
    SetUpMachine();
    LoadModelText(CapacityModel());
    RunFrames(state);
}
BENCHMARK(BM_HeadFrameCapacityModel)->Unit(benchmark::kMicrosecond);

// FillTriangleFast: the scene's fill for triangles the integer fill cannot take.
void BM_FillTriangleSmall(benchmark::State& state) {
    SetUpMachine();
    const ScreenVertex a{-3, -2}, b{4, 0}, c{-1, 3};
    for (auto _ : state) {
        FillTriangleFast(a, b, c, 77);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillTriangleSmall);

// Corners that are not whole numbers take the floating-point path.
void BM_FillTriangleFractional(benchmark::State& state) {
    SetUpMachine();
    const ScreenVertex a{-3.25f, -2.5f}, b{4.5f, 0.25f}, c{-1.75f, 3.5f};
    for (auto _ : state) {
        FillTriangleFast(a, b, c, 77);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillTriangleFractional);

void BM_FillTriangleScreenSized(benchmark::State& state) {
    SetUpMachine();
    const ScreenVertex a{-160, -100}, b{159, -40}, c{-100, 99};
    for (auto _ : state) {
        FillTriangleFast(a, b, c, 77);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillTriangleScreenSized);

// Reading a model file a user put in place of head.rwx, however large and
// whatever it holds: under 500 ms each, so that the scene starts while the
// last intro caption is still showing. 50 MB of noise with no Ctrl-Z to end
// it, and a million vertex lines, of which the store keeps the first 3,000.
void ReadModelText(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
        ReadModel(f);
        std::fclose(f);
        benchmark::DoNotOptimize(Mesh.vertexCount);
    }
    state.counters["MB"] = text.size() / 1e6;
}

void BM_ReadModelNoise50MB(benchmark::State& state) {
    std::string noise(50 * 1000 * 1000, '\0');
    std::uint32_t x = 1;
    for (char& c : noise) {
        c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
        if (c == '\x1A') c = ' ';  // a Ctrl-Z would end the file at once
    }
    ReadModelText(state, noise);
}
BENCHMARK(BM_ReadModelNoise50MB)->Unit(benchmark::kMillisecond);

void BM_ReadModelMillionVertexLines(benchmark::State& state) {
    std::string lines;
    for (int k = 0; k < 1000000; ++k) lines += "Vertex 0.1 0.2 0.3\r\n";
    ReadModelText(state, lines);
}
BENCHMARK(BM_ReadModelMillionVertexLines)->Unit(benchmark::kMillisecond);

void BM_HeadFrameEmpty(benchmark::State& state) {
    SetUpMachine();
    Mesh.vertexCount = 0;
    Mesh.faceCount = 0;
    RunFrames(state);
}
BENCHMARK(BM_HeadFrameEmpty);

}  // namespace
