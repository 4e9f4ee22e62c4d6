// What a host offers the player layer above it, and how it tells that layer
// what the viewer did. Nothing here names a toolkit: the window and a browser
// tab offer the same, so the player layer is written once.
#pragma once

#include <cstdint>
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
};

struct ViewerInput {
    // Seek: a position chosen on a host's own control (a slider), as a retrace.
    enum class Kind : std::uint8_t { Key, Click, Close, Seek };
    Kind kind = Kind::Key;
    ViewerKey key = ViewerKey::Other;
    bool repeat = false;       // a key held down, repeating
    std::int64_t retrace = 0;  // for Seek: where to; past the end is the closing screen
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
};
