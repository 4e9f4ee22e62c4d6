// Keys to commands, commands to the host's controls.
#include "player/player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "player/real_time_seek.h"
#include "player/run.h"
#include "timing/clocks.h"

namespace {

// One row of the key table. A command may stand in several rows, but a key belongs in one:
// CommandFor stops at the first match.
struct Binding {
    ViewerKey key;
    PlayerCommand command;
};

// Enter has no row, so CommandFor gives None for it; OnInput handles it on the closing screen.
// KeysHelp is written by hand and must be changed along with this table.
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
    {ViewerKey::End, PlayerCommand::GoToEnd},
    {ViewerKey::Up, PlayerCommand::VolumeUp},
    {ViewerKey::Down, PlayerCommand::VolumeDown},
    {ViewerKey::LeftBracket, PlayerCommand::Slower},
    {ViewerKey::RightBracket, PlayerCommand::Faster},
    {ViewerKey::Backspace, PlayerCommand::NormalSpeed},
};

// In milliseconds of the run; RetraceAfter turns it into a retrace, and SeekBack passes it
// negated.
constexpr std::int64_t SeekStepMs = 5000;
// How long after a seek the title gives the time and the part of the run.
constexpr std::int64_t TimeInTitleRetraces = 140;  // 2 s

// A held key repeats what moves the position or the level; a toggle acts once a press.
bool Repeats(PlayerCommand command) {
    switch (command) {
    case PlayerCommand::StepForward:
    case PlayerCommand::StepBack:
    case PlayerCommand::VolumeDown:
    case PlayerCommand::VolumeUp:
    case PlayerCommand::SeekBack:
    case PlayerCommand::SeekForward:
    case PlayerCommand::PreviousScene:
    case PlayerCommand::NextScene:
        return true;
    // Restart, GoToEnd and the speed keys land here as well as the toggles. A new command acts
    // once a press unless it is added above.
    default:
        return false;
    }
}

// A steady clock does not jump when the system's time is set, so the display's deadlines hold. Its
// zero is arbitrary: the values mean something only when compared with each other.
std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string SpeedText(double speed) {
    char text[32];
    // %g drops trailing zeros: 1.5 gives "speed 1.5x" and 1 gives "speed 1x".
    std::snprintf(text, sizeof text, "speed %gx", speed);
    return text;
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
           "  ,                   while paused, back by one retrace\n"
           "  s                   write the screen shown to tmt-preview-NNNNN.png in the\n"
           "                      current directory (NNNNN: the retrace)\n"
           "  m                   mute and unmute\n"
           "  9 / 0, Down / Up    volume down / up\n"
           "  [ / ]               slower / faster (1/4, 1/2, 3/4, 1, 3/2, 2, 4 times)\n"
           "  Backspace           normal speed\n"
           "  f, F11, Alt+Enter   fullscreen on and off (also a double click)\n"
           "  q, Esc              quit\n"
           "  Left / Right        5 s back / forward\n"
           "  PageUp / PageDown   the start of the previous / next part of the run (intro,\n"
           "                      head, lines, textmode, announce, end)\n"
           "  Home / End          the start / the closing screen\n"
           "Held keys repeat for the seeks, the steps and the volume. A seek while paused\n"
           "shows the moment sought and stays paused. Pause, seeks, steps and new values\n"
           "show over the picture for 2 s; moving the mouse shows the progress bar, and a\n"
           "click or a drag on it goes there. After the demo the closing text stays on the\n"
           "screen, a part of the run like any other, until Enter, q, Esc or a click on\n"
           "the picture, or the window is closed.\n";
}

// Volume 100 gives 1, 50 gives 0.25 and 10 gives 0.01; values outside 0..100 are clamped first.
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

// A clock given in the settings replaces the steady one. ViewerInput::atMs is compared with times
// from here, so both must come from the same clock.
std::int64_t Player::NowMs() const { return settings_.clockMs ? settings_.clockMs() : SteadyMs(); }

int Player::Play(const DemoRunner& run) {
    host_.SetViewer(this);
    // Undoes the registration on every way out of Play, exceptions included, so the host is not
    // left pointing at this player.
    struct Unset {
        Player& player;
        ~Unset() {
            player.seekable_ = false;
            player.host_.SetViewer(nullptr);
        }
    } unset{*this};
    ApplyVolume();
    if (settings_.speed != 1) SetSpeed(settings_.speed);
    ShowTitle();
    // Runs once the demo has finished. With exitAtEnd it returns at once and the run ends;
    // otherwise it stays in the closing screen.
    const auto afterwards = [this] {
        if (settings_.exitAtEnd) return;
        // The program has exited; the monitor goes on showing the prompt
        // until the viewer has seen enough.
        EnterClosingScreen();
        // The loop has no exit of its own. It is left by an exception, such as the BreakRequest or
        // SeekRequest that OnInput throws.
        for (;;) ActiveHost().WaitRetraceEnd();
    };
    // Without a runner seekable_ stays false, and the seek commands do nothing.
    if (!run) return RunDemoToExit(afterwards);
    seekable_ = true;
    // Makes the first retrace shown count as a seek's target, so the title gives the time there.
    if (settings_.start) sought_ = true;
    return run(afterwards);
}

