// The player layer: tmt-preview's command line, what each key does (on a fake
// host's controls), the closing screen on the virtual host, the model report.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo.h"
#include "head/head.h"
#include "host/virtual/virtual_host.h"
#include "player/command_line.h"
#include "player/model_path.h"
#include "player/player.h"
#include "player/run.h"

namespace {

// Tests the player layer without a window. Command lines go through ParsePreviewCommandLine into
// string streams, and key and mouse inputs are handed one by one to a Player whose FakeControls
// records what it asked of the host. A Player answers some inputs by throwing: BreakRequest
// carries an exit code and SeekRequest a target, so the key tests catch these and play the part of
// the runner. Two tests run the whole demo on a VirtualHost, and the last drives ModelReport by
// setting the scene and mesh globals by hand. Those globals outlive a test, which is why such
// tests reset them.
struct ParseOutcome {
    // Empty when the run may go on; otherwise the status to exit with, 0 after help or version and
    // 2 after a bad option.
    std::optional<int> exitCode;
    PreviewOptions options;
    std::string out, err;
};

ParseOutcome Parse(std::vector<const char*> args) {
    // argv[0] is the program's name. The vector has no null after its last element, as the argv of
    // main has, so the count passed along is the only bound the parser can use.
    args.insert(args.begin(), "tmt-preview");
    ParseOutcome r;
    std::ostringstream out, err;
    r.exitCode = ParsePreviewCommandLine(static_cast<int>(args.size()), args.data(), r.options, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

TEST(PreviewOptions, BadOptionsEndInOneLineNamingTheOption) {
    // Each row breaks one rule, and named is the text the message must contain: a missing value
    // blames the option, a stray word blames itself. 0.5000 and .5 are refused for the way they
    // are written, not for their value.
    const struct Case {
        std::vector<const char*> args;
        const char* named;
    } cases[] = {
        {{"--volume", "101"}, "--volume"},
        {{"--volume", "-1"}, "--volume"},
        {{"--volume", "5x"}, "--volume"},
        {{"--volume", ""}, "--volume"},
        {{"--window-size", "319x240"}, "--window-size"},
        {{"--window-size", "640x239"}, "--window-size"},
        {{"--window-size", "640"}, "--window-size"},
        {{"--window-size", "640*480"}, "--window-size"},
        {{"--window-size", "99999x480"}, "--window-size"},
        {{"--time-of-day", "24:00:00"}, "--time-of-day"},
        {{"--time-of-day", "7:00:00"}, "--time-of-day"},
        {{"--bogus"}, "--bogus"},
        {{"stray"}, "stray"},
        {{"--volume"}, "--volume"},
        {{"--start", "Head"}, "--start"},
        {{"--start", "-5"}, "--start"},
        {{"--speed", "0.2"}, "--speed"},
        {{"--speed", "4.001"}, "--speed"},
        {{"--speed", "1/2"}, "--speed"},
        {{"--speed", "0.5000"}, "--speed"},
        {{"--speed", ".5"}, "--speed"},
    };
    for (const Case& c : cases) {
        const ParseOutcome r = Parse(c.args);
        const std::string label = c.args[0] + std::string(" ") + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(r.exitCode, std::optional<int>(2)) << label;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << label << ": " << r.err;
        EXPECT_EQ(r.err.rfind("tmt-preview: ", 0), 0u) << label << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << label << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << label;
    }
}

TEST(PreviewOptions, GoodCommandLinesFillTheOptions) {
    const ParseOutcome defaults = Parse({});
    // An optional that holds 0 is still true, so this asks that no exit code was set at all, not
    // that the status was 0.
    ASSERT_FALSE(defaults.exitCode);
    EXPECT_FALSE(defaults.options.fullscreen || defaults.options.mute || defaults.options.exitAtEnd);
    EXPECT_EQ(defaults.options.volume, 100);
    EXPECT_EQ(defaults.options.windowWidth, 0);
    EXPECT_FALSE(defaults.options.timeOfDay);

    const ParseOutcome all = Parse({"--fullscreen", "--window-size", "640x480", "--time-of-day", "20:00:00", "--mute",
                                    "--volume", "0", "--exit-at-end", "--start", "r1869", "--speed", "0.75", "--loop"});
    ASSERT_FALSE(all.exitCode) << all.err;
    const PreviewOptions& o = all.options;
    EXPECT_TRUE(o.fullscreen && o.mute && o.exitAtEnd && o.loop);
    EXPECT_EQ(o.speed, 0.75);
    EXPECT_EQ(defaults.options.speed, 1);
    EXPECT_EQ(o.windowWidth, 640);
    EXPECT_EQ(o.windowHeight, 480);
    EXPECT_EQ(o.volume, 0);
    ASSERT_TRUE(o.timeOfDay);
    EXPECT_EQ(o.timeOfDay->hour, 20);
    ASSERT_TRUE(o.start);
    EXPECT_EQ(o.start->retrace, 1869);
    EXPECT_FALSE(defaults.options.start);
}

TEST(PreviewOptions, HelpListsEveryOptionAndKeyOnLinesThatFit) {
    for (const char* flag : {"--help", "-h"}) {
        const ParseOutcome r = Parse({flag});
        EXPECT_EQ(r.exitCode, std::optional<int>(0));
        EXPECT_TRUE(r.err.empty());
        for (const char* word : {"--fullscreen",
                                 "--window-size WxH",
                                 "--time-of-day HH:MM:SS",
                                 "--mute",
                                 "--volume N",
                                 "--exit-at-end",
                                 "--start WHEN",
                                 "--speed X",
                                 "--loop",
                                 "--version",
                                 "Space",
                                 "PageUp",
                                 "Alt+Enter",
                                 "F11",
                                 "Esc",
                                 "9 / 0",
                                 "Up",
                                 "End",
                                 "[ / ]",
                                 "Backspace",
                                 "tmt-preview-NNNNN.png",
                                 "Exit status",
                                 "SDL_VIDEODRIVER",
                                 "TMT_STATS"})
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
        // getline drops the newline, so 79 counts the text alone, which fits an 80-column terminal
        // without touching its last column.
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    }
    const ParseOutcome v = Parse({"--version"});
    EXPECT_EQ(v.exitCode, std::optional<int>(0));
    EXPECT_EQ(v.out.rfind("tmt-preview ", 0), 0u) << v.out;
}

// The host's side of the controls, as a test sees it: holding is at once.
class FakeControls : public HostControls {
public:
    // Kept so that a test can see the player detach: the pointer must be null again once a run is
    // over.
    void SetViewer(Viewer* v) override { viewer = v; }
    void HoldClocks() override { held = true; }
    void RunClocks() override { held = false; }
    bool ClocksHeld() const override { return held; }
    // A step moves the retrace shown as well as the count, so the time in a paused title moves
    // with it: 100 retraces read 1.43 s and 102 read 1.46 s.
    void StepRetrace() override {
        ++steps;
        ++shown;
    }
    std::int64_t ShownRetrace() const override { return shown; }
    void SetVolume(float g) override { gain = g; }
    void SetFullscreen(bool on) override { fullscreen = on; }
    bool Fullscreen() const override { return fullscreen; }
    void SetTitle(std::string_view t) override { title = t; }
    // Takes any speed and records none; the tests ask the Player for its speed instead.
    bool SetSpeed(double) override { return true; }

    Viewer* viewer = nullptr;
    bool held = false, fullscreen = false;
    int steps = 0;
    std::int64_t shown = 100;
    // Below zero until SetVolume is called, which no real gain is; the key test reads that as full
    // volume.
    float gain = -1;
    std::string title;
};

// repeat marks an input sent again because the key is held down. The mouse and time fields keep
// their defaults.
ViewerInput Key(ViewerKey k, bool repeat = false) { return {ViewerInput::Kind::Key, k, repeat}; }

TEST(PlayerKeys, EachKeyDoesItsOneThing) {
    using K = ViewerKey;
    const ViewerInput click{ViewerInput::Kind::Click}, close{ViewerInput::Kind::Close};
    // One row is a fresh player, its inputs in order and the state after them. gain is the square
    // of the volume, so 90% reads 0.81; a null title is not checked. Repeats count for the volume
    // keys and for stepping, but not for toggles, screenshots or quitting: Space, Period and a
    // repeated Period make 2 steps, while M and a repeated M stay muted.
    const struct Case {
        const char* name;
        std::vector<ViewerInput> inputs;
        bool closing;
        int exitCode;  // -1: the run goes on
        bool held;
        int steps;
        float gain;
        bool fullscreen;
        const char* title;
        int screenshots;
    } cases[] = {
        {"space pauses", {Key(K::Space)}, false, -1, true, 0, 1, false, "tmt-preview - paused - 1.43 s, intro", 0},
        {"space again resumes", {Key(K::Space), Key(K::Space)}, false, -1, false, 0, 1, false, "tmt-preview", 0},
        {"a held space toggles once",
         {Key(K::Space), Key(K::Space, true)},
         false,
         -1,
         true,
         0,
         1,
         false,
         "tmt-preview - paused - 1.43 s, intro",
         0},
        {"period while playing pauses",
         {Key(K::Period)},
         false,
         -1,
         true,
         0,
         1,
         false,
         "tmt-preview - paused - 1.43 s, intro",
         0},
        {"period steps while paused",
         {Key(K::Space), Key(K::Period), Key(K::Period, true)},
         false,
         -1,
         true,
         2,
         1,
         false,
         "tmt-preview - paused - 1.46 s, intro",
         0},
        {"m mutes", {Key(K::M)}, false, -1, false, 0, 0, false, "tmt-preview - muted", 0},
        {"m again unmutes", {Key(K::M), Key(K::M)}, false, -1, false, 0, 1, false, "tmt-preview", 0},
        {"9 turns down", {Key(K::Nine)}, false, -1, false, 0, 0.81f, false, "tmt-preview - volume 90%", 0},
        {"9 held to silence", std::vector<ViewerInput>(12, Key(K::Nine, true)), false, -1, false, 0, 0, false,
         "tmt-preview - volume 0%", 0},
        {"0 stops at full", {Key(K::Zero)}, false, -1, false, 0, 1, false, "tmt-preview", 0},
        {"9 unmutes", {Key(K::M), Key(K::Nine), Key(K::Zero)}, false, -1, false, 0, 1, false, "tmt-preview", 0},
        {"f toggles fullscreen", {Key(K::F)}, false, -1, false, 0, 1, true, "tmt-preview", 0},
        {"F11 toggles back", {Key(K::F), Key(K::F11)}, false, -1, false, 0, 1, false, "tmt-preview", 0},
        {"Alt+Enter toggles", {Key(K::AltEnter)}, false, -1, false, 0, 1, true, "tmt-preview", 0},
        {"s while paused",
         {Key(K::Space), Key(K::S)},
         false,
         -1,
         true,
         0,
         1,
         false,
         "tmt-preview - paused - 1.43 s, intro",
         1},
        {"q quits", {Key(K::Q)}, false, 0, false, 0, 1, false, "tmt-preview", 0},
        {"Esc quits", {Key(K::Escape)}, false, 0, false, 0, 1, false, "tmt-preview", 0},
        {"Esc quits while paused",
         {Key(K::Space), Key(K::Escape)},
         false,
         0,
         true,
         0,
         1,
         false,
         "tmt-preview - paused - 1.43 s, intro",
         0},
        {"closing the window quits", {close}, false, 0, false, 0, 1, false, "tmt-preview", 0},
        {"a click while playing does nothing", {click}, false, -1, false, 0, 1, false, "tmt-preview", 0},
        {"other keys while playing do nothing",
         {Key(K::Other), Key(K::Enter)},
         false,
         -1,
         false,
         0,
         1,
         false,
         "tmt-preview",
         0},
        {"Up and Down are the volume too",
         {Key(K::Down), Key(K::Down, true), Key(K::Up)},
         false,
         -1,
         false,
         0,
         0.81f,
         false,
         "tmt-preview - volume 90%",
         0},
        {"a held m toggles once",
         {Key(K::M), Key(K::M, true)},
         false,
         -1,
         false,
         0,
         0,
         false,
         "tmt-preview - muted",
         0},
        {"a held f toggles once", {Key(K::F), Key(K::F, true)}, false, -1, false, 0, 1, true, "tmt-preview", 0},
        {"a held s writes once", {Key(K::Space), Key(K::S), Key(K::S, true)}, false, -1, true, 0, 1, false, nullptr, 1},
        {"a held q quits once it is pressed", {Key(K::Q, true)}, false, -1, false, 0, 1, false, "tmt-preview", 0},
        {"a double click is fullscreen",
         {ViewerInput{ViewerInput::Kind::Click, K::Other, false, 0.5f, 0.5f, 2}},
         false,
         -1,
         false,
         0,
         1,
         true,
         "tmt-preview",
         0},
        {"closing screen: Enter ends", {Key(K::Enter)}, true, 0, false, 0, 1, false, nullptr, 0},
        {"closing screen: q ends", {Key(K::Q)}, true, 0, false, 0, 1, false, nullptr, 0},
        {"closing screen: other keys do nothing", {Key(K::Other)}, true, -1, false, 0, 1, false, nullptr, 0},
        {"closing screen: space pauses",
         {Key(K::Space)},
         true,
         -1,
         true,
         0,
         1,
         false,
         "tmt-preview - paused - the end, Enter or q to close",
         0},
        {"closing screen: period steps", {Key(K::Space), Key(K::Period)}, true, -1, true, 1, 1, false, nullptr, 0},
        {"closing screen: a click ends", {click}, true, 0, false, 0, 1, false, nullptr, 0},
        {"closing screen: a held Enter does not", {Key(K::Enter, true)}, true, -1, false, 0, 1, false, nullptr, 0},
        {"closing screen: f is fullscreen", {Key(K::F), Key(K::M)}, true, -1, false, 0, 0, true, nullptr, 0},
    };
    for (const Case& c : cases) {
        FakeControls host;
        int screenshots = 0;
        // Takes the place of the file writer and checks what it is given: the name carries the
        // retrace on screen in five digits, so retrace 100 gives tmt-preview-00100.png.
        Player player(host, PlayerSettings{}, [&](const std::string& file, std::int64_t retrace) {
            ++screenshots;
            char want[32];
            std::snprintf(want, sizeof want, "tmt-preview-%05d.png", static_cast<int>(retrace));
            EXPECT_EQ(file, want) << c.name;
            EXPECT_EQ(retrace, host.shown) << c.name;
        });
        // Must come before the inputs, since Enter or a single click ends the run only on the
        // closing screen.
        if (c.closing) player.EnterClosingScreen();
        int exitCode = -1;
        try {
            // A quit leaves OnInput as an exception, so inputs after it are not fed and the state
            // checked below is the one at the quit.
            for (const ViewerInput& input : c.inputs) player.OnInput(input);
        } catch (const BreakRequest& request) {
            exitCode = request.exitCode;
        }
        EXPECT_EQ(exitCode, c.exitCode) << c.name;
        EXPECT_EQ(host.held, c.held) << c.name;
        EXPECT_EQ(host.steps, c.steps) << c.name;
        // A row that leaves the volume alone may never call SetVolume, and the marker of -1 then
        // counts as gain 1.
        EXPECT_FLOAT_EQ(host.gain < 0 ? 1.0f : host.gain, c.gain) << c.name;
        EXPECT_EQ(host.fullscreen, c.fullscreen) << c.name;
        if (c.title) {
            EXPECT_EQ(player.Title(), c.title) << c.name;
        }
        EXPECT_EQ(screenshots, c.screenshots) << c.name;
    }
}

std::string Named(const SeekTarget& t) {
    return t.scene ? std::string(DemoSceneName(*t.scene)) : "r" + std::to_string(t.retrace);
}

// The keys that move the position, on a run that seeks: each seek takes the
// fake 100 ms to show its target, and the keys come at a held key's 25 Hz.
TEST(PlayerKeys, SeeksHeldKeysSpeedsAndTheClosingScreen) {
    using K = ViewerKey;
    // x is the place along the bar from 0 to 1; y is 0.98, close to the bottom edge, where the bar
    // lies.
    const auto bar = [](ViewerInput::Kind kind, float x) { return ViewerInput{kind, K::Other, false, x, 0.98f}; };
    // 5 s are 350 retraces, so Right from 1000 asks for 1350, and Left on the closing screen for
    // 4077 - 350 = 3727, however far past 4077 it has run. A place on the bar is a share of 4077,
    // rounded: 0.75 gives 3057.75, so r3058. A click counts as on the bar only while the bar is
    // up, which is why those rows begin with a Move.
    const struct Case {
        const char* name;
        std::vector<ViewerInput> inputs;
        bool closing;
        std::int64_t shown;  // the retrace shown at the start
        std::vector<std::string> seeks;
        int exitCode;  // -1: the run goes on
        bool held;
        double speed;
    } cases[] = {
        {"Right and Left", {Key(K::Right), Key(K::Left)}, false, 1000, {"r1350", "r1000"}, -1, false, 1},
        {"a held Right seeks once each seek is shown",
         {Key(K::Right), Key(K::Right, true), Key(K::Right, true), Key(K::Right, true), Key(K::Right, true),
          Key(K::Right, true), Key(K::Right, true)},
         false,
         1000,
         {"r1350", "r1700", "r2050"},
         -1,
         false,
         1},
        {"a held PageDown",
         {Key(K::PageDown), Key(K::PageDown, true), Key(K::PageDown, true), Key(K::PageDown, true)},
         false,
         1000,
         {"lines", "textmode"},
         -1,
         false,
         1},
        {"a held comma steps back",
         {Key(K::Space), Key(K::Comma), Key(K::Comma, true), Key(K::Comma, true), Key(K::Comma, true)},
         false,
         1000,
         {"r999", "r998"},
         -1,
         true,
         1},
        {"End goes to the closing screen", {Key(K::End)}, false, 1000, {"end"}, -1, false, 1},
        {"Home", {Key(K::Home)}, false, 1000, {"r0"}, -1, false, 1},
        {"closing screen: Left is 5 s before its start", {Key(K::Left)}, true, 5000, {"r3727"}, -1, false, 1},
        {"closing screen: comma while paused is its last retrace before",
         {Key(K::Space), Key(K::Comma)},
         true,
         4500,
         {"r4076"},
         -1,
         true,
         1},
        {"closing screen: PageUp is the announcement", {Key(K::PageUp)}, true, 4500, {"announce"}, -1, false, 1},
        {"closing screen: Right and End stay", {Key(K::Right), Key(K::End)}, true, 4500, {}, -1, false, 1},
        {"closing screen: a seek keeps the pause", {Key(K::Space), Key(K::Left)}, true, 4500, {"r3727"}, -1, true, 1},
        {"a click on the bar at three quarters",
         {ViewerInput{ViewerInput::Kind::Move}, bar(ViewerInput::Kind::Click, 0.75f)},
         false,
         1000,
         {"r3058"},
         -1,
         false,
         1},
        {"a click on the bar's end is the closing screen",
         {ViewerInput{ViewerInput::Kind::Move}, bar(ViewerInput::Kind::Click, 1.0f)},
         false,
         1000,
         {"end"},
         -1,
         false,
         1},
        {"a drag seeks once each seek is shown",
         {ViewerInput{ViewerInput::Kind::Move}, bar(ViewerInput::Kind::Click, 0.25f),
          bar(ViewerInput::Kind::Drag, 0.3f), bar(ViewerInput::Kind::Drag, 0.35f), bar(ViewerInput::Kind::Drag, 0.4f),
          bar(ViewerInput::Kind::Release, 0.4f), bar(ViewerInput::Kind::Drag, 0.9f)},
         false,
         1000,
         {"r1019", "r1631"},
         -1,
         false,
         1},
        {"a drag ends where it was let go",
         {ViewerInput{ViewerInput::Kind::Move}, bar(ViewerInput::Kind::Click, 0.25f),
          bar(ViewerInput::Kind::Drag, 0.5f), bar(ViewerInput::Kind::Release, 0.5f)},
         false,
         1000,
         {"r1019", "r2039"},
         -1,
         false,
         1},
        {"a click on the bar while it is hidden is on the picture",
         {bar(ViewerInput::Kind::Click, 0.75f)},
         false,
         1000,
         {},
         -1,
         false,
         1},
        {"closing screen: a click on the bar seeks",
         {ViewerInput{ViewerInput::Kind::Move}, bar(ViewerInput::Kind::Click, 0.5f)},
         true,
         4500,
         {"r2039"},
         -1,
         false,
         1},
        {"] and [ step the speed",
         {Key(K::RightBracket), Key(K::RightBracket), Key(K::LeftBracket)},
         false,
         1000,
         {},
         -1,
         false,
         1.5},
        {"[ stops at a quarter", std::vector<ViewerInput>(6, Key(K::LeftBracket)), false, 1000, {}, -1, false, 0.25},
        {"] stops at 4", std::vector<ViewerInput>(6, Key(K::RightBracket)), false, 1000, {}, -1, false, 4},
        {"a held ] steps once", {Key(K::RightBracket), Key(K::RightBracket, true)}, false, 1000, {}, -1, false, 1.5},
        {"Backspace is normal speed", {Key(K::LeftBracket), Key(K::Backspace)}, false, 1000, {}, -1, false, 1},
    };
    for (const Case& c : cases) {
        FakeControls host;
        host.shown = c.shown;
        currentScene = DemoScene::Intro;
        // Picks the last part that starts at or before the retrace shown, so PartStarts must
        // follow the order of DemoScene's values. 1000 lies past 901 and falls in the second part;
        // 4500 lies past 4077, the last start, and gives the closing screen's scene.
        for (int part = 0; part < Overlay::Parts; ++part)
            if (c.shown >= PartStarts[part]) currentScene = static_cast<DemoScene>(part);
        std::int64_t clock = 0;
        PlayerSettings settings;
        settings.clockMs = [&clock] { return clock; };
        Player player(host, settings, [](const std::string&, std::int64_t) {});
        std::vector<std::string> seeks;
        int exitCode = -1;
        double speed = 0;
        // A runner that can seek, fed the inputs one by one; a seek shows its target 100 ms later.
        player.Play([&](const std::function<void()>&) {
            if (c.closing) player.EnterClosingScreen();
            for (std::size_t i = 0; i < c.inputs.size(); ++i) {
                ViewerInput input = c.inputs[i];
                input.atMs = static_cast<std::int64_t>(i) * 40;
                // The clock only moves forward: when a seek has run until 100, the input stamped
                // 40 is handled at 100 and still carries its old stamp.
                clock = std::max(clock, input.atMs);
                try {
                    player.OnInput(input);
                } catch (const SeekRequest& request) {
                    // The first seek of a held Right runs from 0 to 100, so the repeats stamped 40
                    // and 80 are already old and pass without a seek. The one at 120 seeks to
                    // r1700, which lasts until 220, and the next to seek is the one at 240, to
                    // r2050. Letting go of a drag is different: a release stamped 120 still seeks
                    // although the click's seek ran to 140, so the final place is not lost.
                    seeks.push_back(Named(request.target));
                    host.shown = request.target.scene ? PartStarts[static_cast<int>(*request.target.scene)]
                                                      : request.target.retrace;
                    // The next PageUp or PageDown counts from this scene, which is how a held
                    // PageDown gets from lines to textmode.
                    if (request.target.scene) currentScene = *request.target.scene;
                    // Moved before OnShown, so that the time the player can read there is the end
                    // of the seek, not its start.
                    clock += 100;
                    player.OnShown(host.shown);
                } catch (const BreakRequest& request) {
                    exitCode = request.exitCode;
                    break;
                }
            }
            speed = player.Speed();
            return 0;
        });
        EXPECT_EQ(seeks, c.seeks) << c.name;
        EXPECT_EQ(exitCode, c.exitCode) << c.name;
        // A seek must leave the pause as it was: Space then Left still ends held.
        EXPECT_EQ(host.held, c.held) << c.name;
        EXPECT_EQ(speed, c.speed) << c.name;
    }
    // currentScene is shared by the whole program, so what the last row left is put back for the
    // tests that follow.
    currentScene = DemoScene::Intro;
}

// The display: what shows on each event, and that it goes away by itself.
TEST(PlayerDisplay, NewsShowsForTwoSecondsThePauseMarkStays) {
    FakeControls host;
    host.shown = 1869;
    currentScene = DemoScene::Lines;
    std::int64_t clock = 1000;
    PlayerSettings settings;
    settings.clockMs = [&clock] { return clock; };
    Player player(host, settings, [](const std::string&, std::int64_t) {});
    EXPECT_EQ(player.OverlayAt(clock), Overlay{});
    player.OnInput(Key(ViewerKey::Space));
    // The limit is exact and counts from the input: the bar is still up at 1999 ms and gone at
    // 2000. The pause mark hangs on the pause itself.
    Overlay shown = player.OverlayAt(clock + 1999);
    EXPECT_TRUE(shown.bar && shown.pauseMark);
    EXPECT_EQ(shown.status, "26.67 s of 58.17 s, lines");
    // 1869 of 4077 retraces is the same moment as 26.67 s of 58.17 s, at about 70.09 retraces a
    // second.
    EXPECT_FLOAT_EQ(shown.position, 1869.0f / 4077);
    EXPECT_FLOAT_EQ(shown.marks[1], 901.0f / 4077);
    // The last part is the closing screen, and its start is the full length of the bar.
    EXPECT_FLOAT_EQ(shown.marks[5], 1.0f);
    shown = player.OverlayAt(clock + 2000);
    EXPECT_FALSE(shown.bar);
    EXPECT_TRUE(shown.pauseMark);
    clock += 5000;
    player.OnInput(Key(ViewerKey::Nine));
    EXPECT_EQ(player.OverlayAt(clock).message, "volume 90%");
    player.OnInput(Key(ViewerKey::M));
    EXPECT_EQ(player.OverlayAt(clock + 1999).message, "muted");
    EXPECT_EQ(player.OverlayAt(clock + 2000).message, "");
    player.OnInput(Key(ViewerKey::S));
    // The clocks are still held from the Space above, so the picture is written at once and the
    // message is ready when OnInput returns. The writer given does nothing, which counts as
    // success.
    EXPECT_EQ(player.OverlayAt(clock).message, "wrote tmt-preview-01869.png");
    player.OnInput(Key(ViewerKey::RightBracket));
    EXPECT_EQ(player.OverlayAt(clock).message, "speed 1.5x");
    player.OnInput({ViewerInput::Kind::Move});
    EXPECT_TRUE(player.OverlayAt(clock).bar);
    currentScene = DemoScene::Intro;
}

// The parts' first retraces the bar marks are the run's own.
TEST(PlayerDisplay, PartStartsAreTheRunsOwn) {
    // The demo runs on program-wide state, so what earlier tests left must go first. The time of
    // day is fixed as well, so that the wall clock plays no part.
    ResetProgramState();
    VirtualHost host;
    host.SetTimeOfDay({20, 0, 0, 0});
    std::vector<std::int64_t> starts;
    DemoScene last = DemoScene::End;
    host.SetFrameObserver([&](const RetraceEvent& e) {
        // An entry is made whenever the scene differs from that of the retrace before. The first
        // is entered as 0 instead of its own number, because the intro counts from the start of
        // the run and not from its first retrace.
        if (starts.empty() || currentScene != last) starts.push_back(starts.empty() ? 0 : e.retrace);
        last = currentScene;
    });
    SetHost(&host);
    RunDemoToExit([] { ActiveHost().WaitRetraceEnd(); });
    // host is a local, so it is detached before it goes out of scope.
    SetHost(nullptr);
    ShutDownSound();
    EXPECT_EQ(starts, std::vector<std::int64_t>(PartStarts.begin(), PartStarts.end()));
}

// While playing, S leaves a request that the next OnShown carries out once: 101 is taken, 102 is
// not.
TEST(PlayerKeys, ScreenshotWhilePlayingIsTakenAtTheNextRetraceShown) {
    FakeControls host;
    std::vector<std::int64_t> taken;
    Player player(host, PlayerSettings{}, [&](const std::string&, std::int64_t retrace) { taken.push_back(retrace); });
    player.OnInput(Key(ViewerKey::S));
    EXPECT_TRUE(taken.empty());  // the machine may have moved on since retrace 100 was shown
    player.OnShown(101);
    player.OnShown(102);
    EXPECT_EQ(taken, std::vector<std::int64_t>{101});
}

TEST(PlayerKeys, AFailedScreenshotIsOneLineAndTheRunGoesOn) {
    FakeControls host;
    // Held from the start, so that S writes at once and the throw happens inside OnInput.
    host.held = true;
    Player player(host, PlayerSettings{}, [](const std::string& file, std::int64_t) {
        throw std::runtime_error("cannot write " + file + ": Permission denied");
    });
    testing::internal::CaptureStderr();
    player.OnInput(Key(ViewerKey::S));
    // OnInput returns normally: the exception becomes this one line, made of the program's name
    // and the exception's own text.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tmt-preview: cannot write tmt-preview-00100.png: Permission denied\n");
}

TEST(PlayerGain, SquareLawFromSilenceToFull) {
    // The gain is the square of volume / 100, so 50 gives 0.25. Volumes above 100 are held at 1,
    // and the loop shows that each step of ten up to there raises it.
    EXPECT_EQ(Player::Gain(0), 0.0f);
    EXPECT_EQ(Player::Gain(100), 1.0f);
    EXPECT_FLOAT_EQ(Player::Gain(50), 0.25f);
    EXPECT_EQ(Player::Gain(150), 1.0f);
    for (int v = 10; v <= 100; v += 10) EXPECT_LT(Player::Gain(v - 10), Player::Gain(v)) << v;
}

// The whole demo through the player on the virtual host: the closing screen
// goes on showing retraces until a request ends it, unless told to end.
TEST(PlayerRun, ClosingScreenStaysUntilTheViewerEndsIt) {
    // Set by the first pass and used by the second, so the pass with exitAtEnd must come first:
    // the second breaks off 300 retraces after the length measured here.
    std::int64_t demoEnd = 0;
    for (const bool exitAtEnd : {true, false}) {
        ResetProgramState();
        VirtualHost host;
        host.SetTimeOfDay({20, 0, 0, 0});
        // The demo runs on the virtual host while the player talks to these controls, so the two
        // can be checked apart.
        FakeControls controls;
        PlayerSettings settings;
        settings.exitAtEnd = exitAtEnd;
        Player player(controls, settings, {});
        // 7 differs from the 0 of a normal end, so getting it back shows that the break ended the
        // run. Without the break the closing screen would go on showing retraces and Play would
        // not return.
        if (!exitAtEnd) host.BreakAtRetrace(demoEnd + 300, 7);
        SetHost(&host);
        const int code = player.Play();
        SetHost(nullptr);
        if (exitAtEnd) {
            EXPECT_EQ(code, 0);
            EXPECT_FALSE(player.Closing());
            demoEnd = host.Retraces();
            // A demo that gave up early could also end with 0, so its length is checked too.
            EXPECT_GT(demoEnd, 4000);
        } else {
            EXPECT_EQ(code, 7);
            EXPECT_TRUE(player.Closing());
            EXPECT_EQ(host.Retraces(), demoEnd + 300);
            EXPECT_EQ(Video.mode, VideoText25);
            EXPECT_EQ(controls.title, "tmt-preview - the end, Enter or q to close");
        }
        EXPECT_EQ(host.Console().rfind("this entire preview was made by ORB of THE MOLDY TOASTS\n", 0), 0u);
        EXPECT_EQ(controls.viewer, nullptr);  // the player is gone from the host once it ends
        ShutDownSound();
    }
}

TEST(ModelReportTest, AModelWithoutFacesIsNamedOnceWhenTheHeadSceneStarts) {
    const std::filesystem::path model = std::filesystem::path(::testing::TempDir()) / "no-faces.rwx";
    // The stream is a temporary, so the file is written and closed at the end of this statement.
    // Its twelve characters with CR and LF make the 14 bytes the message quotes.
    std::ofstream(model) << "Vertex 1 2 3\r\n";
    ResetProgramState();
    const std::string path = model.string();
    // The pointer only refers to characters held by path, so that string has to live as long as
    // headModelPath is set to it.
    headModelPath = path.c_str();
    ModelReport report("tmt-capture");
    testing::internal::CaptureStderr();
    report.AtRetrace();  // still the intro
    currentScene = DemoScene::Head;
    // Set by hand, as no loader runs here. The face count is still 0, and that is what calls for
    // the message.
    Mesh.vertexCount = 1;
    report.AtRetrace();
    report.AtRetrace();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tmt-capture: " + model.string() +
                       " gave no faces (read 14 bytes: 1 vertices, 0 faces); the head scene shows only its captions\n");

    ResetProgramState();
    headModelPath = path.c_str();
    // A new report, because the first has had its say and would be silent in any case.
    ModelReport fine("tmt-preview");
    currentScene = DemoScene::Head;
    Mesh.faceCount = 1;
    testing::internal::CaptureStderr();
    fine.AtRetrace();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ResetProgramState();
    // path is about to go out of scope, so the pointer into it is cleared before the test returns.
    headModelPath = nullptr;
    std::filesystem::remove(model);
}

}  // namespace
