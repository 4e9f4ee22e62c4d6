// The window host: retraces on the steady clock, the picture through the GPU
// or drawn straight into the window, ticks from the sound card, break
// requests from the window and from signals.
#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "host/sdl/drivers.h"
#include "host/sdl/schedule.h"
#include "timing/time_of_day.h"

namespace {

constexpr int AudioBufferFramesWanted = 480;  // 10 ms at 48 kHz: a whole number of ms
// Two 10 ms buffers normally take 20 ms to play; a loaded machine can take
// longer to ask for them, and closing early cuts the decay off with a click.
constexpr std::int64_t ShutdownDrainNs = 100'000'000;

// Set by the signal handler, read by the main flow at each wait.
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnBreakSignal(int signal) { pendingSignal.store(signal, std::memory_order_relaxed); }

struct sigaction savedInt, savedTerm;

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnBreakSignal;
    // Other threads' system calls carry on; the main flow's sleep still ends
    // at once, since an absolute-time sleep is never restarted.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &savedInt);
    sigaction(SIGTERM, &action, &savedTerm);
}

void RestoreSignalHandlers() {
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGTERM, &savedTerm, nullptr);
}

// The steady clock, as CLOCK_MONOTONIC, which is also what the sleeps below use.
std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An absolute-time sleep wakes within tens of microseconds on Linux, so the
// retrace needs no spinning wait after it. A break signal ends it early: false.
bool SleepUntilNs(std::int64_t deadlineNs) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR)
        if (pendingSignal.load(std::memory_order_relaxed) != 0) return false;
    return true;
}

const std::int64_t RetracePeriodNs = EventNs(1, RetracePeriodUnits);

// A GL that rasterises on the CPU (Mesa's llvmpipe, softpipe, swrast: Xvfb,
// virtual machines) spends milliseconds of CPU on every filtered frame.
bool IsSoftwareRasteriser(const SDL_RendererInfo& info) {
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned GlRenderer = 0x1F01;  // the renderer's own name, from the context SDL just made current
    const char* name = getString ? reinterpret_cast<const char*>(getString(GlRenderer)) : nullptr;
    if (!name) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software"})
        if (std::strstr(name, soft)) return true;
    return false;
}

}  // namespace

SdlHost::SdlHost() { InstallSignalHandlers(); }

SdlHost::~SdlHost() {
    Stop();
    if (enlarged_) SDL_DestroyTexture(enlarged_);
    if (source_) SDL_DestroyTexture(source_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
    RestoreSignalHandlers();
}

bool SdlHost::OpenWindow(const WindowSettings& settings, std::string& reason) {
    // Signals are ours: SIGINT and SIGTERM are break requests with their own exit codes.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The steady clock paces the retraces; a present must never wait for the monitor.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // The window's class is the desktop entry's name (its StartupWMClass, the
    // Wayland app id) whatever the executable is called; one the user set wins.
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", "tmt-preview", 0);
    SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", "tmt-preview", 0);
    // Without WAYLAND_DISPLAY and XDG_RUNTIME_DIR no Wayland server can be
    // found, and libwayland would only print its own complaint beside ours.
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("XDG_RUNTIME_DIR")) {
        std::string drivers;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
            if (std::strcmp(SDL_GetVideoDriver(i), "wayland") != 0)
                drivers += (drivers.empty() ? "" : ",") + std::string(SDL_GetVideoDriver(i));
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        reason = SDL_GetError();
        return false;
    }
    // With no display SDL falls back on drivers that show nothing: the demo
    // would play unseen and report success.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && !VideoDriverShows(driver) && !VideoDriverAskedFor(driver, std::getenv("SDL_VIDEODRIVER"))) {
        reason = std::string("no display (SDL found only its \"") + driver +
                 "\" video driver, which shows nothing; set DISPLAY or WAYLAND_DISPLAY, or SDL_VIDEODRIVER=" + driver +
                 " to run unseen)";
        return false;
    }
    PixelSize desktop{1280, 960};
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) desktop = {mode.w, mode.h};
    const PixelSize size = settings.size.w > 0 ? settings.size : DefaultWindowSize(desktop);
    window_ = SDL_CreateWindow("tmt-preview", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        reason = SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, 320, 240);
    if (settings.fullscreen) SetFullscreen(true);
    // A renderer the user named is always tried.
    if (GpuMayBePresent() || std::getenv("SDL_RENDER_DRIVER")) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    SDL_RendererInfo info{};
    if (renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0 && !IsSoftwareRasteriser(info)) {
        maxTexture_ = {info.max_texture_width, info.max_texture_height};
        rendererName_ = info.name;  // "opengl", "direct3d", ...
        canEnlarge_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
        return true;
    }
    // No GPU: drawing the picture ourselves into the window's own pixels (a
    // shared-memory image on X11) costs a fraction of a software GL's time.
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_GetWindowSurface(window_)) {
        rendererName_ = "drawn into the window surface";
        return true;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) {
        reason = SDL_GetError();
        return false;
    }
    if (SDL_GetRendererInfo(renderer_, &info) == 0) rendererName_ = info.name;
    canEnlarge_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
    return true;
}

