// Cost of the platform's frame transfers and of the hosts' per-frame work.
#include <cstring>
#include <random>

#include <benchmark/benchmark.h>

#include "bench/machine.h"
#include "demo/demo.h"
#include "host/virtual/virtual_host.h"
#include "monitor/display.h"
#include "platform/frame.h"
#include "platform/pc.h"
#include "speaker/speaker_synth.h"

namespace {

// Set-up stays outside the loop, so only the transfer is timed. ClobberMemory makes the compiler
// treat the screen as read after each pass, so it cannot drop a pass's stores as overwritten by
// the next.
void BM_DissolveFrame(benchmark::State& state) {
    SetUpMachine();
    for (auto _ : state) {
        DissolveFrame(GraphicsScreen);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DissolveFrame);

void BM_ClearAndShowFrame(benchmark::State& state) {
    SetUpMachine();
    for (auto _ : state) {
        ClearFrame();
        ShowFrame(GraphicsScreen);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClearAndShowFrame);

void BM_RenderDisplayGraphics(benchmark::State& state) {
    SetUpMachine();
    // The fixed seed gives the same pixels on every run, which keeps timings comparable.
    std::mt19937 rng(1);
    for (std::uint8_t& b : GraphicsScreen) b = static_cast<std::uint8_t>(rng());
    DisplayImage image;
    std::int64_t retrace = 0;
    for (auto _ : state) {
        RenderDisplay(++retrace, image);
        benchmark::DoNotOptimize(image.argb.data());
    }
}
BENCHMARK(BM_RenderDisplayGraphics);

void BM_RenderDisplayText50(benchmark::State& state) {
    SetUpMachine();
    SetTextMode50();
    SetCursorShape(20, 0);
    std::mt19937 rng(1);
    for (int i = 0; i < TextBytes; i += 2) {
        TextScreen[i] = "TMT"[rng() % 3];
        TextScreen[i + 1] = static_cast<std::uint8_t>(rng());
    }
    DisplayImage image;
    std::int64_t retrace = 0;
    for (auto _ : state) {
        // As in the particle field: 200 letters move to new cells in new colours every frame.
        for (int k = 0; k < 400; ++k) {
            // The doubled index lands on a character byte, 0 to 7998, with its attribute byte
            // after it. Odd k blanks a cell and even k writes a letter; two picks may hit the same
            // cell. The random draws count in the measured time.
            const int cell = static_cast<int>(rng() % 4000) * 2;
            TextScreen[cell] = k % 2 ? 0 : "TMT"[rng() % 3];
            TextScreen[cell + 1] = k % 2 ? 0x07 : static_cast<std::uint8_t>(rng());
        }
        RenderDisplay(++retrace, image);
        benchmark::DoNotOptimize(image.argb.data());
    }
}
BENCHMARK(BM_RenderDisplayText50);

void BM_SynthesiseOneTick(benchmark::State& state) {
    SpeakerSynth synth(AudioSampleRateHz);
    static float buffer[2637];  // one timer tick at 48 kHz
    std::uint32_t divisor = 1193181 / 763;
    for (auto _ : state) {
        synth.SetState(SpeakerState{true, divisor});
        synth.Render(buffer, 2637);
        // Alternates between 1193181 / 763 = 1563 and 1193181 / 80 = 14914, so each tick renders a
        // tone that has just changed.
        divisor = divisor == 1193181 / 763 ? 1193181 / 80 : 1193181 / 763;
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_SynthesiseOneTick);

// A whole run of the demo in virtual time, no frames written.
void BM_WholeDemoVirtual(benchmark::State& state) {
    for (auto _ : state) {
        // RunDemo leaves program-wide variables changed, so each pass starts from a reset, which
        // is timed with it.
        ResetProgramState();
        VirtualHost host;
        host.EnableAudio(true);
        SetHost(&host);
        benchmark::DoNotOptimize(RunDemo());
        host.Finish();
        // The host is local to this pass, so it is detached before it is destroyed.
        SetHost(nullptr);
        state.counters["demo_seconds"] = host.Seconds();
    }
}
BENCHMARK(BM_WholeDemoVirtual)->Unit(benchmark::kMillisecond);

}  // namespace
