// The player layer: what the viewer's keys do to a run of the demo, written
// once above the hosts. It never changes what the demo does, only how the run
// is shown, heard and paced: the host's clocks held and stepped, the volume,
// fullscreen, screenshots, the title, and the closing screen after the
// demo's last retrace.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/controls.h"
#include "player/seek.h"

class RealTimeSeeking;

enum class PlayerCommand : std::uint8_t {
    None,
    TogglePause,
    StepForward,
    Screenshot,
    ToggleMute,
    VolumeDown,
    VolumeUp,
    ToggleFullscreen,
    Quit,
    SeekBack,  // 5 s
    SeekForward,
    PreviousScene,  // the start of the part of the run before the one shown
    NextScene,
    Restart,
    StepBack,  // one retrace, while paused
};

// What each key does; the help text lists the same.
PlayerCommand CommandFor(ViewerKey key);
// The keys as --help and the README list them, one per line.
std::string KeysHelp();

struct PlayerSettings {
    std::string program = "tmt-preview";  // names the messages, the title, the screenshots
    int volume = 100;                     // 0..100
    bool muted = false;
    bool exitAtEnd = false;  // no closing screen: the run ends with the demo
    // Where the composition begins the run (none: at the start); the title
    // gives the time there, as after a seek.
    std::optional<SeekTarget> start;
};

class Player final : public Viewer {
public:
    // Writes the machine's screen as shown at retrace to the file; throws
    // std::runtime_error with a message when it cannot.
    using ScreenshotWriter = std::function<void(const std::string& file, std::int64_t retrace)>;

    // seeking: the composition's seeking on a host that runs in real time
    // (the same the run is given to), told whether a seek lands paused.
    Player(HostControls& host, PlayerSettings settings, ScreenshotWriter writer, RealTimeSeeking* seeking = nullptr);

    // A composition that runs the demo and then afterwards, and can seek
    // (RunDemoWithSeeks on a host that replays).
    using DemoRunner = std::function<int(const std::function<void()>& afterwards)>;

    // The demo, then the closing screen until the viewer ends it: by run,
    // whose seeks the keys ask for, or else RunDemoToExit on the active host,
    // where the seek keys do nothing. Returns the exit code.
    int Play(const DemoRunner& run = {});

    // The demo has returned: the screen stays until the viewer ends the run.
    void EnterClosingScreen();

    void OnInput(const ViewerInput& input) override;
    void OnShown(std::int64_t retrace) override;

    bool Closing() const { return closing_; }
    std::string Title() const;
    // The gain the host plays at for a volume of 0..100: a square law, so the
    // steps sound about even.
    static float Gain(int volume);
    static constexpr int VolumeStep = 10;

private:
    void Do(PlayerCommand command);
    [[noreturn]] void Seek(SeekTarget target);
    void TakeScreenshot(std::int64_t retrace);
    void ApplyVolume();
    void ShowTitle();

    HostControls& host_;
    PlayerSettings settings_;
    ScreenshotWriter writer_;
    bool paused_ = false;
    bool closing_ = false;
    bool screenshotDue_ = false;  // taken at the next retrace shown
    int volume_;
    bool muted_;
    RealTimeSeeking* seeking_;            // the composition's, or none
    bool seekable_ = false;               // while Play runs a composition that seeks
    bool sought_ = false;                 // a seek's target not shown yet
    std::int64_t timeInTitleUntil_ = -1;  // after a seek, the title gives the time up to this retrace
};