bool SdlHost::OpenAudio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = AudioSampleRateHz;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = AudioBufferFramesWanted;
    want.callback = &SdlHost::AudioCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    audioDevice_ =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE);
    if (audioDevice_ != 0 && have.format != AUDIO_F32SYS && have.format != AUDIO_S16SYS) {
        // A format we do not write: let SDL convert from float instead.
        SDL_CloseAudioDevice(audioDevice_);
        audioDevice_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    }
    if (audioDevice_ == 0) return false;
    audioFloat_ = have.format == AUDIO_F32SYS;
    audioFrames_ = have.samples;
    audioClock_ = std::make_unique<AudioClock>(have.freq);
    streamTiming_.emplace(have.freq);
    if (!audioFloat_) audioScratch_.resize(have.samples);
    return true;
}

void SdlHost::CloseAudio() {
    SDL_CloseAudioDevice(audioDevice_);
    audioDevice_ = 0;
    audioClock_.reset();
    streamTiming_.reset();
    audioFrames_ = 0;
}

void SdlHost::Start() {
    bool sound = OpenAudio();
    if (!sound) std::fprintf(stderr, "no audio device: %s\n", SDL_GetError());
    if (sound) {
        audioDriver_ = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
        // The dummy driver's thread sleeps in whole milliseconds and plays
        // nothing: as a clock it runs 1.7% slow. The timer thread keeps time.
        if (audioDriver_ == "dummy") {
            CloseAudio();
            sound = false;
        }
    }
    // The first picture compiles the renderer's shaders and makes its
    // textures; done before the clock starts, it costs the demo no retrace.
    RenderDisplay(0, image_);
    DrawPicture();
    redraw_ = true;
    startNs_ = SteadyNs();
    originNs_.store(startNs_);
    lastRetrace_ = 0;
    if (sound)
        SDL_PauseAudioDevice(audioDevice_, 0);
    else
        tickThread_ = std::thread(&SdlHost::TickThread, this);
}

