// Keys to commands, commands to the host's controls.
#include "player/player.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "player/real_time_seek.h"
#include "player/run.h"
#include "timing/clocks.h"

namespace {

struct Binding {
    ViewerKey key;
    PlayerCommand command;
};

constexpr Binding Bindings[] = {
    {ViewerKey::Space, PlayerCommand::TogglePause},
    {ViewerKey::Period, PlayerCommand::StepForward},
    {ViewerKey::S, PlayerCommand::Screenshot},
    {ViewerKey::M, PlayerCommand::ToggleMute},
    {ViewerKey::Nine, PlayerCommand::VolumeDown},
    {ViewerKey::Zero, PlayerCommand::VolumeUp},
    {ViewerKey::F, PlayerCommand::ToggleFullscreen},
    {ViewerKey::F11, PlayerCommand::ToggleFullscreen},
    {ViewerKey::AltEnter, PlayerCommand::ToggleFullscreen},
    {ViewerKey::Q, PlayerCommand::Quit},
    {ViewerKey::Escape, PlayerCommand::Quit},
    {ViewerKey::Left, PlayerCommand::SeekBack},
    {ViewerKey::Right, PlayerCommand::SeekForward},
    {ViewerKey::PageUp, PlayerCommand::PreviousScene},
    {ViewerKey::PageDown, PlayerCommand::NextScene},
    {ViewerKey::Home, PlayerCommand::Restart},
    {ViewerKey::Comma, PlayerCommand::StepBack},
};

constexpr std::int64_t SeekStepMs = 5000;
// How long after a seek the title gives the time and the part of the run.
constexpr std::int64_t TimeInTitleRetraces = 140;  // 2 s

bool IsSeek(PlayerCommand command) {
    switch (command) {
    case PlayerCommand::SeekBack:
    case PlayerCommand::SeekForward:
    case PlayerCommand::PreviousScene:
    case PlayerCommand::NextScene:
    case PlayerCommand::Restart:
        return true;
    default:
        return false;
    }
}

// Commands that look at the run without moving it: they keep their meaning on
// the closing screen, where every other key ends the program.
bool KeepsClosingScreen(PlayerCommand command) {
    switch (command) {
    case PlayerCommand::Screenshot:
    case PlayerCommand::ToggleMute:
    case PlayerCommand::VolumeDown:
    case PlayerCommand::VolumeUp:
    case PlayerCommand::ToggleFullscreen:
        return true;
    default:
        // A seek leaves the closing screen for another moment of the run.
        return IsSeek(command);
    }
}

// A held key repeats only what makes sense many times over.
bool Repeats(PlayerCommand command) {
    return command == PlayerCommand::StepForward || command == PlayerCommand::VolumeDown ||
           command == PlayerCommand::VolumeUp;
}

}  // namespace

PlayerCommand CommandFor(ViewerKey key) {
    for (const Binding& b : Bindings)
        if (b.key == key) return b.command;
    return PlayerCommand::None;
}

std::string KeysHelp() {
    return "Keys:\n"
           "  Space               pause and resume: picture, sound and music stop together\n"
           "  .                   while paused, on by one retrace (while playing, pause)\n"
           "  s                   write the screen shown to tmt-preview-NNNNN.png in the\n"
           "                      current directory (NNNNN: the retrace)\n"
           "  m                   mute and unmute\n"
           "  9 / 0               volume down / up\n"
           "  f, F11, Alt+Enter   fullscreen on and off\n"
           "  q, Esc              quit\n"
           "  Left / Right        5 s back / forward\n"
           "  PageUp / PageDown   the start of the previous / next part of the run (intro,\n"
           "                      head, lines, textmode, announce, end)\n"
           "  Home                back to the start\n"
           "  ,                   while paused, back by one retrace\n"
           "A seek while paused shows the moment sought and stays paused; while paused and\n"
           "just after a seek the title gives the time and the part of the run.\n"
           "After the demo the closing text stays on the screen until a key (other than\n"
           "s, m, 9, 0, the fullscreen keys and the seeks) or a click, or the window is\n"
           "closed.\n";
}

float Player::Gain(int volume) {
    const float v = static_cast<float>(std::clamp(volume, 0, 100)) / 100.0f;
    return v * v;
}

Player::Player(HostControls& host, PlayerSettings settings, ScreenshotWriter writer, RealTimeSeeking* seeking)
    : host_(host),
      settings_(std::move(settings)),
      writer_(std::move(writer)),
      volume_(std::clamp(settings_.volume, 0, 100)),
      muted_(settings_.muted),
      seeking_(seeking) {}

int Player::Play(const DemoRunner& run) {
    host_.SetViewer(this);
    struct Unset {
        Player& player;
        ~Unset() {
            player.seekable_ = false;
            player.host_.SetViewer(nullptr);
        }
    } unset{*this};
    ApplyVolume();
    ShowTitle();
    const auto afterwards = [this] {
        if (settings_.exitAtEnd) return;
        // The program has exited; the monitor goes on showing the prompt
        // until the viewer has seen enough.
        EnterClosingScreen();
        for (;;) ActiveHost().WaitRetraceEnd();
    };
    if (!run) return RunDemoToExit(afterwards);
    seekable_ = true;
    if (settings_.start) sought_ = true;
    return run(afterwards);
}

