// Cost of one head-scene frame: rotate and project, clear, back-face test,
// shade and fill; for the shipped model and for a sphere of the store's size.
#include <benchmark/benchmark.h>

#include <cmath>

#include "driver/demo.h"
#include "driver/tables.h"
#include "head/head.h"
#include "platform/frame.h"
#include "platform/pc.h"

namespace {

void Setup() {
    ResetProgramState();
    BuildGeometryTables();
    AllocateFrameBuffer();
}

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
        DrawHeadFrame(angles);
        DissolveFrame(GraphicsScreen);
        benchmark::ClobberMemory();
    }
    state.counters["faces"] = Mesh.faceCount;
    state.counters["vertices"] = Mesh.vertexCount;
}

void BM_HeadFrameShippedModel(benchmark::State& state) {
    Setup();
    if (!LoadHeadModel(TMT_SOURCE_DIR "/assets/head.rwx") || Mesh.faceCount == 0) {
        state.SkipWithError("assets/head.rwx has no faces");
        return;
    }
    RunFrames(state);
}
BENCHMARK(BM_HeadFrameShippedModel);

void BM_HeadFrameSphere(benchmark::State& state) {
    Setup();
    BuildSphere();
    RunFrames(state);
}
BENCHMARK(BM_HeadFrameSphere);

void BM_HeadFrameEmpty(benchmark::State& state) {
    Setup();
    Mesh.vertexCount = 0;
    Mesh.faceCount = 0;
    RunFrames(state);
}
BENCHMARK(BM_HeadFrameEmpty);

}  // namespace
