// Window events, keys and signals, as viewer input and break requests.
#include "host/sdl/input.h"

#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "host/sdl/run_clock.h"
#include "host/sdl/video.h"
#include "platform/host.h"

namespace {

// Set by the signal handler, read by the main flow at each wait.
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// A second signal means the first was not enough (a device or a display that
// does not answer): the program ends at once, without its closing steps.
extern "C" void OnBreakSignal(int signal) {
    int none = 0;
    if (!pendingSignal.compare_exchange_strong(none, signal, std::memory_order_relaxed)) _exit(128 + signal);
}

struct sigaction savedInt, savedTerm, savedHup, savedPipe;

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnBreakSignal;
    // Other threads' system calls carry on; the main flow's sleep still ends
    // at once, since an absolute-time sleep is never restarted.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &savedInt);
    sigaction(SIGTERM, &action, &savedTerm);
    // A closed terminal ends the run as SIGTERM does, closing steps and all.
    sigaction(SIGHUP, &action, &savedHup);
    // A reader that went away loses what is written to it; the run goes on.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &savedPipe);
}

void RestoreSignalHandlers() {
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGTERM, &savedTerm, nullptr);
    sigaction(SIGHUP, &savedHup, nullptr);
    sigaction(SIGPIPE, &savedPipe, nullptr);
}

// The key as the player layer names it; false for a modifier on its own.
bool ViewerKeyFor(const SDL_KeyboardEvent& key, ViewerKey& out) {
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    switch (key.keysym.sym) {
    // A modifier alone is half of a chord, not a key of its own.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
        return false;
    case SDLK_SPACE:
        out = ViewerKey::Space;
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        out = alt ? ViewerKey::AltEnter : ViewerKey::Enter;
        break;
    case SDLK_ESCAPE:
        out = ViewerKey::Escape;
        break;
    case SDLK_PERIOD:
        out = ViewerKey::Period;
        break;
    case SDLK_COMMA:
        out = ViewerKey::Comma;
        break;
    case SDLK_s:
        out = ViewerKey::S;
        break;
    case SDLK_m:
        out = ViewerKey::M;
        break;
    case SDLK_f:
        out = ViewerKey::F;
        break;
    case SDLK_q:
        out = ViewerKey::Q;
        break;
    case SDLK_9:
        out = ViewerKey::Nine;
        break;
    case SDLK_0:
        out = ViewerKey::Zero;
        break;
    case SDLK_F11:
        out = ViewerKey::F11;
        break;
    case SDLK_LEFT:
        out = ViewerKey::Left;
        break;
    case SDLK_RIGHT:
        out = ViewerKey::Right;
        break;
    case SDLK_PAGEUP:
        out = ViewerKey::PageUp;
        break;
    case SDLK_PAGEDOWN:
        out = ViewerKey::PageDown;
        break;
    case SDLK_HOME:
        out = ViewerKey::Home;
        break;
    case SDLK_END:
        out = ViewerKey::End;
        break;
    case SDLK_UP:
        out = ViewerKey::Up;
        break;
    case SDLK_DOWN:
        out = ViewerKey::Down;
        break;
    case SDLK_LEFTBRACKET:
        out = ViewerKey::LeftBracket;
        break;
    case SDLK_RIGHTBRACKET:
        out = ViewerKey::RightBracket;
        break;
    case SDLK_BACKSPACE:
        out = ViewerKey::Backspace;
        break;
    default:
        out = ViewerKey::Other;
        break;
    }
    return true;
}

// When the event happened, on the steady clock in ms: SDL stamps events on
// its own millisecond clock, and one that waited while a seek replayed must
// be known as older than the seek's picture.
std::int64_t SteadyMsAt(Uint32 timestamp) {
    const Uint32 age = SDL_GetTicks() - timestamp;  // wraps as SDL's clock does
    return SteadyNs() / 1'000'000 - static_cast<std::int64_t>(age);
}

}  // namespace

bool BreakSignalPending() { return pendingSignal.load(std::memory_order_relaxed) != 0; }

int PendingBreakExitCode() {
    const int signal = pendingSignal.load(std::memory_order_relaxed);
    return signal == SIGINT || signal == SIGTERM || signal == SIGHUP ? 128 + signal : 0;
}

Input::Input() { InstallSignalHandlers(); }

Input::~Input() { RestoreSignalHandlers(); }

void Input::HandleEvents(WindowVideo& video) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            Send({ViewerInput::Kind::Close});
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION: {
            if (event.type != SDL_MOUSEMOTION && event.button.button != SDL_BUTTON_LEFT) {
                if (event.type == SDL_MOUSEBUTTONDOWN) Send({ViewerInput::Kind::Click});
                break;
            }
            ViewerInput input;
            const bool motion = event.type == SDL_MOUSEMOTION;
            input.kind = event.type == SDL_MOUSEBUTTONDOWN              ? ViewerInput::Kind::Click
                         : event.type == SDL_MOUSEBUTTONUP              ? ViewerInput::Kind::Release
                         : (event.motion.state & SDL_BUTTON_LMASK) != 0 ? ViewerInput::Kind::Drag
                                                                        : ViewerInput::Kind::Move;
            video.PicturePoint(motion ? event.motion.x : event.button.x, motion ? event.motion.y : event.button.y,
                               input.x, input.y);
            if (!motion) input.clicks = event.button.clicks;
            input.atMs = SteadyMsAt(event.common.timestamp);
            Send(input);
            break;
        }
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                Send({ViewerInput::Kind::Close});
                break;
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESTORED:
                video.LostPicture();  // the window's picture is gone or has the wrong size
                break;
            default:
                break;
            }
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            video.LostPicture();
            break;
        case SDL_KEYDOWN: {
            // A repeat queued while a slow seek ran, for a key let go since:
            // the viewer has stopped asking, so it must not seek on.
            if (event.key.repeat != 0 && !SDL_GetKeyboardState(nullptr)[event.key.keysym.scancode]) break;
            ViewerInput input{ViewerInput::Kind::Key, ViewerKey::Other, event.key.repeat != 0};
            input.atMs = SteadyMsAt(event.key.timestamp);
            if (ViewerKeyFor(event.key, input.key)) Send(input);
            break;
        }
        default:
            break;
        }
    }
}

void Input::WaitForEvent(int ms) { SDL_WaitEventTimeout(nullptr, ms); }

void Input::Send(const ViewerInput& input) {
    if (viewer_) {
        viewer_->OnInput(input);
        return;
    }
    // No player above: the window still ends as windows do.
    if (input.kind == ViewerInput::Kind::Close ||
        (input.kind == ViewerInput::Kind::Key && input.key == ViewerKey::Escape))
        breakCode_ = 0;
}

void Input::RaisePendingBreak() const {
    switch (pendingSignal.load(std::memory_order_relaxed)) {
    case SIGINT:
        throw BreakRequest{130};
    case SIGTERM:
        throw BreakRequest{143};
    case SIGHUP:
        throw BreakRequest{129};
    default:
        break;
    }
    if (breakCode_ >= 0) throw BreakRequest{breakCode_};
}
