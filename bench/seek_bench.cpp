// A seek as the viewer pays for it: the program reset and the run replayed
// from its start up to the target retrace, with the shipped model. Worst
// target: the closing screen, the whole demo replayed.
#include <benchmark/benchmark.h>

#include "demo/demo.h"
#include "head/head.h"
#include "host/virtual/virtual_host.h"
#include "player/replay.h"
#include "player/run.h"
#include "player/seek.h"
#include "timing/time_of_day.h"

namespace {

// The replaying phase of a real-time host, which hands over at the target:
// here the hand-over ends the pass.
class ReplayOnly : public Host, public ReplayingHost {
public:
    void BeginPass(ReplayStop stop) override { replay.Begin(std::move(stop)); }
    void WaitRetraceEnd() override { HandOver(replay.WaitRetraceEnd()); }
    void LetTimePass() override { HandOver(replay.LetTimePass()); }
    TimeOfDay Now() override { return TimeOfDayAfter(TimeOfDay{20, 0, 0, 0}, replay.TimeUnits()); }
    void ConsoleOut(std::string_view) override {}
    Replay replay;

private:
    void HandOver(bool ended) {
        if (ended) throw BreakRequest{0};
    }
};

SeekTarget TargetOf(const benchmark::State& state) { return SeekTarget{state.range(0), std::nullopt}; }

// As the window host seeks: no sound is made while replaying.
void BM_SeekReplay(benchmark::State& state) {
    headModelPath = TMT_SOURCE_DIR "/assets/head.rwx";
    ReplayOnly host;
    ActiveHostScope scope(host);
    for (auto _ : state) {
        RunDemoWithSeeks(host, TargetOf(state), [&] {
            for (;;) host.WaitRetraceEnd();
        });
        state.counters["retrace"] = static_cast<double>(host.replay.Retraces());
    }
    headModelPath = nullptr;
}
// The ends of the intro, the head scene, the line casting, the text mode's captions and
// particles; 4077, the closing screen's first retrace, is the furthest a seek goes.
BENCHMARK(BM_SeekReplay)
    ->Arg(900)
    ->Arg(1868)
    ->Arg(2376)
    ->Arg(2836)
    ->Arg(3336)
    ->Arg(4077)
    ->Unit(benchmark::kMillisecond);

// As the virtual host seeks: the replay renders the sound too, so that every
// sample after the target is exact.
void BM_SeekVirtualHost(benchmark::State& state) {
    headModelPath = TMT_SOURCE_DIR "/assets/head.rwx";
    VirtualHost host;
    host.EnableAudio(true);
    host.SetFrameObserver([](const RetraceEvent&) { throw BreakRequest{0}; });
    ActiveHostScope scope(host);
    for (auto _ : state) {
        RunDemoWithSeeks(host, TargetOf(state), [&] {
            for (;;) host.WaitRetraceEnd();
        });
        state.counters["retrace"] = static_cast<double>(host.Retraces());
    }
    headModelPath = nullptr;
}
BENCHMARK(BM_SeekVirtualHost)->Arg(4077)->Unit(benchmark::kMillisecond);

}  // namespace