// Does not return: it leaves by throwing SeekRequest. All state must be set before the throw, and
// nothing a caller writes after Seek is run.
void Player::Seek(SeekTarget target) {
    // The target is shown held if the run is paused, as a step would show it.
    if (seeking_) seeking_->SetHoldAtTarget(paused_);
    closing_ = false;
    // A screenshot still waiting was asked for at the place being left; kept, it would be taken at
    // the target instead.
    screenshotDue_ = false;
    sought_ = true;
    display_.ShowPosition(NowMs());
    throw SeekRequest{target};
}

// The far right names the End scene; anything left of it becomes a retrace. 0.5 gives 0.5 * 4077 =
// 2038.5, rounded to 2039. The last line is reached only for x below 1, as Seek does not return.
void Player::SeekToFraction(float x) {
    if (!seekable_) return;
    if (x >= 1) Seek(SeekTarget{0, DemoScene::End});
    Seek(SeekTarget{std::llround(std::max(x, 0.0f) * ClosingScreenRetrace), std::nullopt});
}

void Player::EnterClosingScreen() {
    // A part of the run like the others: a pause (a step or a seek onto it
    // while paused) holds here too.
    closing_ = true;
    screenshotDue_ = false;
    ShowTitle();
}

// The bar takes clicks only while it is shown; once its time is up, the same spot is plain picture
// again. The 0.02 makes the target slightly taller than the bar, and so easier to hit.
bool Player::OnBar(const ViewerInput& input, std::int64_t nowMs) const {
    return display_.PositionShown(nowMs) && input.x >= 0 && input.x <= 1 && input.y >= Overlay::BarTop - 0.02f &&
           input.y <= 1.0f;
}

// Takes one input and either updates the player's state or leaves by exception: BreakRequest to
// end the run, SeekRequest to move it. Flags are therefore set before the call that may throw.
void Player::OnInput(const ViewerInput& input) {
    const std::int64_t now = NowMs();
    // Input that waited while a seek replayed is older than its target's
    // picture: a held key or a drag moves on only once each seek is shown.
    const bool stale = input.atMs >= 0 && input.atMs < seekShownMs_;
    switch (input.kind) {
    case ViewerInput::Kind::Close:
        throw BreakRequest{0};
    case ViewerInput::Kind::Move:
        display_.ShowPosition(now);
        return;
    case ViewerInput::Kind::Click:
        // Tested before the bar, so a double click on the bar toggles fullscreen.
        if (input.clicks == 2) {
            Do(PlayerCommand::ToggleFullscreen);
            return;
        }
        if (OnBar(input, now)) {
            // Set before the seek, which throws; the Drag inputs that follow depend on it.
            dragging_ = true;
            dragTo_ = -1;
            SeekToFraction(input.x);
        }
        if (closing_) throw BreakRequest{0};
        return;
    case ViewerInput::Kind::Drag:
        if (!dragging_) return;
        display_.ShowPosition(now);
        // Remembers the pointer's place in case this input is stale. A fresh drag clears it and
        // seeks at once; a stale one leaves it for Release to act on.
        dragTo_ = std::clamp(input.x, 0.0f, 1.0f);
        if (!stale) {
            dragTo_ = -1;
            SeekToFraction(std::clamp(input.x, 0.0f, 1.0f));
        }
        return;
    case ViewerInput::Kind::Release:
        dragging_ = false;
        // Where the drag ended, if the seek under way then kept it from going there.
        if (dragTo_ >= 0) {
            // Copied and cleared first because the seek throws; otherwise the next release would
            // go there again.
            const float to = dragTo_;
            dragTo_ = -1;
            SeekToFraction(to);
        }
        return;
    case ViewerInput::Kind::Seek:
        if (seekable_) Seek(SeekTarget{std::max<std::int64_t>(input.retrace, 0), std::nullopt});
        return;
    case ViewerInput::Kind::Key:
        break;
    }
    if (input.kind == ViewerInput::Kind::Seek) {
        if (seekable_) Seek(SeekTarget{std::max<std::int64_t>(input.retrace, 0), std::nullopt});
        return;
    }
    const PlayerCommand command = CommandFor(input.key);
    // Only repeats are dropped as stale. A first press made during a seek still acts, so a pause
    // or a quit is not lost.
    if (input.repeat && (!Repeats(command) || stale)) return;
    if (closing_ && input.key == ViewerKey::Enter) {
        if (input.repeat) return;  // a key still held from before the end
        throw BreakRequest{0};
    }
    Do(command);
}