void SdlHost::AudioCallback(void* self, std::uint8_t* stream, int len) {
    SdlHost& host = *static_cast<SdlHost*>(self);
    host.soundBuffers_.store(host.soundBuffers_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    const std::int64_t nowNs = SteadyNs();
    if (host.tickClockStartNs_.load(std::memory_order_relaxed) < 0)
        host.tickClockStartNs_.store(nowNs, std::memory_order_relaxed);
    host.streamTiming_->Buffer(nowNs);
    if (host.audioFloat_) {
        auto* out = reinterpret_cast<float*>(stream);
        const int frames = len / static_cast<int>(sizeof(float));
        host.audioClock_->Render(out, frames);
        host.streamTiming_->Played(out, frames);
        return;
    }
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    int frames = len / static_cast<int>(sizeof(std::int16_t));
    const int chunk = static_cast<int>(host.audioScratch_.size());
    while (frames > 0) {
        const int n = std::min(frames, chunk);
        host.audioClock_->Render(host.audioScratch_.data(), n);
        host.streamTiming_->Played(host.audioScratch_.data(), n);
        for (int i = 0; i < n; ++i) out[i] = ToPcm16(host.audioScratch_[i]);
        out += n;
        frames -= n;
    }
}

void SdlHost::TickThread() {
    tickClockStartNs_.store(SteadyNs(), std::memory_order_relaxed);
    StallFreeSchedule schedule(TickPeriodUnits);
    std::unique_lock<std::mutex> lock(tickMutex_);
    for (;;) {
        if (tickStop_) return;
        if (tickRestart_ >= 0) {
            schedule = StallFreeSchedule(TickPeriodUnits);
            schedule.SkipTo(tickRestart_ + 1);
            threadTicks_.store(tickRestart_, std::memory_order_relaxed);
            tickRestart_ = -1;
        }
        // Held, the run's clock stands still: no tick falls due. Each change
        // of hold, origin or restart wakes this wait.
        if (held_.load()) {
            tickWake_.wait(lock);
            continue;
        }
        const std::chrono::steady_clock::time_point due{std::chrono::nanoseconds(originNs_.load() + schedule.DueNs())};
        const bool woken = tickWake_.wait_until(lock, due) == std::cv_status::no_timeout;
        tickWakes_.store(tickWakes_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (woken) continue;
        if (held_.load() || tickStop_ || tickRestart_ >= 0 || SteadyNs() < originNs_.load() + schedule.DueNs())
            continue;
        schedule.Fired(ElapsedNs());
        // Under the lock: once a hold has taken it, no tick is under way.
        TimerInterrupt();
        threadTicks_.fetch_add(1, std::memory_order_relaxed);
    }
}

void SdlHost::Stop() {
    if (audioDevice_ != 0) {
        // The speaker has been silenced by now; two more buffers carry the
        // synthesiser's own decay to the device, so closing it does not click.
        const std::int64_t buffers = audioClock_->Buffers();
        const std::int64_t deadline = SteadyNs() + ShutdownDrainNs;
        while (audioClock_->Buffers() < buffers + 2 && SteadyNs() < deadline) SleepUntilNs(SteadyNs() + 1'000'000);
        SDL_CloseAudioDevice(audioDevice_);
        audioDevice_ = 0;
    }
    if (tickThread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(tickMutex_);
            tickStop_ = true;
        }
        tickWake_.notify_all();
        tickThread_.join();
    }
}

std::int64_t SdlHost::ElapsedNs() const {
    const std::int64_t now =
        held_.load(std::memory_order_relaxed) ? heldSinceNs_.load(std::memory_order_relaxed) : SteadyNs();
    return now - originNs_.load(std::memory_order_relaxed);
}

bool SdlHost::SleepUntilRunNs(std::int64_t runNs) {
    return SleepUntilNs(originNs_.load(std::memory_order_relaxed) + runNs);
}

std::int64_t SdlHost::TicksDelivered() const {
    return audioClock_ ? audioClock_->Ticks() : threadTicks_.load(std::memory_order_relaxed);
}

void SdlHost::WaitRetraceEnd() {
    const std::int64_t n = NextRetraceToShow(lastRetrace_, ElapsedNs());
    const std::int64_t dueNs = EventNs(n, RetracePeriodUnits);
    ++stats_.retraceWaits;
    if (!SleepUntilRunNs(dueNs)) RaisePendingBreak();  // before a retrace that has not come
    stats_.worstWakeNs = std::max(stats_.worstWakeNs, ElapsedNs() - dueNs);
    Present(n, dueNs);
    HandleEvents();
    RaisePendingBreak();
    WhileHeld();
}

void SdlHost::LetTimePass() {
    ++stats_.breaths;
    SleepUntilNs(SteadyNs() + 1'000'000);
    const std::int64_t n = EventsBy(ElapsedNs(), RetracePeriodUnits);
    if (n > lastRetrace_) Present(n, EventNs(n, RetracePeriodUnits));
    HandleEvents();
    RaisePendingBreak();
    WhileHeld();
}

void SdlHost::WhileHeld() {
    while (held_.load(std::memory_order_relaxed)) {
        // Nothing moves: only the viewer's input, a window that lost its
        // picture, or a signal can change anything.
        SDL_WaitEventTimeout(nullptr, 50);
        ++stats_.heldWaits;
        HandleEvents();
        if (redraw_) DrawPicture();
        RaisePendingBreak();
    }
}

void SdlHost::Hold() {
    {
        std::lock_guard<std::mutex> lock(tickMutex_);
        heldSinceNs_.store(SteadyNs(), std::memory_order_relaxed);
        held_.store(true);
    }
    tickWake_.notify_all();
    if (audioClock_) audioClock_->Hold();  // already held after a step: no change
}

void SdlHost::HoldClocks() {
    if (!held_.load(std::memory_order_relaxed)) holdAtNextShown_ = true;
}

void SdlHost::RunClocks() {
    holdAtNextShown_ = false;  // also ends a step under way, whose sound is held
    if (held_.load(std::memory_order_relaxed)) RunRetraceClock();
    if (audioClock_) audioClock_->Run();
}

void SdlHost::RunRetraceClock() {
    {
        std::lock_guard<std::mutex> lock(tickMutex_);
        const std::int64_t heldNs = SteadyNs() - heldSinceNs_.load(std::memory_order_relaxed);
        stats_.heldNs += heldNs;
        originNs_.fetch_add(heldNs);
        held_.store(false);
    }
    tickWake_.notify_all();
}

void SdlHost::StepRetrace() {
    if (!held_.load(std::memory_order_relaxed)) return;
    // The sound stays held and passes one retrace's samples silently; the
    // retrace clock (and with it the timer thread) runs to the next retrace,
    // where Present holds it again.
    if (audioClock_)
        audioClock_->Advance(SampleAt(RetraceTime(lastRetrace_ + 1), audioClock_->SampleRateHz()) -
                             SampleAt(RetraceTime(lastRetrace_), audioClock_->SampleRateHz()));
    RunRetraceClock();
    holdAtNextShown_ = true;
}

void SdlHost::HoldNow() {
    holdAtNextShown_ = false;
    if (!held_.load(std::memory_order_relaxed)) Hold();
    // The machine is about to be reset and replayed on this thread: no tick
    // may be under way, nor one still to come from a step. A buffer being
    // rendered finishes before the device's lock is ours; the next takes up
    // the hold before its first tick. The timer thread ticks under its lock.
    if (audioDevice_ != 0 && audioClock_) {
        SDL_LockAudioDevice(audioDevice_);
        audioClock_->DropAdvance();
        SDL_UnlockAudioDevice(audioDevice_);
    }
    std::lock_guard<std::mutex> lock(tickMutex_);
}

void SdlHost::ContinueAt(std::int64_t retrace, std::int64_t ticks, bool held) {
    HoldNow();
    {
        std::lock_guard<std::mutex> lock(tickMutex_);
        // Run time at this instant becomes that retrace's time.
        originNs_.store(heldSinceNs_.load(std::memory_order_relaxed) - EventNs(retrace, RetracePeriodUnits));
        tickRestart_ = ticks;
    }
    tickWake_.notify_all();
    if (audioClock_) audioClock_->ContinueFrom(SampleAt(RetraceTime(retrace), audioClock_->SampleRateHz()), ticks);
    // The machine is as at the end of that retrace: shown as it.
    lastRetrace_ = retrace - 1;
    redraw_ = true;
    Present(retrace, EventNs(retrace, RetracePeriodUnits));
    if (!held) RunClocks();
    WhileHeld();
}

void SdlHost::SetVolume(float gain) {
    if (audioClock_) audioClock_->SetGain(gain);
}

void SdlHost::SetTitle(std::string_view title) {
    if (window_) SDL_SetWindowTitle(window_, std::string(title).c_str());
}

TimeOfDay SdlHost::Now() {
    // The demo reads the clock right after a retrace wait, so the retrace
    // shown gives the virtual host's reading of the same moment.
    if (fixedTimeOfDay_) return TimeOfDayAfter(startOfDay_, RetraceTime(lastRetrace_));
    return LocalTimeOfDay();
}

void SdlHost::ConsoleOut(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void SdlHost::Present(std::int64_t retrace, std::int64_t dueNs) {
    stats_.unshownRetraces += retrace - lastRetrace_ - 1;
    lastRetrace_ = retrace;
    const std::int64_t startNs = ElapsedNs();
    // An unchanged screen stays in the window as it is: most retraces of the
    // fades and of the still scenes cost next to nothing.
    if (screen_.Take(retrace) || redraw_) {
        RenderDisplay(retrace, image_);
        DrawPicture();
    } else {
        ++stats_.unchangedPresents;
    }
    const std::int64_t shownNs = ElapsedNs();
    stats_.presentNs += shownNs - startNs;
    stats_.worstPresentNs = std::max(stats_.worstPresentNs, shownNs - startNs);
    ++stats_.presents;
    if (shownNs - dueNs > RetracePeriodNs) ++stats_.latePresents;
    stats_.shownLagNs += shownNs - dueNs;
    if (stats_.leastShownLagNs < 0 || shownNs - dueNs < stats_.leastShownLagNs)
        stats_.leastShownLagNs = shownNs - dueNs;
    if (stats_.firstPresentNs < 0) stats_.firstPresentNs = startNs_ + shownNs;
    if (holdAtNextShown_) {
        holdAtNextShown_ = false;
        Hold();
    }
    if (presentObserver_) presentObserver_(retrace, shownNs);
    if (viewer_) viewer_->OnShown(retrace);
}

void SdlHost::DrawPicture() {
    if (image_.width <= 0 || image_.height <= 0) return;
    if (renderer_)
        DrawWithRenderer();
    else
        DrawOnSurface();
}

void SdlHost::DrawOnSurface() {
    // A picture not drawn loses the list of what changed: the next one is drawn whole.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after each resize
    if (!surface) {
        redraw_ = true;
        return;
    }
    const bool newSurface = surface != surface_ || surface->w != surfaceSize_.w || surface->h != surfaceSize_.h;
    surface_ = surface;
    surfaceSize_ = {surface->w, surface->h};
    const PixelRect picture = FitFourThree(surfaceSize_);
    if (picture.w <= 0 || picture.h <= 0) {
        redraw_ = true;
        return;
    }
    const bool everything = newSurface || redraw_;
    if (everything) {
        const SDL_Rect bars[4] = {{0, 0, surface->w, picture.y},
                                  {0, picture.y + picture.h, surface->w, surface->h - picture.y - picture.h},
                                  {0, picture.y, picture.x, picture.h},
                                  {picture.x + picture.w, picture.y, surface->w - picture.x - picture.w, picture.h}};
        for (const SDL_Rect& bar : bars)
            if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, SDL_MapRGB(surface->format, 0, 0, 0));
    }
    const Uint32 format = surface->format->format;
    const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* origin = static_cast<std::uint8_t*>(surface->pixels) + picture.y * surface->pitch +
                   picture.x * surface->format->BytesPerPixel;
    if (direct) {
        scaler_.Scale(image_, {picture.w, picture.h}, reinterpret_cast<std::uint32_t*>(origin), surface->pitch / 4,
                      everything, bands_);
    } else {
        scaled_.resize(static_cast<std::size_t>(picture.w) * picture.h);
        scaler_.Scale(image_, {picture.w, picture.h}, scaled_.data(), picture.w, everything, bands_);
        for (const RowBand& band : bands_)
            SDL_ConvertPixels(picture.w, band.last - band.first, SDL_PIXELFORMAT_ARGB8888,
                              &scaled_[static_cast<std::size_t>(band.first) * picture.w], picture.w * 4, format,
                              origin + band.first * surface->pitch, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    redraw_ = false;
    if (everything) {
        SDL_UpdateWindowSurface(window_);
        return;
    }
    // Only what changed travels to the display.
    updateRects_.clear();
    for (const RowBand& band : bands_)
        updateRects_.push_back(
            {picture.x + band.left, picture.y + band.first, band.right - band.left, band.last - band.first});
    if (!updateRects_.empty())
        SDL_UpdateWindowSurfaceRects(window_, updateRects_.data(), static_cast<int>(updateRects_.size()));
}

void SdlHost::DrawWithRenderer() {
    redraw_ = false;  // the whole picture goes to the GPU every time
    const PixelSize source{image_.width, image_.height};
    if (!(source == sourceSize_)) {
        if (source_) SDL_DestroyTexture(source_);
        source_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, source.w, source.h);
        if (!source_) return;
        SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
        sourceSize_ = source;
    }
    SDL_UpdateTexture(source_, nullptr, image_.argb.data(), source.w * static_cast<int>(sizeof(std::uint32_t)));

    int outputW = 0, outputH = 0;
    SDL_GetRendererOutputSize(renderer_, &outputW, &outputH);
    const PixelRect picture = FitFourThree({outputW, outputH});
    const SDL_Rect dst{picture.x, picture.y, picture.w, picture.h};

    SDL_Texture* shown = source_;
    if (canEnlarge_) {
        // Whole-number enlargement first (hard, even pixels), then the GPU's
        // linear filter only has to bridge the last fraction to the 4:3 rect.
        const PixelSize k = PrescaleFactors(source, {picture.w, picture.h}, maxTexture_);
        const PixelSize enlarged{source.w * k.w, source.h * k.h};
        if (!(enlarged == enlargedSize_)) {
            if (enlarged_) SDL_DestroyTexture(enlarged_);
            enlarged_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, enlarged.w,
                                          enlarged.h);
            enlargedSize_ = enlarged;
            if (enlarged_) SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
        }
        if (enlarged_ && SDL_SetRenderTarget(renderer_, enlarged_) == 0) {
            SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            shown = enlarged_;
        } else {
            canEnlarge_ = false;  // nearest-neighbour straight to the window from now on
        }
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, shown, nullptr, &dst);
    SDL_RenderPresent(renderer_);
}

void SdlHost::HandleEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            Send({ViewerInput::Kind::Close});
            break;
        case SDL_MOUSEBUTTONDOWN:
            Send({ViewerInput::Kind::Click});
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                Send({ViewerInput::Kind::Close});
                break;
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESTORED:
                redraw_ = true;  // the window's picture is gone or has the wrong size
                break;
            default:
                break;
            }
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            redraw_ = true;
            break;
        case SDL_KEYDOWN:
            HandleKey(event.key);
            break;
        default:
            break;
        }
    }
}

