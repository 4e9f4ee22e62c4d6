// Cost of one frame of the other scenes, against the 14.27 ms of a 70 Hz frame.
#include <benchmark/benchmark.h>

#include "bench/machine.h"
#include "demo/demo.h"
#include "host/virtual/virtual_host.h"
#include "platform/frame.h"
#include "platform/pc.h"
#include "scenes/scenes.h"

namespace {

void BM_StepParticleField200(benchmark::State& state) {
    SetUpMachine();
    VirtualHost host;
    SetHost(&host);
    SetTextMode50();
    static ParticleField field;
    InitParticleField(field);
    for (int i = 0; i < 200; ++i) StepParticleField(field);
    for (auto _ : state) StepParticleField(field);  // includes the virtual retrace wait and the copy
    state.counters["particles"] = field.particleCount;
    SetHost(nullptr);
}
BENCHMARK(BM_StepParticleField200);

}  // namespace
