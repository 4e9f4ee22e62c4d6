// The whole demo on the virtual host: its timeline from the intro to the
// closing text, and that a fixed time of day makes every frame repeatable.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo.h"
#include "head/head.h"
#include "machine_fixture.h"
#include "text/text.h"

namespace {

// What the display showed at one retrace.
struct Shown {
    std::int64_t ticks;
    DemoScene scene;
    std::uint8_t row;  // musicRow
    std::uint8_t mode;
    bool ringsDrawn;  // a line-casting ring pixel is lit
    std::uint64_t hash;
};

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x100000001B3ull + (h >> 29); }

std::uint64_t HashBytes(std::uint64_t h, const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = Mix(h, w);
    }
    return h;
}

std::uint64_t HashDisplay() {
    std::uint64_t h = Mix(0xCBF29CE484222325ull, Video.mode | Video.cursorStart << 8 | Video.cursorEnd << 16);
    h = HashBytes(h, Video.dac.data(), Video.dac.size());
    return Video.mode == VideoGraphics ? HashBytes(h, GraphicsScreen, ScreenBytes)
                                       : HashBytes(h, TextScreen, TextBytes);
}

// Records whether the machine was quiet when the program first printed.
class ProbingHost : public VirtualHost {
public:
    void ConsoleOut(std::string_view text) override {
        if (Console().empty()) {
            silentAtPrint = !Speaker().sounding;
            // A tick now must reach only the system's handler, not the music's.
            const std::uint8_t tick = musicTick.load();
            const std::uint32_t system = systemTicks.load();
            TimerInterrupt();
            handlerRemovedAtPrint = musicTick.load() == tick && systemTicks.load() == system + 1 && !Speaker().sounding;
        }
        VirtualHost::ConsoleOut(text);
    }
    bool silentAtPrint = false;
    bool handlerRemovedAtPrint = false;
};

struct DemoRun {
    int exitCode = -1;
    std::vector<Shown> shown;                            // shown[n] is retrace n + 1
    std::vector<std::vector<std::uint8_t>> captionRows;  // pixel rows 144..155 at each intro retrace
    std::string console;
    bool silentAtPrint = false, handlerRemovedAtPrint = false;
    std::uint8_t modeAtEnd = 0;
};

DemoRun RunWholeDemo(TimeOfDay start) {
    ProbingHost host;
    MachineScope machine(host);
    headModelPath = TMT_SOURCE_DIR "/assets/head.rwx";
    host.SetTimeOfDay(start);
    host.SetRetraceLimit(20000);
    DemoRun run;
    host.SetFrameObserver([&](const RetraceEvent&) {
        run.shown.push_back(Shown{host.Ticks(), currentScene, musicRow.load(), Video.mode,
                                  Video.mode == VideoGraphics && GraphicsScreen[100 * ScreenWidth + 175] != 0,
                                  HashDisplay()});
        if (currentScene == DemoScene::Intro)
            run.captionRows.emplace_back(GraphicsScreen + 144 * ScreenWidth, GraphicsScreen + 156 * ScreenWidth);
    });
    run.exitCode = RunDemo();
    run.console = host.Console();
    run.silentAtPrint = host.silentAtPrint;
    run.handlerRemovedAtPrint = host.handlerRemovedAtPrint;
    run.modeAtEnd = Video.mode;
    headModelPath = nullptr;
    return run;
}

// The retraces (1-based, first and last) during which the main flow was in a scene.
struct Span {
    std::int64_t first = -1, last = -1;
    std::int64_t Length() const { return last - first + 1; }
};
Span SpanOf(const DemoRun& run, DemoScene scene) {
    Span s;
    for (std::size_t n = 0; n < run.shown.size(); ++n)
        if (run.shown[n].scene == scene) {
            if (s.first < 0) s.first = static_cast<std::int64_t>(n) + 1;
            s.last = static_cast<std::int64_t>(n) + 1;
        }
    return s;
}

// Two whole runs from the same time of day, shared by the tests below.
class DemoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        first = new DemoRun(RunWholeDemo(TimeOfDay{20, 15, 0, 0}));
        second = new DemoRun(RunWholeDemo(TimeOfDay{20, 15, 0, 0}));
    }
    static void TearDownTestSuite() {
        delete first;
        delete second;
    }
    static const DemoRun* first;
    static const DemoRun* second;
};
const DemoRun* DemoTest::first = nullptr;
const DemoRun* DemoTest::second = nullptr;