void SdlHost::HandleKey(const SDL_KeyboardEvent& key) {
    ViewerInput input{ViewerInput::Kind::Key, ViewerKey::Other, key.repeat != 0};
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
        return;
    case SDLK_SPACE:
        input.key = ViewerKey::Space;
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        input.key = alt ? ViewerKey::AltEnter : ViewerKey::Enter;
        break;
    case SDLK_ESCAPE:
        input.key = ViewerKey::Escape;
        break;
    case SDLK_PERIOD:
        input.key = ViewerKey::Period;
        break;
    case SDLK_COMMA:
        input.key = ViewerKey::Comma;
        break;
    case SDLK_s:
        input.key = ViewerKey::S;
        break;
    case SDLK_m:
        input.key = ViewerKey::M;
        break;
    case SDLK_f:
        input.key = ViewerKey::F;
        break;
    case SDLK_q:
        input.key = ViewerKey::Q;
        break;
    case SDLK_9:
        input.key = ViewerKey::Nine;
        break;
    case SDLK_0:
        input.key = ViewerKey::Zero;
        break;
    case SDLK_F11:
        input.key = ViewerKey::F11;
        break;
    case SDLK_LEFT:
        input.key = ViewerKey::Left;
        break;
    case SDLK_RIGHT:
        input.key = ViewerKey::Right;
        break;
    case SDLK_PAGEUP:
        input.key = ViewerKey::PageUp;
        break;
    case SDLK_PAGEDOWN:
        input.key = ViewerKey::PageDown;
        break;
    case SDLK_HOME:
        input.key = ViewerKey::Home;
        break;
    default:
        break;
    }
    Send(input);
}

