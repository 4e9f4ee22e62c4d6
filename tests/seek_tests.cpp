// Seeking by replay: after a seek to retrace R the screen at R and every
// later frame and sample are those of a run nobody touched; WHEN as written
// on the command line; the real-time hosts' replay stops exactly at R.
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo.h"
#include "head/head.h"
#include "host/virtual/virtual_host.h"
#include "music/music.h"
#include "platform/pc.h"
#include "player/player.h"
#include "player/real_time_seek.h"
#include "player/replay.h"
#include "player/run.h"
#include "player/seek.h"
#include "timing/time_of_day.h"

namespace {

constexpr TimeOfDay StartOfDay{20, 15, 0, 0};
constexpr int RetracesAfterEnd = 30;  // of the closing screen, as a capture shows it

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x100000001B3ull + (h >> 29); }

// Everything the display shows at a retrace, and where the music is.
std::uint64_t HashMachine() {
    std::uint64_t h = Mix(0xCBF29CE484222325ull, Video.mode | Video.cursorStart << 8 | Video.cursorEnd << 16 |
                                                     Video.cursorColumn << 24 | std::uint64_t{Video.cursorRow} << 32);
    h = Mix(h, musicRow.load() | musicTick.load() << 8);
    const auto bytes = [&h](const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            h = Mix(h, w);
        }
    };
    bytes(Video.dac.data(), Video.dac.size());
    bytes(Video.mode == VideoGraphics ? GraphicsScreen : TextScreen,
          Video.mode == VideoGraphics ? ScreenBytes : TextBytes);
    return h;
}

struct Frame {
    std::int64_t retrace;
    std::int64_t ticks;
    std::uint64_t hash;
};

// One pass as the frame observer saw it, from its first shown retrace.
struct Pass {
    std::vector<Frame> frames;
};

struct Recording {
    std::vector<Pass> passes;
    std::vector<float> pcm;  // of the last pass
    std::string console;     // of the last pass
    int exitCode = -1;
};

// A seek raised at the end of retrace `at` of the pass it falls in.
struct Seek {
    std::int64_t at;
    SeekTarget target;
};

Recording Record(const std::vector<Seek>& seeks, std::optional<SeekTarget> start = std::nullopt) {
    headModelPath = TMT_SOURCE_DIR "/assets/head.rwx";
    VirtualHost host;
    host.SetTimeOfDay(StartOfDay);
    host.EnableAudio(true);
    host.SetRetraceLimit(8000);
    Recording rec;
    std::size_t next = 0;
    bool newPass = true;
    host.SetFrameObserver([&](const RetraceEvent& e) {
        if (newPass) rec.passes.emplace_back();
        newPass = false;
        rec.passes.back().frames.push_back(Frame{e.retrace, host.Ticks(), HashMachine()});
        if (next < seeks.size() && e.retrace == seeks[next].at) {
            newPass = true;
            throw SeekRequest{seeks[next++].target};
        }
    });
    {
        ActiveHostScope scope(host);
        rec.exitCode = RunDemoWithSeeks(host, start, [&] {
            for (int k = 0; k < RetracesAfterEnd; ++k) host.WaitRetraceEnd();
        });
        host.Finish();
    }
    rec.pcm = host.Pcm();
    rec.console = host.Console();
    headModelPath = nullptr;
    EXPECT_EQ(next, seeks.size()) << "a seek was never raised";
    return rec;
}

// The run nobody touched, and the retraces at which its parts begin.
const Recording& Untouched() {
    static const Recording rec = Record({});
    return rec;
}

const std::vector<Frame>& UntouchedFrames() { return Untouched().passes.at(0).frames; }

std::int64_t FirstRetraceOf(DemoScene scene) {
    static std::map<DemoScene, std::int64_t> starts;
    if (starts.empty()) {
        ResetProgramState();
        VirtualHost host;
        host.SetTimeOfDay(StartOfDay);
        headModelPath = TMT_SOURCE_DIR "/assets/head.rwx";
        host.SetFrameObserver([&](const RetraceEvent& e) { starts.emplace(currentScene, e.retrace); });
        ActiveHostScope scope(host);
        RunDemoWithSeeks(host, std::nullopt, [&] { host.WaitRetraceEnd(); });
        headModelPath = nullptr;
    }
    return starts.at(scene);
}

std::int64_t LastRetrace() { return UntouchedFrames().back().retrace; }
// The demo's own last retrace; the closing screen follows.
std::int64_t LastDemoRetrace() { return FirstRetraceOf(DemoScene::End) - 1; }

