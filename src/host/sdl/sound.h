// The window host's sound: the device and its callback, in which the audio
// clock runs the timer ticks at their samples; without a device that keeps
// time, a timer thread ticks on the run clock instead. The callback never
// waits for the main flow; the timer thread ticks under the run clock's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/sdl/audio_clock.h"
#include "host/sdl/run_clock.h"
#include "host/sdl/stream_timing.h"

class Sound {
public:
    explicit Sound(RunClock& clock) : clock_(clock) {}
    ~Sound() { Stop(); }
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // The sound device, if one opens and keeps time; else (said on stderr
    // when none opens) the timer thread will tick.
    void Open();
    // The ticks begin: the device plays, or the timer thread starts.
    void Start();
    // Stops the ticks and closes the device, once the speaker has been
    // silenced, after letting the silence reach the device.
    void Stop();

    // The run clock's holds, as the sound takes them up: a hold fades out
    // and stops the stream's clock, a run fades in from where it stopped.
    void Hold();
    void Run();
    // While held: the retrace after `retrace` passes silently, its ticks delivered.
    void StepFrom(std::int64_t retrace);
    // Forgets a step not yet passed; returns once no buffer is being rendered.
    void DropStep();
    // While held: the stream goes on from retrace's sample, with ticks delivered.
    void ContinueAt(std::int64_t retrace, std::int64_t ticks);
    void SetVolume(float gain);

    std::int64_t TicksDelivered() const;
    // The figures TMT_STATS=1 reports.
    std::int64_t TimerThreadWakes() const { return tickWakes_.load(std::memory_order_relaxed); }
    std::int64_t Buffers() const { return soundBuffers_.load(std::memory_order_relaxed); }
    // 0 without sound.
    int RateHz() const { return audioClock_ ? audioClock_->SampleRateHz() : 0; }
    int BufferFrames() const { return audioFrames_; }
    // The sound driver SDL granted.
    const std::string& Driver() const { return audioDriver_; }
    // When the sound stream (or the timer thread) delivered its first
    // buffer, on the steady clock; -1 before.
    std::int64_t TickClockStartNs() const { return tickClockStartNs_.load(std::memory_order_relaxed); }
    // The sound buffers' timing; only once stopped, and only with sound.
    const StreamTiming* Timing() const { return streamTiming_ ? &*streamTiming_ : nullptr; }

private:
    bool OpenDevice();
    void CloseDevice();
    void TimerThread();
    static void Callback(void* self, std::uint8_t* stream, int len);

    RunClock& clock_;
    std::uint32_t audioDevice_ = 0;
    bool audioFloat_ = true;
    int audioFrames_ = 0;
    std::unique_ptr<AudioClock> audioClock_;
    std::optional<StreamTiming> streamTiming_;  // written by the audio thread only
    std::vector<float> audioScratch_;           // for 16-bit devices; sized before the device starts
    std::thread tickThread_;
    bool tickStop_ = false;                      // guarded by the run clock's mutex
    std::atomic<std::int64_t> threadTicks_{0};   // written by the timer thread only
    std::atomic<std::int64_t> tickWakes_{0};     // the timer thread's wake-ups; written by it only
    std::atomic<std::int64_t> soundBuffers_{0};  // audio callbacks; written by the audio thread only
    std::atomic<std::int64_t> tickClockStartNs_{-1};
    std::string audioDriver_;
};