void SdlHost::Send(const ViewerInput& input) {
    if (viewer_) {
        viewer_->OnInput(input);
        return;
    }
    // No player above: the window still ends as windows do.
    if (input.kind == ViewerInput::Kind::Close ||
        (input.kind == ViewerInput::Kind::Key && input.key == ViewerKey::Escape))
        breakCode_ = 0;
}

void SdlHost::SetFullscreen(bool on) {
    if (!window_ || on == fullscreen_) return;
    fullscreen_ = on;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    redraw_ = true;
}

void SdlHost::RaisePendingBreak() {
    switch (pendingSignal.load(std::memory_order_relaxed)) {
    case SIGINT:
        throw BreakRequest{130};
    case SIGTERM:
        throw BreakRequest{143};
    default:
        break;
    }
    if (breakCode_ >= 0) throw BreakRequest{breakCode_};
}

namespace {

void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& text, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
}

}  // namespace

std::string StatsReport(const SdlHost& host, std::int64_t entryNs, std::int64_t endNs) {
    const RunStats& s = host.Stats();
    const std::int64_t ticks = host.TicksDelivered();
    const std::int64_t runNs = endNs - host.StartNs() - s.heldNs;
    std::string text;
    Append(text, "tmt-preview: %lld retraces, %lld late presents, %lld passed unshown, run %.3f s\n",
           static_cast<long long>(EventsBy(runNs, RetracePeriodUnits)), static_cast<long long>(s.latePresents),
           static_cast<long long>(s.unshownRetraces), runNs / 1e9);
    if (s.heldNs > 0)
        Append(text, "tmt-preview: held (paused) %.3f s in all, not counted in the run\n", s.heldNs / 1e9);
    Append(text, "tmt-preview: first retrace shown %.3f s after start\n",
           s.firstPresentNs < 0 ? 0.0 : (s.firstPresentNs - entryNs) / 1e9);
    Append(text, "tmt-preview: %s, %lld of %lld retraces drawn, %.3f ms per retrace on average, %.3f ms at worst\n",
           host.RendererName(), static_cast<long long>(s.presents - s.unchangedPresents),
           static_cast<long long>(s.presents), s.presents > 0 ? s.presentNs / 1e6 / s.presents : 0.0,
           s.worstPresentNs / 1e6);
    // The ticks' own clock may start later than the picture's (a sound
    // server takes its time): the rate is counted from its first buffer.
    const std::int64_t clockStartNs = host.TickClockStartNs();
    const std::int64_t tickNs = clockStartNs < 0 ? 0 : endNs - clockStartNs - s.heldNs;
    Append(
        text,
        "tmt-preview: %lld timer ticks in %.3f s since the %s started (%.4f Hz), worst retrace wake-up %.3f ms late\n",
        static_cast<long long>(ticks), tickNs / 1e9, host.AudioRateHz() > 0 ? "sound stream" : "timer thread",
        tickNs > 0 ? ticks * 1e9 / tickNs : 0.0, s.worstWakeNs / 1e6);
    // Each wait the threads sleep in ends in a wake-up: what the window costs at rest.
    const std::int64_t wakes = s.retraceWaits + s.breaths + s.heldWaits + host.SoundBuffers() + host.TickThreadWakes();
    Append(text,
           "tmt-preview: wake-ups: %lld retrace waits, %lld busy-wait breaths, %lld held waits, %lld sound buffers, "
           "%lld of the timer thread; %.1f a second\n",
           static_cast<long long>(s.retraceWaits), static_cast<long long>(s.breaths),
           static_cast<long long>(s.heldWaits), static_cast<long long>(host.SoundBuffers()),
           static_cast<long long>(host.TickThreadWakes()), runNs > 0 ? wakes * 1e9 / (runNs + s.heldNs) : 0.0);
    if (clockStartNs >= 0)
        Append(text, "tmt-preview: the %s started %.1f ms after the retrace clock\n",
               host.AudioRateHz() > 0 ? "sound stream" : "timer thread", (clockStartNs - host.StartNs()) / 1e6);
    // On CLOCK_MONOTONIC, so that a recording of the sound can be lined up
    // with the pictures (bench/sound_delay.py).
    Append(text,
           "tmt-preview: retrace clock origin at %lld ns on CLOCK_MONOTONIC; pictures shown %.3f ms after their "
           "retrace's time on average, %.3f ms at least\n",
           static_cast<long long>(host.OriginNs()), s.presents > 0 ? s.shownLagNs / 1e6 / s.presents : 0.0,
           std::max<std::int64_t>(0, s.leastShownLagNs) / 1e6);
    if (const StreamTiming* timing = host.SoundTiming(); timing && timing->Buffers() > 1)
        Append(text,
               "tmt-preview: sound stream rendered at %.1f samples a second on CLOCK_MONOTONIC, sample 0 at %lld ns "
               "by a straight line through its buffers' times, a buffer %.3f ms early against its second at most; "
               "first sample at 1%% of full scale: %lld\n",
               timing->SamplesPerSecond(), static_cast<long long>(timing->ZeroNs()), timing->MostEarlyNs() / 1e6,
               static_cast<long long>(timing->FirstLoudSample()));
    if (host.AudioRateHz() > 0) {
        // A sample rendered now waits behind the buffer the device is playing;
        // the screen shows the same moment at the next retrace, 0..1 period on.
        const double bufferMs = host.AudioBufferFrames() * 1e3 / host.AudioRateHz();
        const double periodMs = RetracePeriodNs / 1e6;
        Append(text,
               "tmt-preview: audio %s, %d Hz in %d-frame buffers; estimated from those sizes, not measured: sound "
               "%.1f ms after the picture on average, %.1f ms at most\n",
               host.AudioDriver().c_str(), host.AudioRateHz(), host.AudioBufferFrames(), bufferMs * 1.5 - periodMs / 2,
               bufferMs * 2);
    } else if (!host.AudioDriver().empty()) {
        Append(text, "tmt-preview: audio driver %s keeps no time: ticks from the timer thread, no sound\n",
               host.AudioDriver().c_str());
    }
    return text;
}

std::int64_t SdlHost::SteadyNowNs() { return SteadyNs(); }
