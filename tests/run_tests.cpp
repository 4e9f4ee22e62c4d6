// The run as the programs compose it (ActiveHostScope, then RunDemoToExit, or
// RunDemoWithSeeks in a pass that a seek started), broken off in every scene
// by every kind of break request: the run ends at the retrace of the request
// with the kind's exit code, the speaker off, the timer handler gone, and the
// closing text either not printed at all or, for a request after the demo's
// end, printed whole.
#include <iterator>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "head/head.h"
#include "machine_fixture.h"
#include "player/run.h"
#include "player/seek.h"

static const char* SceneName(DemoScene s) {
    static const char* const names[] = {"intro", "head", "lines", "textmode", "announce", "end"};
    return names[static_cast<int>(s)];
}

// For GoogleTest's names of the cases (found beside DemoScene).
static void PrintTo(DemoScene s, std::ostream* out) { *out << SceneName(s); }

namespace {

// The exit codes the window host gives the kinds of request.
struct Kind {
    const char* name;
    int exitCode;
};
constexpr Kind Kinds[] = {{"close or Esc", 0}, {"SIGINT", 130}, {"SIGTERM", 143}};

// Retraces the monitor shows after the program ended, as tmt-capture records them.
constexpr int RetracesAfterEnd = 3;

// Where the main flow was at one retrace.
struct Moment {
    DemoScene scene;
    bool inBusyWait;  // inside a busy-wait's LetTimePass rather than a retrace wait
    bool sounding;    // the speaker
};

// Knows whether the main flow is in a busy-wait when a retrace passes.
class PauseAwareHost : public VirtualHost {
public:
    void LetTimePass() override {
        struct Inside {
            bool& flag;
            explicit Inside(bool& f) : flag(f) { flag = true; }
            ~Inside() { flag = false; }
        } inside(inBusyWait_);
        VirtualHost::LetTimePass();
    }
    bool InBusyWait() const { return inBusyWait_; }

private:
    bool inBusyWait_ = false;
};

// How the run is composed: the plain run, or one whose first pass a seek to
// the scene's start ends at its first retrace.
enum class Composition { Plain, AfterASeek };
void PrintTo(Composition how, std::ostream* out) { *out << (how == Composition::Plain ? "plain" : "after a seek"); }

struct Outcome {
    int exitCode = -1;
    std::vector<Moment> moments;  // of the retraces the observer saw, in order
    std::int64_t firstSeen = 0, lastSeen = 0;
    std::int64_t retraces = 0;  // passed by the end of the run
    std::string console;
    bool soundingAfter = true;
    bool handlerGoneAfter = false;
};

// The run as tmt-capture composes it, with a request of exitCode at the end
// of retrace breakAt (none when 0).
Outcome RunBrokenAt(std::int64_t breakAt, int exitCode, Composition how = Composition::Plain,
                    DemoScene scene = DemoScene::Intro) {
    ResetProgramState();
    headModelPath = TMT_SOURCE_DIR "/assets/head.rwx";
    PauseAwareHost host;
    host.SetTimeOfDay(TimeOfDay{20, 0, 0, 0});
    host.SetRetraceLimit(20000);
    if (breakAt > 0) host.BreakAtRetrace(breakAt, exitCode);
    Outcome out;
    bool seekPending = how == Composition::AfterASeek;
    host.SetFrameObserver([&](const RetraceEvent& e) {
        if (seekPending) {
            seekPending = false;
            throw SeekRequest{SeekTarget{0, scene}};
        }
        if (out.firstSeen == 0) out.firstSeen = e.retrace;
        out.lastSeen = e.retrace;
        out.moments.push_back({currentScene, host.InBusyWait(), Speaker().sounding});
    });
    {
        ActiveHostScope scope(host);
        const auto afterwards = [&] {
            for (int k = 0; k < RetracesAfterEnd; ++k) host.WaitRetraceEnd();
        };
        out.exitCode =
            how == Composition::Plain ? RunDemoToExit(afterwards) : RunDemoWithSeeks(host, std::nullopt, afterwards);
        // What the host's shutdown finds: a tick now must reach only the
        // system's handler, even with the tune switched on.
        out.soundingAfter = Speaker().sounding;
        musicOn.store(1);
        const std::uint8_t tick = musicTick.load();
        const std::uint32_t system = systemTicks.load();
        TimerInterrupt();
        out.handlerGoneAfter = musicTick.load() == tick && systemTicks.load() == system + 1 && !Speaker().sounding;
    }
    out.retraces = host.Retraces();
    out.console = host.Console();
    headModelPath = nullptr;
    return out;
}

const Outcome& WholeRun() {
    static const Outcome run = RunBrokenAt(0, 0);
    return run;
}

std::string ClosingTextPrinted() {
    std::string text;
    for (std::string_view line : ClosingText) (text += line) += '\n';
    return text;
}

class BreakInScene : public ::testing::TestWithParam<std::tuple<DemoScene, Composition>> {};

TEST_P(BreakInScene, EndsThereWithItsCodeAndTheMachineQuiet) {
    const auto [scene, how] = GetParam();
    const Outcome& whole = WholeRun();
    ASSERT_EQ(whole.exitCode, 0);
    ASSERT_EQ(whole.console, ClosingTextPrinted());

    // The scene's first and last retraces, one with the speaker sounding and
    // one inside a busy-wait, where the scene has them.
    std::int64_t first = 0, last = 0, sounding = 0, paused = 0;
    for (std::int64_t n = 1; n <= static_cast<std::int64_t>(whole.moments.size()); ++n) {
        const Moment& m = whole.moments[n - 1];
        if (m.scene != scene) continue;
        if (first == 0) first = n;
        last = n;
        if (m.sounding && sounding == 0 && n > first) sounding = n;
        if (m.inBusyWait && paused == 0) paused = n;
    }
    ASSERT_GT(first, 0) << "no retrace in " << SceneName(scene);
    if (scene == DemoScene::End) {
        EXPECT_EQ(last - first + 1, RetracesAfterEnd);
    }
    if (scene != DemoScene::Intro && scene != DemoScene::End) {
        EXPECT_GT(sounding, 0) << "the tune plays in " << SceneName(scene);
    }

    struct Case {
        std::int64_t retrace;
        const char* where;
    };
    std::vector<Case> cases = {{first, paused == first ? "first retrace, inside a busy-wait" : "first retrace"},
                               {last, "last retrace"}};
    if (sounding > 0) cases.push_back({sounding, "speaker sounding"});
    if (paused > 0 && paused != first) cases.push_back({paused, "inside a busy-wait"});
    if (sounding == 0) cases.push_back({(first + last) / 2, "middle"});

    // The kinds take turns over the places, so that each scene sees every kind.
    ASSERT_GE(cases.size(), std::size(Kinds));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Kind& kind = Kinds[(i + static_cast<std::size_t>(scene)) % std::size(Kinds)];
        SCOPED_TRACE(std::string(SceneName(scene)) + ", " + c.where + " (retrace " + std::to_string(c.retrace) + "), " +
                     kind.name);
        const Outcome run = RunBrokenAt(c.retrace, kind.exitCode, how, scene);
        EXPECT_EQ(run.exitCode, kind.exitCode);
        // Seen from the program's start, or from where the seek landed, up to the request.
        EXPECT_EQ(run.firstSeen, how == Composition::Plain ? 1 : first);
        ASSERT_EQ(run.lastSeen, c.retrace);
        ASSERT_EQ(static_cast<std::int64_t>(run.moments.size()), c.retrace - run.firstSeen + 1);
        EXPECT_EQ(run.moments.back().scene, scene);
        EXPECT_EQ(run.retraces, c.retrace) << "retraces passed after the request";
        EXPECT_FALSE(run.soundingAfter);
        EXPECT_TRUE(run.handlerGoneAfter);
        EXPECT_EQ(run.console, scene == DemoScene::End ? ClosingTextPrinted() : std::string());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryScene, BreakInScene,
                         ::testing::Combine(::testing::Values(DemoScene::Intro, DemoScene::Head, DemoScene::Lines,
                                                              DemoScene::TextMode, DemoScene::Announce, DemoScene::End),
                                            ::testing::Values(Composition::Plain, Composition::AfterASeek)),
                         [](const ::testing::TestParamInfo<BreakInScene::ParamType>& info) {
                             std::string name = SceneName(std::get<0>(info.param));
                             name[0] = static_cast<char>(name[0] - 'a' + 'A');
                             return name + (std::get<1>(info.param) == Composition::Plain ? "" : "AfterASeek");
                         });

}  // namespace