void Player::Seek(SeekTarget target) {
    // The target is shown held if the run is paused, as a step would show it.
    if (seeking_) seeking_->SetHoldAtTarget(paused_);
    closing_ = false;
    screenshotDue_ = false;
    sought_ = true;
    throw SeekRequest{target};
}

void Player::EnterClosingScreen() {
    closing_ = true;
    paused_ = false;
    // A seek past the end lands here: the closing screen does not pause.
    if (seeking_) seeking_->SetHoldAtTarget(false);
    screenshotDue_ = false;
    ShowTitle();
}

void Player::OnInput(const ViewerInput& input) {
    if (input.kind == ViewerInput::Kind::Close) throw BreakRequest{0};
    if (input.kind == ViewerInput::Kind::Click) {
        if (closing_) throw BreakRequest{0};
        return;
    }
    const PlayerCommand command = CommandFor(input.key);
    if (input.repeat && !Repeats(command)) return;
    if (closing_ && !KeepsClosingScreen(command)) {
        if (input.repeat) return;  // a key still held from before the end
        throw BreakRequest{0};
    }
    Do(command);
}

void Player::OnShown(std::int64_t retrace) {
    if (sought_) {
        sought_ = false;
        timeInTitleUntil_ = retrace + TimeInTitleRetraces;
        ShowTitle();
    } else if (timeInTitleUntil_ >= 0 && retrace >= timeInTitleUntil_) {
        timeInTitleUntil_ = -1;  // the seek is no longer news
        ShowTitle();
    } else if (paused_) {
        ShowTitle();  // a step moves the time
    }
    if (screenshotDue_) {
        screenshotDue_ = false;
        TakeScreenshot(retrace);
    }
}

void Player::Do(PlayerCommand command) {
    switch (command) {
    case PlayerCommand::None:
        break;
    case PlayerCommand::TogglePause:
        paused_ = !paused_;
        if (paused_)
            host_.HoldClocks();
        else
            host_.RunClocks();
        ShowTitle();
        break;
    case PlayerCommand::StepForward:
        if (!paused_) {
            paused_ = true;
            host_.HoldClocks();
            ShowTitle();
        } else if (host_.ClocksHeld()) {
            host_.StepRetrace();
        }
        break;
    case PlayerCommand::Screenshot:
        // Held, the machine is as it was shown; running, it is so only at a retrace.
        if (host_.ClocksHeld())
            TakeScreenshot(host_.ShownRetrace());
        else
            screenshotDue_ = true;
        break;
    case PlayerCommand::ToggleMute:
        muted_ = !muted_;
        ApplyVolume();
        ShowTitle();
        break;
    case PlayerCommand::VolumeDown:
    case PlayerCommand::VolumeUp:
        volume_ = std::clamp(volume_ + (command == PlayerCommand::VolumeUp ? VolumeStep : -VolumeStep), 0, 100);
        muted_ = false;
        ApplyVolume();
        ShowTitle();
        break;
    case PlayerCommand::ToggleFullscreen:
        host_.SetFullscreen(!host_.Fullscreen());
        break;
    case PlayerCommand::Quit:
        throw BreakRequest{0};
    case PlayerCommand::SeekBack:
        if (seekable_) Seek(SeekTarget{RetraceAfter(host_.ShownRetrace(), -SeekStepMs), std::nullopt});
        break;
    case PlayerCommand::SeekForward:
        if (seekable_) Seek(SeekTarget{RetraceAfter(host_.ShownRetrace(), SeekStepMs), std::nullopt});
        break;
    case PlayerCommand::PreviousScene:
        if (seekable_) Seek(SeekTarget{0, static_cast<DemoScene>(std::max(static_cast<int>(currentScene) - 1, 0))});
        break;
    case PlayerCommand::NextScene:
        if (seekable_)
            Seek(SeekTarget{0, static_cast<DemoScene>(
                                   std::min(static_cast<int>(currentScene) + 1, static_cast<int>(DemoScene::End)))});
        break;
    case PlayerCommand::Restart:
        if (seekable_) Seek(SeekTarget{0, std::nullopt});
        break;
    case PlayerCommand::StepBack:
        // Back by one retrace is a seek, so only while paused; playing, it pauses as . does.
        if (!paused_)
            Do(PlayerCommand::StepForward);
        else if (seekable_ && host_.ShownRetrace() > 1)
            Seek(SeekTarget{host_.ShownRetrace() - 1, std::nullopt});
        break;
    }
}

void Player::TakeScreenshot(std::int64_t retrace) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%05lld.png", settings_.program.c_str(), static_cast<long long>(retrace));
    try {
        writer_(name, retrace);
        std::fprintf(stderr, "%s: wrote %s\n", settings_.program.c_str(), name);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", settings_.program.c_str(), error.what());
    }
}

void Player::ApplyVolume() { host_.SetVolume(muted_ ? 0.0f : Gain(volume_)); }

std::string Player::Title() const {
    std::string title = settings_.program;
    if (closing_) return title + " - press a key to close";
    if (paused_) title += " - paused";
    if (paused_ || timeInTitleUntil_ >= 0) {
        char when[64];
        std::snprintf(when, sizeof when, " - %.2f s, %s", UnitsToSeconds(RetraceTime(host_.ShownRetrace())),
                      DemoSceneName(currentScene).data());
        title += when;
    }
    if (muted_)
        title += " - muted";
    else if (volume_ != 100)
        title += " - volume " + std::to_string(volume_) + "%";
    return title;
}

void Player::ShowTitle() { host_.SetTitle(Title()); }
