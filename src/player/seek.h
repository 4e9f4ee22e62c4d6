// Seeking: the request that ends a pass of the demo, the moment it asks for,
// and the composition that restarts the demo there. The demo's code never
// learns of it: a seek unwinds its stack from inside the host's waits, the
// program's state is reset, and the host replays the run up to the target.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "demo/demo.h"
#include "host/replaying_host.h"
#include "platform/host.h"

// A moment of the run.
struct SeekTarget {
    std::int64_t retrace = 0;        // 0: the program's start, before the first retrace
    std::optional<DemoScene> scene;  // when set, instead: the first retrace of that part of the run
};

// Raised from inside the host's waits, as a break request is, when the viewer
// asks for another moment of the run.
struct SeekRequest : RunRequest {
    explicit SeekRequest(SeekTarget to) : target(to) {}
    SeekTarget target;
};

// The parts of the run as the capture's timeline names them: intro, head,
// lines, textmode, announce, end.
std::string_view DemoSceneName(DemoScene scene);
std::optional<DemoScene> DemoSceneNamed(std::string_view name);

// WHEN as a viewer writes it: a part of the run by name ("head"), a time in
// seconds ("30.5": the retrace shown then) or a retrace ("r1869").
std::optional<SeekTarget> ParseWhen(std::string_view text);

// The retrace nearest to `milliseconds` after (or, negative, before) retrace
// n; never before the program's start.
std::int64_t RetraceAfter(std::int64_t n, std::int64_t milliseconds);

// When a pass started for target stops replaying: at its retrace, or at the
// first retrace of its scene. A run that ends before the retrace lands on the
// closing screen's first retrace.
ReplayStop StopAt(const SeekTarget& target);

// The demo on the active host, which is `host`, until it ends (then
// afterwards, as RunDemoToExit does) or a break request ends it. Each seek
// request restarts it from the program's start with the host replaying up to
// the target; start, when given, is where the first pass begins. Returns the
// process exit code.
int RunDemoWithSeeks(ReplayingHost& host, std::optional<SeekTarget> start,
                     const std::function<void()>& afterwards = {});
