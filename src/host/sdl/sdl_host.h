// The SDL2 host: the emulated PC in a window, with its sound, in real time.
// Retraces follow the steady clock at the VGA's 70.086 Hz, never the
// monitor's vsync; timer ticks follow the sound card's sample clock (or a
// timer thread when there is no sound device, or one that keeps no time).
// SDL's video and events stay on the main thread; the audio callback only
// runs ticks and synthesises. The player layer drives it through
// HostControls: keys become ViewerInput, and the clocks can be held.
#pragma once

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/controls.h"
#include "host/replaying_host.h"
#include "host/sdl/audio_clock.h"
#include "host/sdl/stream_timing.h"
#include "monitor/display.h"
#include "monitor/screen_snapshot.h"
#include "monitor/sharp_bilinear.h"
#include "monitor/window_fit.h"
#include "platform/host.h"

// What TMT_STATS=1 prints at exit.
struct RunStats {
    std::int64_t presents = 0;           // retraces shown
    std::int64_t unchangedPresents = 0;  // of them, with the picture already in the window
    std::int64_t latePresents = 0;       // shown more than one retrace after due
    std::int64_t unshownRetraces = 0;    // passed while the demo was busy, never shown
    std::int64_t worstWakeNs = 0;        // how late a retrace wait woke, at worst
    std::int64_t presentNs = 0;          // spent turning the screen into a shown picture
    std::int64_t worstPresentNs = 0;
    std::int64_t firstPresentNs = -1;  // on the steady clock
    std::int64_t heldNs = 0;           // the clocks held by the viewer, in all
    // From a retrace's due time to its picture in the window: in all, and the least.
    std::int64_t shownLagNs = 0;
    std::int64_t leastShownLagNs = -1;
    // The main thread's wake-ups, by cause.
    std::int64_t retraceWaits = 0;  // slept until a retrace
    std::int64_t breaths = 0;       // a busy-wait's millisecond
    std::int64_t heldWaits = 0;     // held, waiting for the viewer
};

// How the window opens.
struct WindowSettings {
    PixelSize size;  // 0x0: the largest whole multiple of 320x240 in most of the desktop
    bool fullscreen = false;
};

class SdlHost : public Host, public HostControls, public LiveClocks {
public:
    SdlHost();
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // SDL, the window and its renderer. On failure, false and the reason:
    // also when SDL finds no display and would fall back to a video driver
    // that shows nothing, unless SDL_VIDEODRIVER asks for that one.
    bool OpenWindow(const WindowSettings& settings, std::string& reason);
    // The time of day at start; it advances with the retraces shown, as on
    // the virtual host. Without it, Now() is the real time.
    void SetTimeOfDay(TimeOfDay start) {
        startOfDay_ = start;
        fixedTimeOfDay_ = true;
    }
    // The sound device, or else the timer thread; then the clocks start.
    void Start();
    // Stops the ticks and closes the sound device, once the speaker has been
    // silenced, after letting the silence reach the device.
    void Stop();

    void WaitRetraceEnd() override;
    void LetTimePass() override;
    TimeOfDay Now() override;
    void ConsoleOut(std::string_view text) override;

    void SetViewer(Viewer* viewer) override { viewer_ = viewer; }
    void HoldClocks() override;
    void RunClocks() override;
    bool ClocksHeld() const override { return held_.load(std::memory_order_relaxed); }
    void StepRetrace() override;
    std::int64_t ShownRetrace() const override { return lastRetrace_; }
    void SetVolume(float gain) override;
    void SetFullscreen(bool on) override;
    bool Fullscreen() const override { return fullscreen_; }
    void SetTitle(std::string_view title) override;

    // A replay above the host (a seek) takes the machine and gives it back.
    void HoldNow() override;
    void ContinueAt(std::int64_t retrace, std::int64_t ticks, bool held) override;