TEST_F(DemoTest, WholeRunTimelineAndClosingText) {
    const DemoRun& run = *first;
    const auto at = [&](std::int64_t retrace) -> const Shown& { return run.shown.at(retrace - 1); };

    // The scenes follow one another without a gap.
    const Span intro = SpanOf(run, DemoScene::Intro), head = SpanOf(run, DemoScene::Head),
               lines = SpanOf(run, DemoScene::Lines), text = SpanOf(run, DemoScene::TextMode),
               announce = SpanOf(run, DemoScene::Announce);
    EXPECT_EQ(intro.first, 1);
    EXPECT_EQ(intro.last, 900);
    EXPECT_EQ(head.first, 901);
    EXPECT_EQ(lines.first, head.last + 1);
    EXPECT_EQ(text.first, lines.last + 1);
    EXPECT_EQ(announce.first, text.last + 1);
    EXPECT_EQ(announce.last, static_cast<std::int64_t>(run.shown.size()));

    // Intro: caption k is written, still black, after retrace 150k + 18 and
    // shown until its fade-in ends at 150k + 150.
    ASSERT_EQ(run.captionRows.size(), 900u);
    SetVideoMode(VideoGraphics);
    std::vector<std::uint8_t> previous(12 * ScreenWidth, 0);
    for (int k = 0; k < 6; ++k) {
        WriteCentred(12, IntroCaptions[k]);
        const std::vector<std::uint8_t> caption(GraphicsScreen + 144 * ScreenWidth, GraphicsScreen + 156 * ScreenWidth);
        EXPECT_EQ(run.captionRows[150 * k + 17], previous) << "caption " << k;
        EXPECT_EQ(run.captionRows[150 * k + 18], caption) << "caption " << k;
        EXPECT_EQ(run.captionRows[150 * k + 149], caption) << "caption " << k;
        previous = caption;
    }

    // Head: ends on the frame that finds row 64.
    EXPECT_EQ(at(head.last).row, 64);
    EXPECT_GT(head.Length(), 200);

    // Line casting: the first rings come within 4 ticks of the head's end, on
    // row 1; the last frame is the first that found the row past 32.
    std::int64_t firstRings = -1;
    for (std::int64_t r = lines.first; r <= lines.last && firstRings < 0; ++r)
        if (at(r).ringsDrawn) firstRings = r;
    ASSERT_GT(firstRings, 0);
    EXPECT_LE(at(firstRings).ticks - at(head.last).ticks, 4);
    EXPECT_EQ(at(firstRings).row, 1);
    for (std::int64_t r = firstRings; r < lines.last; ++r) ASSERT_LE(at(r).row, 32) << r;
    EXPECT_EQ(at(lines.last).row, 33);

    // Text mode: 460 retraces of captions, 500 particle frames, back in mode 0x13.
    EXPECT_EQ(text.Length(), 960);
    for (std::int64_t r = text.first; r <= text.last; ++r)
        ASSERT_EQ(at(r).mode, r - text.first < 460 ? VideoGraphics : VideoText50) << r;
    EXPECT_EQ(at(announce.first).mode, VideoGraphics);

    // Announcement: 740 retraces; then the closing text in silence, handler gone.
    EXPECT_EQ(announce.Length(), 740);
    std::string closing;
    for (std::string_view line : ClosingText) (closing += line) += '\n';
    EXPECT_EQ(run.console, closing);
    EXPECT_TRUE(run.silentAtPrint);
    EXPECT_TRUE(run.handlerRemovedAtPrint);
    EXPECT_EQ(run.modeAtEnd, VideoText25);
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(DemoTest, FixedTimeOfDayGivesIdenticalFrames) {
    ASSERT_EQ(first->shown.size(), second->shown.size());
    for (std::size_t n = 0; n < first->shown.size(); ++n)
        ASSERT_EQ(first->shown[n].hash, second->shown[n].hash) << "retrace " << n + 1;
    EXPECT_EQ(first->console, second->console);
}

}  // namespace