// Called with each retrace as it is shown. The title comes first, then a waiting screenshot; the
// loop comes last because its Seek throws and would skip whatever followed.
void Player::OnShown(std::int64_t retrace) {
    if (sought_) {
        sought_ = false;
        seekShownMs_ = NowMs();
        // A target shown at retrace 901 keeps its time in the title until retrace 1041.
        timeInTitleUntil_ = retrace + TimeInTitleRetraces;
        ShowTitle();
    } else if (timeInTitleUntil_ >= 0 && retrace >= timeInTitleUntil_) {
        timeInTitleUntil_ = -1;  // the seek is no longer news
        ShowTitle();
    } else if (paused_) {
        ShowTitle();  // a step moves the time
    }
    if (screenshotDue_) {
        // Cleared first, so one request gives one picture, whether or not the writing succeeds.
        screenshotDue_ = false;
        TakeScreenshot(retrace);
    }
    if (closing_ && settings_.loop && retrace >= ClosingScreenRetrace + LoopAfterRetraces) {
        // As if run again at the prompt: the clock is read anew and the closing text printed again.
        if (seeking_)
            seeking_->StartAnew(RetraceTime(retrace));
        else if (!host_.StartAnew(RetraceTime(retrace)))
            return;
        // StartAnew has to come before this, as Seek throws. If the host refuses to start anew,
        // the closing screen simply stays.
        Seek(SeekTarget{0, std::nullopt});
    }
}

Overlay Player::OverlayAt(std::int64_t nowMs) const {
    // closing_ takes precedence over currentScene, so the closing screen is shown as the End part.
    return display_.At(nowMs, host_.ShownRetrace(), closing_ ? DemoScene::End : currentScene, paused_);
}

void Player::SetSpeed(double speed) {
    speed = std::clamp(speed, SlowestSpeed, FastestSpeed);
    // speed_ follows only what the host accepted. After a refusal the message and the title give
    // the old speed, which is still the real one.
    if (host_.SetSpeed(speed)) speed_ = speed;
    display_.ShowMessage(SpeedText(speed_), NowMs());
    ShowTitle();
}