// A retrace in the middle of a music row of the line-casting scene: two
// ticks of the row played, two to come.
std::int64_t MidRowRetrace() {
    for (const Frame& f : UntouchedFrames())
        if (f.retrace > FirstRetraceOf(DemoScene::Lines) + 60 && f.ticks % 4 == 2) return f.retrace;
    return -1;
}

SeekTarget To(std::int64_t retrace) { return SeekTarget{retrace, std::nullopt}; }
SeekTarget ToScene(DemoScene scene) { return SeekTarget{0, scene}; }

// Where a pass started for target shows its first frame.
std::int64_t Landing(const SeekTarget& target) {
    if (target.scene) return FirstRetraceOf(*target.scene);
    return std::max<std::int64_t>(1, std::min(target.retrace, FirstRetraceOf(DemoScene::End)));
}

// Every pass shows, from its first frame on, what the untouched run showed
// at the same retraces; the last runs to the end, and its sound from the
// landing retrace on is the untouched run's, sample for sample.
void ExpectExact(const std::vector<Seek>& seeks, std::optional<SeekTarget> start = std::nullopt) {
    const Recording rec = Record(seeks, start);
    const std::vector<Frame>& untouched = UntouchedFrames();
    ASSERT_EQ(rec.passes.size(), seeks.size() + 1);
    for (std::size_t p = 0; p < rec.passes.size(); ++p) {
        SCOPED_TRACE("pass " + std::to_string(p));
        const std::vector<Frame>& frames = rec.passes[p].frames;
        ASSERT_FALSE(frames.empty());
        const std::int64_t landing = p > 0 ? Landing(seeks[p - 1].target) : start ? Landing(*start) : 1;
        EXPECT_EQ(frames.front().retrace, landing);
        for (const Frame& f : frames) {
            const Frame& want = untouched.at(static_cast<std::size_t>(f.retrace - 1));
            ASSERT_EQ(f.hash, want.hash) << "retrace " << f.retrace;
            ASSERT_EQ(f.ticks, want.ticks) << "retrace " << f.retrace;
        }
        if (p + 1 < rec.passes.size()) {
            EXPECT_EQ(frames.back().retrace, seeks[p].at);
        }
    }
    const Pass& last = rec.passes.back();
    EXPECT_EQ(last.frames.back().retrace, LastRetrace());
    const std::vector<float>& pcm = Untouched().pcm;
    ASSERT_EQ(rec.pcm.size(), pcm.size());
    const std::size_t from = static_cast<std::size_t>(SampleAt(RetraceTime(last.frames.front().retrace)));
    ASSERT_LT(from, pcm.size());
    for (std::size_t i = from; i < pcm.size(); ++i) ASSERT_EQ(rec.pcm[i], pcm[i]) << "sample " << i;
    EXPECT_EQ(rec.console, Untouched().console);
    EXPECT_EQ(rec.exitCode, 0);
}

TEST(SeekExact, ForwardAndBackAcrossScenes) {
    const struct {
        const char* what;
        std::int64_t at, to;
    } cases[] = {
        {"intro to the head scene", 300, 1200},
        {"back into the head scene's first dissolving frames", 1000, FirstRetraceOf(DemoScene::Head) + 3},
        {"from the announcement back to the head scene", 3500, 1000},
        {"from the text mode's particles back to the intro", 3000, 40},
        {"to the retrace being shown", 2222, 2222},
        {"from the line casting's busy-wait to the text mode", FirstRetraceOf(DemoScene::Lines) + 4, 2500},
        {"into the line casting's busy-wait", 2600, FirstRetraceOf(DemoScene::Lines) + 4},
        {"into the middle of a music row", 3400, MidRowRetrace()},
        {"from the closing screen back into the particles", FirstRetraceOf(DemoScene::End) + 10, 3100},
        {"to the program's start", 1500, 0},
        {"past the end: the closing screen", 1500, 99999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.to, -1);
        ExpectExact({{c.at, To(c.to)}});
    }
}

TEST(SeekExact, ToTheStartOfEachPart) {
    for (const DemoScene scene : {DemoScene::Intro, DemoScene::Head, DemoScene::Lines, DemoScene::TextMode,
                                  DemoScene::Announce, DemoScene::End}) {
        SCOPED_TRACE(std::string(DemoSceneName(scene)));
        ExpectExact({{2000, ToScene(scene)}});
    }
}

