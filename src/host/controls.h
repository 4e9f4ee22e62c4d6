// What a host offers the player layer above it, and how it tells that layer
// what the viewer did. Nothing here names a toolkit: the window and a browser
// tab offer the same, so the player layer is written once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The keys the player layer gives a meaning to. A host maps its own key codes
// onto these (by the character they type where there is one, so that "s" is
// "s" on any layout), sends Other for the rest and nothing for a modifier
// pressed on its own.
enum class ViewerKey : std::uint8_t {
    Other,
    Space,
    Enter,
    Escape,
    Period,
    Comma,
    S,
    M,
    F,
    Q,
    Nine,
    Zero,
    F11,
    AltEnter,
    Left,
    Right,
    PageUp,
    PageDown,
    Home,
    End,
    Up,
    Down,
    LeftBracket,   // [
    RightBracket,  // ]
    Backspace,
};

struct ViewerInput {
    // Click: a button pressed; Drag: the pointer moved with it held; Move:
    // moved without; Release: the button let go. Seek: a position chosen on
    // a host's own control (a slider), as a retrace.
    enum class Kind : std::uint8_t { Key, Click, Close, Seek, Move, Drag, Release };
    Kind kind = Kind::Key;
    ViewerKey key = ViewerKey::Other;
    bool repeat = false;  // a key held down, repeating
    // The pointer in the picture, 0..1 from its left and top edges (outside
    // it below 0 or above 1); clicks counts a double click as 2.
    float x = -1, y = -1;
    int clicks = 1;
    // When it happened, on the clock the viewer is given (milliseconds); -1: now.
    std::int64_t atMs = -1;
    std::int64_t retrace = 0;  // for Seek: where to; past the end is the closing screen
};

// What the host draws over the picture, at the window's own resolution and
// never into the emulated screen. Places are fractions of the picture.
struct Overlay {
    static constexpr float BarTop = 0.955f;  // the progress bar's band: BarTop..1 of the height
    static constexpr int Parts = 6;

    bool bar = false;                  // the progress bar, with the parts marked
    float position = 0;                // of the run, 0..1
    std::array<float, Parts> marks{};  // where each part of the run starts
    bool pauseMark = false;
    std::string status;   // above the bar: the time and the part
    std::string message;  // top left: a new value, the file written

    bool operator==(const Overlay&) const = default;
};

// The player layer as a host sees it. Both are called on the main flow from
// inside the host's waits; either may throw a request (BreakRequest) that
// leaves the wait and the demo's code.
class Viewer {
public:
    virtual ~Viewer() = default;
    virtual void OnInput(const ViewerInput& input) = 0;
    // After each retrace shown. The machine is as it was shown until the wait returns.
    virtual void OnShown(std::int64_t retrace) = 0;
    // What to draw over the picture at nowMs (the viewer's clock); a host
    // asks whenever it draws and while held, and redraws when it changes.
    virtual Overlay OverlayAt(std::int64_t nowMs) const {
        (void)nowMs;
        return {};
    }
};

class HostControls {
public:
    virtual ~HostControls() = default;

    virtual void SetViewer(Viewer* viewer) = 0;

    // The clocks: picture, sound and the music's timer ticks stop together
    // and go on together, so the run grows by exactly the time held and no
    // tick is lost or bunched. HoldClocks takes effect at the next retrace
    // shown, so the picture held is one the demo showed and the machine stays
    // as it was then; while held the host's waits do not return, but they
    // keep the window drawn and pass the viewer's input on.
    virtual void HoldClocks() = 0;
    virtual void RunClocks() = 0;
    virtual bool ClocksHeld() const = 0;
    // While held: the clocks run one retrace, silently, the ticks that fall
    // in it delivered in order; they hold again at the retrace shown next.
    virtual void StepRetrace() = 0;
    // (A seek holds and restarts the clocks through LiveClocks, host/replaying_host.h.)
    // The last retrace shown.
    virtual std::int64_t ShownRetrace() const = 0;

    // 0 silences, 1 is the full level; changes are ramped over a few ms.
    virtual void SetVolume(float gain) = 0;
    virtual void SetFullscreen(bool on) = 0;
    virtual bool Fullscreen() const = 0;
    virtual void SetTitle(std::string_view title) = 0;
    // The run's pace against real time; picture and ticks scale together.
    // False when the host cannot run at that pace.
    virtual bool SetSpeed(double speed) { return speed == 1.0; }
    // The run begins again as if started anew at the prompt, runUnits into
    // this one: the next passes read the clock anew. For a host that
    // replays its own seeks; false where the composition replays above the
    // host (player/real_time_seek.h) and starts anew there.
    virtual bool StartAnew(std::int64_t runUnits) {
        (void)runUnits;
        return false;
    }
    // How the viewer ends the run on the closing screen, for the title.
    virtual std::string_view ClosingHint() const { return "Enter or q to close"; }
};