// Carries out one command. A seek or a quit leaves by exception, so code after the switch would
// not run for them.
void Player::Do(PlayerCommand command) {
    const std::int64_t now = NowMs();
    switch (command) {
    case PlayerCommand::None:
        break;
    case PlayerCommand::TogglePause:
        paused_ = !paused_;
        if (paused_)
            host_.HoldClocks();
        else
            host_.RunClocks();
        display_.ShowPosition(now);
        ShowTitle();
        break;
    case PlayerCommand::StepForward:
        // While playing, the first press only pauses. After that a step is passed on only if the
        // host reports its clocks held: paused_ is what the viewer asked for, ClocksHeld what the
        // host has done.
        if (!paused_) {
            paused_ = true;
            host_.HoldClocks();
            ShowTitle();
        } else if (host_.ClocksHeld()) {
            host_.StepRetrace();
        }
        display_.ShowPosition(now);
        break;
    case PlayerCommand::Screenshot:
        // Held, the machine is as it was shown; running, it is so only at a retrace.
        if (host_.ClocksHeld())
            TakeScreenshot(host_.ShownRetrace());
        else
            screenshotDue_ = true;
        break;
    case PlayerCommand::ToggleMute:
        // volume_ is left alone, so unmuting returns to the level set before.
        muted_ = !muted_;
        ApplyVolume();
        display_.ShowMessage(muted_ ? "muted" : "volume " + std::to_string(volume_) + "%", now);
        ShowTitle();
        break;
    case PlayerCommand::VolumeDown:
    case PlayerCommand::VolumeUp:
        // From 95 a step up gives 100, not 105. Either key also unmutes, even when the level is
        // already at its limit.
        volume_ = std::clamp(volume_ + (command == PlayerCommand::VolumeUp ? VolumeStep : -VolumeStep), 0, 100);
        muted_ = false;
        ApplyVolume();
        display_.ShowMessage("volume " + std::to_string(volume_) + "%", now);
        ShowTitle();
        break;
    case PlayerCommand::ToggleFullscreen:
        host_.SetFullscreen(!host_.Fullscreen());
        break;
    case PlayerCommand::Quit:
        throw BreakRequest{0};
    case PlayerCommand::SeekBack:
        // From the closing screen, 5 s before its start however long it has shown.
        if (seekable_)
            Seek(SeekTarget{
                RetraceAfter(closing_ ? std::min(host_.ShownRetrace(), ClosingScreenRetrace) : host_.ShownRetrace(),
                             -SeekStepMs),
                std::nullopt});
        break;
    case PlayerCommand::SeekForward:
        // Nothing lies after the closing screen, so there the key does nothing.
        if (seekable_ && !closing_) Seek(SeekTarget{RetraceAfter(host_.ShownRetrace(), SeekStepMs), std::nullopt});
        break;
    case PlayerCommand::PreviousScene:
        if (seekable_) {
            // From the closing screen this goes to the part before End. In the first part the
            // maximum keeps it at 0, which is a return to its own start.
            const int shown = closing_ ? static_cast<int>(DemoScene::End) : static_cast<int>(currentScene);
            Seek(SeekTarget{0, static_cast<DemoScene>(std::max(shown - 1, 0))});
        }
        break;
    case PlayerCommand::NextScene:
    case PlayerCommand::GoToEnd:
        if (seekable_ && !closing_) {
            // GoToEnd and NextScene differ only in the number chosen; the minimum below keeps it
            // from passing End.
            const int next = command == PlayerCommand::GoToEnd ? static_cast<int>(DemoScene::End)
                                                               : static_cast<int>(currentScene) + 1;
            Seek(SeekTarget{0, static_cast<DemoScene>(std::min(next, static_cast<int>(DemoScene::End)))});
        }
        break;
    case PlayerCommand::Restart:
        if (seekable_) Seek(SeekTarget{0, std::nullopt});
        break;
    case PlayerCommand::StepBack:
        // Back by one retrace is a seek, so only while paused; playing, it pauses as . does.
        if (!paused_) {
            Do(PlayerCommand::StepForward);
        } else if (seekable_ && host_.ShownRetrace() > 1) {
            // On the closing screen the count may have run on: at 4200 the minimum gives 4077, and
            // the step goes to 4076, just before that screen starts.
            const std::int64_t shown =
                closing_ ? std::min(host_.ShownRetrace(), ClosingScreenRetrace) : host_.ShownRetrace();
            Seek(SeekTarget{shown - 1, std::nullopt});
        }
        break;
    case PlayerCommand::Slower:
    case PlayerCommand::Faster: {
        // From a pace between the steps, to the next step that way.
        double next = speed_;
        // Both searches rely on Speeds rising. Going up the list, the last value below speed_ is
        // the nearest one, and going down it, the last above. From 1.25, Slower gives 1 and Faster
        // 1.5; past either end next keeps speed_.
        if (command == PlayerCommand::Slower) {
            for (const double s : Speeds)
                if (s < speed_) next = s;
        } else {
            for (auto it = std::rbegin(Speeds); it != std::rend(Speeds); ++it)
                if (*it > speed_) next = *it;
        }
        SetSpeed(next);
        break;
    }
    case PlayerCommand::NormalSpeed:
        SetSpeed(1);
        break;
    }
}

void Player::TakeScreenshot(std::int64_t retrace) {
    char name[64];
    // Retrace 901 gives "tmt-preview-00901.png" under the default program name. The same retrace
    // gives the same name again.
    std::snprintf(name, sizeof name, "%s-%05lld.png", settings_.program.c_str(), static_cast<long long>(retrace));
    // A failed write must not end the run: the error goes to standard error and onto the picture,
    // and playing goes on.
    try {
        writer_(name, retrace);
        std::fprintf(stderr, "%s: wrote %s\n", settings_.program.c_str(), name);
        display_.ShowMessage(std::string("wrote ") + name, NowMs());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", settings_.program.c_str(), error.what());
        display_.ShowMessage(error.what(), NowMs());
    }
}

// Muting sends a gain of 0 and leaves volume_ as it is. It has to be called after any change to
// volume_ or muted_, or the host keeps the old gain.
void Player::ApplyVolume() { host_.SetVolume(muted_ ? 0.0f : Gain(volume_)); }

// Built anew from the state each time, for example "tmt-preview - paused - 12.85 s, head - speed
// 1.5x - muted". Normal speed and full volume are left out.
std::string Player::Title() const {
    std::string title = settings_.program;
    if (paused_) title += " - paused";
    // Returns early, so the closing screen's title carries the host's hint but no time, speed or
    // volume.
    if (closing_) return title + " - the end, " + std::string(host_.ClosingHint());
    if (paused_ || timeInTitleUntil_ >= 0) {
        char when[64];
        std::snprintf(when, sizeof when, " - %.2f s, %s", UnitsToSeconds(RetraceTime(host_.ShownRetrace())),
                      DemoSceneName(currentScene).data());
        title += when;
    }
    if (speed_ != 1) title += " - " + SpeedText(speed_);
    if (muted_)
        title += " - muted";
    else if (volume_ != 100)
        title += " - volume " + std::to_string(volume_) + "%";
    return title;
}

// Nothing refreshes the title by itself: code that changes something Title reads has to call this
// afterwards.
void Player::ShowTitle() { host_.SetTitle(Title()); }