    // The run's clock: nanoseconds since Start, less the time held.
    std::int64_t ElapsedNs() const;
    std::int64_t TicksDelivered() const;
    std::int64_t TickThreadWakes() const { return tickWakes_.load(std::memory_order_relaxed); }
    std::int64_t SoundBuffers() const { return soundBuffers_.load(std::memory_order_relaxed); }
    const RunStats& Stats() const { return stats_; }
    std::int64_t StartNs() const { return startNs_; }
    int AudioRateHz() const { return audioClock_ ? audioClock_->SampleRateHz() : 0; }
    // The sound driver SDL granted, and whether its stream is the clock.
    const std::string& AudioDriver() const { return audioDriver_; }
    // When the sound stream (or the timer thread) delivered its first
    // buffer, on the steady clock; -1 before.
    std::int64_t TickClockStartNs() const { return tickClockStartNs_.load(std::memory_order_relaxed); }
    int AudioBufferFrames() const { return audioFrames_; }
    // The sound buffers' timing; only once the host has stopped, and only with sound.
    const StreamTiming* SoundTiming() const { return streamTiming_ ? &*streamTiming_ : nullptr; }
    // Run time 0 on the steady clock (the latest, after a hold or a seek).
    std::int64_t OriginNs() const { return originNs_.load(std::memory_order_relaxed); }
    const char* RendererName() const { return rendererName_; }
    // Called after each retrace shown, with the retrace and when it was shown
    // (nanoseconds since Start).
    void SetPresentObserver(std::function<void(std::int64_t, std::int64_t)> observer) {
        presentObserver_ = std::move(observer);
    }
    // The steady clock the host runs on, in nanoseconds.
    static std::int64_t SteadyNowNs();

private:
    void Present(std::int64_t retrace, std::int64_t dueNs);
    void DrawPicture();
    void DrawWithRenderer();
    void DrawOnSurface();
    void HandleEvents();
    void HandleKey(const SDL_KeyboardEvent& key);
    void Send(const ViewerInput& input);
    void WhileHeld();
    void Hold();
    void RunRetraceClock();
    void RaisePendingBreak();
    bool SleepUntilRunNs(std::int64_t runNs);
    bool OpenAudio();
    void CloseAudio();
    void TickThread();
    static void AudioCallback(void* self, std::uint8_t* stream, int len);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* source_ = nullptr;    // the screen as RenderDisplay gives it
    SDL_Texture* enlarged_ = nullptr;  // the source enlarged by whole factors
    PixelSize sourceSize_, enlargedSize_, maxTexture_;
    bool canEnlarge_ = false;
    const char* rendererName_ = "";
    bool fullscreen_ = false;
    int breakCode_ = -1;  // set by a window event, raised at the end of the wait
    bool redraw_ = true;  // the window lost its picture (exposed, resized, new mode)
    DisplayImage image_;
    ScreenSnapshot screen_;
    // Without a renderer: the picture drawn on the CPU into the window's pixels.
    SharpBilinearScaler scaler_;
    SDL_Surface* surface_ = nullptr;
    PixelSize surfaceSize_;
    std::vector<RowBand> bands_;
    std::vector<SDL_Rect> updateRects_;
    std::vector<std::uint32_t> scaled_;  // for window surfaces of another pixel format

    std::int64_t startNs_ = 0;      // steady clock at Start
    std::int64_t lastRetrace_ = 0;  // the last retrace shown
    TimeOfDay startOfDay_{};
    bool fixedTimeOfDay_ = false;

    // The run's clock is the steady clock less the time held. Written by the
    // main flow (under tickMutex_ where the tick thread reads them).
    std::atomic<std::int64_t> originNs_{0};  // steady clock at run time 0
    std::atomic<bool> held_{false};
    std::atomic<std::int64_t> heldSinceNs_{0};  // steady clock when the hold began
    bool holdAtNextShown_ = false;              // HoldClocks waits for a retrace
    Viewer* viewer_ = nullptr;

    // Sound, or the ticks without it.
    std::uint32_t audioDevice_ = 0;
    bool audioFloat_ = true;
    int audioFrames_ = 0;
    std::unique_ptr<AudioClock> audioClock_;
    std::optional<StreamTiming> streamTiming_;  // written by the audio thread only
    std::vector<float> audioScratch_;           // for 16-bit devices; sized before the device starts
    std::thread tickThread_;
    std::mutex tickMutex_;
    std::condition_variable tickWake_;
    bool tickStop_ = false;                      // guarded by tickMutex_
    std::int64_t tickRestart_ = -1;              // guarded by tickMutex_: ticks delivered, for ContinueAt
    std::atomic<std::int64_t> threadTicks_{0};   // written by the tick thread only
    std::atomic<std::int64_t> tickWakes_{0};     // the tick thread's wake-ups; written by it only
    std::atomic<std::int64_t> soundBuffers_{0};  // audio callbacks; written by the audio thread only
    std::atomic<std::int64_t> tickClockStartNs_{-1};
    std::string audioDriver_;

    RunStats stats_;
    std::function<void(std::int64_t, std::int64_t)> presentObserver_;
    std::string console_;
};

// What TMT_STATS=1 prints of the host's figures; entryNs is when the program
// started and endNs when the run ended, on the steady clock.
std::string StatsReport(const SdlHost& host, std::int64_t entryNs, std::int64_t endNs);
