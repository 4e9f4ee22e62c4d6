// What the window without a GPU spends drawing a whole run: each retrace whose
// screen changed rendered and enlarged into a picture of the window's size,
// as the SDL host does it, less the run itself.
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "demo/demo.h"
#include "head/head.h"
#include "host/virtual/virtual_host.h"
#include "monitor/display.h"
#include "monitor/screen_snapshot.h"
#include "monitor/sharp_bilinear.h"
#include "platform/pc.h"

namespace {

// A whole run in virtual time, every changed screen drawn at size, as the
// window host draws it. Returns the seconds spent telling and drawing.
double WholeRun(PixelSize size) {
    ResetProgramState();
    headModelPath = TMT_SOURCE_DIR "/assets/head.rwx";
    VirtualHost host;
    SetHost(&host);
    DisplayImage image;
    SharpBilinearScaler scaler;
    std::vector<std::uint32_t> window(static_cast<std::size_t>(size.w) * size.h);
    std::vector<RowBand> bands;
    ScreenSnapshot shown;  // as the window host keeps it
    double drawing = 0;
    host.SetFrameObserver([&](const RetraceEvent& event) {
        const auto start = std::chrono::steady_clock::now();
        if (shown.Take(event.retrace)) {
            RenderDisplay(event.retrace, image);
            scaler.Scale(image, size, window.data(), size.w, false, bands);
            benchmark::DoNotOptimize(window.data());
        }
        drawing += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    RunDemo();
    SetHost(nullptr);
    return drawing;
}

void BM_WindowDrawingWholeRun(benchmark::State& state) {
    const PixelSize size{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    double drawing = 0;
    for (auto _ : state) {
        const double seconds = WholeRun(size);
        state.SetIterationTime(seconds);
        drawing += seconds;
    }
    state.counters["ms_drawing_a_run"] = drawing * 1e3 / static_cast<double>(state.iterations());
}
// 1280x960 enlarges by whole pixels across; 1152x864 (80% of a 1080p
// desktop, the default there) blends columns too.
BENCHMARK(BM_WindowDrawingWholeRun)
    ->Args({1280, 960})
    ->Args({1152, 864})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