TEST(SeekExact, TenSeeksInARowThenTheRestOnTime) {
    // Each pass is interrupted after it lands; the last plays to the end.
    ExpectExact({{500, To(3000)},
                 {3010, To(200)},
                 {210, ToScene(DemoScene::Lines)},
                 {FirstRetraceOf(DemoScene::Lines) + 2, To(1300)},
                 {1350, To(1349)},
                 {1349, To(4000)},
                 {4000, To(950)},
                 {960, ToScene(DemoScene::Head)},
                 {FirstRetraceOf(DemoScene::Head), To(2450)},
                 {2460, To(1100)}});
}

TEST(SeekExact, StartElsewhere) {
    ExpectExact({}, ToScene(DemoScene::Head));
    ExpectExact({}, To(2137));
    ExpectExact({{2000, To(10)}}, To(1900));
}

TEST(SeekWhen, ParsesNamesSecondsAndRetraces) {
    const struct {
        const char* text;
        bool ok;
        std::int64_t retrace;
        std::optional<DemoScene> scene;
    } cases[] = {
        {"intro", true, 0, DemoScene::Intro},
        {"head", true, 0, DemoScene::Head},
        {"lines", true, 0, DemoScene::Lines},
        {"textmode", true, 0, DemoScene::TextMode},
        {"announce", true, 0, DemoScene::Announce},
        {"end", true, 0, DemoScene::End},
        {"r1869", true, 1869, std::nullopt},
        {"r0", true, 0, std::nullopt},
        {"0", true, 0, std::nullopt},
        // Retrace n ends at n * 14.268 ms: the retrace shown at a time is the last to end by then.
        {"0.014", true, 0, std::nullopt},
        {"0.0143", true, 1, std::nullopt},
        {"30.5", true, 2137, std::nullopt},
        {"12.855579", true, 901, std::nullopt},
        {"12.855578", true, 900, std::nullopt},
        {"58", true, 4065, std::nullopt},
        {"", false, 0, std::nullopt},
        {"Head", false, 0, std::nullopt},
        {"r", false, 0, std::nullopt},
        {"r-5", false, 0, std::nullopt},
        {"-5", false, 0, std::nullopt},
        {"+5", false, 0, std::nullopt},
        {"1e3", false, 0, std::nullopt},
        {"30.", false, 0, std::nullopt},
        {".5", false, 0, std::nullopt},
        {"1.2.3", false, 0, std::nullopt},
        {"30s", false, 0, std::nullopt},
        {"r99999999999", false, 0, std::nullopt},
        {" 30", false, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto when = ParseWhen(c.text);
        ASSERT_EQ(when.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(when->scene, c.scene);
        if (!c.scene) {
            EXPECT_EQ(when->retrace, c.retrace);
        }
    }
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(DemoSceneNamed(DemoSceneName(static_cast<DemoScene>(s))), static_cast<DemoScene>(s));
}

TEST(SeekWhen, FiveSecondsAwayFromARetrace) {
    // 5 s is 350.43 retraces: the nearest, never before the start.
    EXPECT_EQ(RetraceAfter(1000, 5000), 1350);
    EXPECT_EQ(RetraceAfter(1000, -5000), 650);
    EXPECT_EQ(RetraceAfter(300, -5000), 0);
    EXPECT_EQ(RetraceAfter(0, 5000), 350);
    // Ten steps forward and ten back come home.
    std::int64_t n = 2000;
    for (int k = 0; k < 10; ++k) n = RetraceAfter(n, 5000);
    for (int k = 0; k < 10; ++k) n = RetraceAfter(n, -5000);
    EXPECT_EQ(n, 2000);
}

// A real-time host's replaying phase, stopped where the host would take over:
// the machine there is the untouched run's at that retrace, and not one tick
// has been delivered beyond it, also when the target falls in a busy-wait.
class ReplayProbe : public Host, public ReplayingHost {
public:
    void BeginPass(ReplayStop stop) override { replay.Begin(std::move(stop)); }
    void WaitRetraceEnd() override { Take(replay.WaitRetraceEnd()); }
    void Pause() override { Take(replay.Pause()); }
    TimeOfDay Now() override { return TimeOfDayAfter(StartOfDay, replay.TimeUnits()); }
    void ConsoleOut(std::string_view) override {}

    Replay replay;
    Frame landed{-1, -1, 0};

private:
    void Take(bool ended) {
        if (!ended) return;
        landed = Frame{replay.Retraces(), replay.Ticks(), HashMachine()};
        throw BreakRequest{0};
    }
};

TEST(SeekReplay, StopsAtTheTargetRetrace) {
    const std::int64_t lines = FirstRetraceOf(DemoScene::Lines);
    for (const std::int64_t target : {std::int64_t{1}, std::int64_t{150}, FirstRetraceOf(DemoScene::Head) + 1,
                                      lines + 4, MidRowRetrace(), LastDemoRetrace(), FirstRetraceOf(DemoScene::End)}) {
        SCOPED_TRACE(target);
        headModelPath = TMT_SOURCE_DIR "/assets/head.rwx";
        ReplayProbe probe;
        {
            ActiveHostScope scope(probe);
            RunDemoWithSeeks(probe, To(target), [&] {
                for (;;) probe.WaitRetraceEnd();
            });
        }
        headModelPath = nullptr;
        const Frame& want = UntouchedFrames().at(static_cast<std::size_t>(target - 1));
        EXPECT_EQ(probe.landed.retrace, target);
        EXPECT_EQ(probe.landed.ticks, want.ticks);
        EXPECT_EQ(probe.landed.hash, want.hash);
    }
}

}  // namespace

namespace {

// A host that runs in "real" time for the tests: virtual time, taken up where
// a replay left the machine. Its clock of day runs 0.37 s ahead of the
// replay's, as a real one may, to show which pass's reading the demo gets.
class FakeLive : public Host, public LiveClocks, private VirtualTime {
public:
    void WaitRetraceEnd() override { AdvanceToNextRetrace(); }
    void Pause() override { AdvanceToNextTick(); }
    TimeOfDay Now() override { return TimeOfDayAfter(StartOfDay, TimeUnits() + TimeUnitsPerSecond * 37 / 100); }
    void ConsoleOut(std::string_view text) override { console += text; }
    void HoldNow() override { ++holds; }
    void ContinueAt(std::int64_t retrace, std::int64_t ticks, bool held) override {
        EXPECT_FALSE(held);
        ContinueFrom(retrace, ticks);
        RetraceEnded(retrace);
    }

    std::function<void(std::int64_t retrace, std::int64_t ticks)> observer;
    std::string console;
    int holds = 0;
    using VirtualTime::Ticks;

private:
    void RetraceEnded(std::int64_t n) override {
        if (observer) observer(n, Ticks());
    }
};

struct LiveRun {
    std::vector<Pass> passes;
    std::string console;
    int holds = 0;
};

LiveRun RecordLive(const std::vector<Seek>& seeks, std::optional<SeekTarget> start = std::nullopt) {
    headModelPath = TMT_SOURCE_DIR "/assets/head.rwx";
    FakeLive live;
    RealTimeSeeking seeking(live, live, StartOfDay);
    LiveRun run;
    std::size_t next = 0;
    bool newPass = true;
    live.observer = [&](std::int64_t retrace, std::int64_t ticks) {
        if (newPass) run.passes.emplace_back();
        newPass = false;
        run.passes.back().frames.push_back(Frame{retrace, ticks, HashMachine()});
        if (next < seeks.size() && retrace == seeks[next].at) {
            newPass = true;
            throw SeekRequest{seeks[next++].target};
        }
    };
    {
        ActiveHostScope scope(seeking);
        EXPECT_EQ(RunDemoWithSeeks(seeking, start,
                                   [&] {
                                       for (int k = 0; k < RetracesAfterEnd; ++k) seeking.WaitRetraceEnd();
                                   }),
                  0);
    }
    headModelPath = nullptr;
    run.console = live.console;
    run.holds = live.holds;
    return run;
}

const Frame& FrameAt(const Pass& pass, std::int64_t retrace) {
    for (const Frame& f : pass.frames)
        if (f.retrace == retrace) return f;
    static const Frame none{-1, -1, 0};
    return none;
}

TEST(SeekRealTime, TheLiveClocksTakeUpWhereTheReplayLeftTheMachine) {
    // The live host runs the virtual order here, so from each landing on its
    // frames are the untouched run's: the hand-over lost or added no tick,
    // also inside the line casting's busy-wait.
    const std::int64_t lines = FirstRetraceOf(DemoScene::Lines);
    const std::vector<Seek> seeks = {{300, To(lines + 4)},
                                     {lines + 20, To(1000)},
                                     {1100, To(MidRowRetrace())},
                                     {MidRowRetrace() + 5, ToScene(DemoScene::Head)},
                                     {950, To(3000)}};
    const LiveRun run = RecordLive(seeks, To(200));
    ASSERT_EQ(run.passes.size(), seeks.size() + 1);
    EXPECT_EQ(run.holds, static_cast<int>(seeks.size()) + 1);
    for (std::size_t p = 0; p < run.passes.size(); ++p) {
        SCOPED_TRACE("pass " + std::to_string(p));
        const std::int64_t landing = p == 0 ? 200 : Landing(seeks[p - 1].target);
        EXPECT_EQ(run.passes[p].frames.front().retrace, landing);
        for (const Frame& f : run.passes[p].frames) {
            // Up to the reseed the live clock of day makes no difference.
            if (f.retrace >= FirstRetraceOf(DemoScene::Announce) + 500) break;
            const Frame& want = UntouchedFrames().at(static_cast<std::size_t>(f.retrace - 1));
            ASSERT_EQ(f.hash, want.hash) << "retrace " << f.retrace;
            ASSERT_EQ(f.ticks, want.ticks) << "retrace " << f.retrace;
        }
    }
}

TEST(SeekRealTime, TheNameAndTheClosingTextStayTheFirstPasss) {
    // The first pass reads the clock live and prints the closing text; a seek
    // back replays through the reseed and the end again, and a seek forward
    // from the start replays through both: the same name, one closing text.
    const std::int64_t named = FirstRetraceOf(DemoScene::Announce) + 520;  // the name is on the screen
    const LiveRun run =
        RecordLive({{FirstRetraceOf(DemoScene::End) + 5, To(named)}, {named + 30, To(10)}, {20, To(named + 10)}});
    ASSERT_EQ(run.passes.size(), 4u);
    const Pass& first = run.passes[0];
    for (const std::int64_t r : {named, named + 10, named + 30}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(FrameAt(run.passes[1], r).hash, FrameAt(first, r).hash);
        if (r >= named + 10) {
            EXPECT_EQ(FrameAt(run.passes[3], r).hash, FrameAt(first, r).hash);
        }
    }
    // The clock of day ahead of the replay's names another demo: the test can tell.
    EXPECT_NE(FrameAt(first, named).hash, UntouchedFrames().at(static_cast<std::size_t>(named - 1)).hash);
    std::string closing;
    for (std::string_view line : ClosingText) (closing += line) += '\n';
    EXPECT_EQ(run.console, closing);
}

}  // namespace

namespace {

// A window for the player's keys: virtual time, the viewer's keys typed at
// given retraces, the clocks held at once. While held, the next key is typed
// at once; with none left the viewer closes the window.
class FakeWindow : public Host, public HostControls, public LiveClocks, private VirtualTime {
public:
    struct Typed {
        std::int64_t at;  // typed at the first retrace shown from this one on (0: at once)
        ViewerKey key;
    };
    struct Landing {
        std::int64_t retrace;
        bool held;
        std::uint64_t hash;
        std::string title;
    };

    explicit FakeWindow(std::vector<Typed> keys) : keys_(std::move(keys)) {}

    void WaitRetraceEnd() override { AdvanceToNextRetrace(); }
    void Pause() override { AdvanceToNextTick(); }
    TimeOfDay Now() override { return TimeOfDayAfter(StartOfDay, TimeUnits()); }
    void ConsoleOut(std::string_view) override {}

    void SetViewer(Viewer* v) override { viewer_ = v; }
    void HoldClocks() override { held_ = true; }
    void RunClocks() override { held_ = false; }
    bool ClocksHeld() const override { return held_; }
    void StepRetrace() override {}
    std::int64_t ShownRetrace() const override { return shown_; }
    void SetVolume(float) override {}
    void SetFullscreen(bool) override {}
    bool Fullscreen() const override { return false; }
    void SetTitle(std::string_view title) override { title_ = title; }

    void HoldNow() override { held_ = true; }
    void ContinueAt(std::int64_t retrace, std::int64_t ticks, bool held) override {
        ContinueFrom(retrace, ticks);
        held_ = held;
        Shown(retrace);
        landings.push_back(Landing{retrace, held, HashMachine(), title_});
        WhileHeld();
    }

    std::vector<Landing> landings;

private:
    void RetraceEnded(std::int64_t n) override {
        if (n > 20000) throw std::runtime_error("the keys never ended the run");
        Shown(n);
        while (next_ < keys_.size() && keys_[next_].at != 0 && keys_[next_].at <= n) Type();
        WhileHeld();
    }
    void Shown(std::int64_t n) {
        shown_ = n;
        if (viewer_) viewer_->OnShown(n);
    }
    void WhileHeld() {
        while (held_) {
            if (next_ == keys_.size()) viewer_->OnInput({ViewerInput::Kind::Close});
            Type();
        }
    }
    void Type() { viewer_->OnInput({ViewerInput::Kind::Key, keys_[next_++].key}); }

    std::vector<Typed> keys_;
    std::size_t next_ = 0;
    Viewer* viewer_ = nullptr;
    bool held_ = false;
    std::int64_t shown_ = 0;
    std::string title_;
};

TEST(SeekKeys, EachSeekKeyLandsWhereItSays) {
    using K = ViewerKey;
    const std::int64_t head = FirstRetraceOf(DemoScene::Head), lines = FirstRetraceOf(DemoScene::Lines),
                       end = FirstRetraceOf(DemoScene::End);
    constexpr std::int64_t None = -1, Unchecked = -2;
    const struct {
        FakeWindow::Typed typed;
        std::int64_t landing;
        bool held;
    } script[] = {
        {{head + 49, K::Space}, None, false},    // paused at head + 49
        {{0, K::Comma}, head + 48, true},        // one back, still paused
        {{0, K::Right}, head + 48 + 350, true},  // 5 s on: 350.43 retraces
        {{0, K::Left}, head + 48, true},
        {{0, K::PageDown}, lines, true},
        {{0, K::PageUp}, head, true},  // the part before the lines
        {{0, K::Home}, 1, true},
        {{0, K::Comma}, None, true},  // nothing before the first retrace
        {{0, K::PageUp}, 1, true},    // nor a part before the intro
        {{0, K::Space}, None, false},
        {{300, K::Right}, 650, false},   // playing: 5 s on from 300, and on playing
        {{700, K::Comma}, None, false},  // playing, , pauses as . does
        {{0, K::Space}, None, false},
        {{800, K::PageDown}, head, false},
        {{head + 1000, K::Space}, None, false},
        {{0, K::Right}, Unchecked, true},  // paused, in steps of 5 s towards the end
        {{0, K::Right}, Unchecked, true},
        {{0, K::Right}, Unchecked, true},
        {{0, K::Right}, Unchecked, true},
        {{0, K::Right}, Unchecked, true},
        {{0, K::Right}, Unchecked, true},
        {{0, K::Right}, end, false},      // past the end: the closing screen, which plays
        {{end + 20, K::Home}, 1, false},  // a seek leaves the closing screen
        {{40, K::Q}, None, false},
    };
    std::vector<FakeWindow::Typed> keys;
    std::vector<std::pair<std::int64_t, bool>> want = {{head, false}};  // --start head
    for (const auto& s : script) {
        keys.push_back(s.typed);
        if (s.landing != None) want.emplace_back(s.landing, s.held);
    }
    headModelPath = TMT_SOURCE_DIR "/assets/head.rwx";
    FakeWindow window(keys);
    PlayerSettings settings;
    settings.start = SeekTarget{0, DemoScene::Head};
    RealTimeSeeking seeking(window);
    Player player(
        window, settings, [](const std::string&, std::int64_t) {}, &seeking);
    int code = -1;
    {
        ActiveHostScope scope(seeking);
        code = player.Play([&](const std::function<void()>& afterwards) {
            return RunDemoWithSeeks(seeking, settings.start, afterwards);
        });
    }
    headModelPath = nullptr;
    EXPECT_EQ(code, 0);

    ASSERT_EQ(window.landings.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        const FakeWindow::Landing& l = window.landings[k];
        SCOPED_TRACE("landing " + std::to_string(k) + " at retrace " + std::to_string(l.retrace));
        if (want[k].first != Unchecked) {
            EXPECT_EQ(l.retrace, want[k].first);
        }
        EXPECT_EQ(l.held, want[k].second);
        EXPECT_EQ(l.hash, UntouchedFrames().at(static_cast<std::size_t>(l.retrace - 1)).hash);
        if (l.held) {
            EXPECT_EQ(l.title.rfind("tmt-preview - paused - ", 0), 0u) << l.title;
        }
    }
    EXPECT_EQ(window.landings[1].title, "tmt-preview - paused - 13.54 s, head");
    EXPECT_EQ(window.landings[0].title, "tmt-preview - 12.86 s, head");
}

}  // namespace
