// The window host's sound: the device and its callback, in which the audio
// clock runs the timer ticks at their samples, and a timer thread that ticks
// on the run clock whenever the stream does not: until its first buffer
// (a sound server can take a second or two to start a stream), without a
// device, and after one is lost. Both tick on the same grid of run time, so
// handing the ticks over loses, bunches or moves none of them against the
// retraces. The callback never waits for the main flow; the timer thread
// ticks under the run clock's lock. Whatever may not answer (opening and
// closing a device of a frozen sound server) is done on a thread of its own
// and given up after a time limit.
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

struct DeviceRequest;

class Sound {
public:
    explicit Sound(RunClock& clock) : clock_(clock) {}
    ~Sound() { Stop(); }
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // The sound device, if one opens within the time limit and keeps time;
    // else (said on stderr) the run goes on without sound.
    void Open();
    // The ticks begin: from the timer thread, until the device's stream runs.
    void Start();
    // Stops the ticks and closes the device, once the speaker has been
    // silenced, after letting the silence reach the device.
    void Stop();
    // At each wait of the main flow: a device lost (said on stderr, once;
    // the timer thread takes the ticks over), another tried about every
    // second after that, and taken into use when it opens.
    void Poll();
    // A device that did not answer is still open or opening: SDL cannot be
    // closed without waiting for it, so the program must leave without.
    bool Wedged() const;

    // Whether the stream delivers the ticks now (the handover taken up).
    bool StreamTicks() const;
    // How far the stream's position has fallen behind run time, against its
    // lead of the last second: after a stall of the whole process about the
    // stall (the stream stopped with it), after one of the main flow alone
    // about 0 (the stream played on). 0 when it does not tick.
    std::int64_t StreamBehindNs() const;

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
    // The ticks' pace with the run clock's (RunClock::SetPace); the tone keeps its pitch.
    void SetPace(int thousandths);

    std::int64_t TicksDelivered() const;
    // The figures TMT_STATS=1 reports.
    std::int64_t TimerThreadWakes() const { return tickWakes_.load(std::memory_order_relaxed); }
    std::int64_t Buffers() const { return soundBuffers_.load(std::memory_order_relaxed); }
    // 0 without sound.
    int RateHz() const { return audioClock_ ? audioClock_->SampleRateHz() : 0; }
    int BufferFrames() const { return audioFrames_; }
    // The sound driver SDL granted.
    const std::string& Driver() const { return audioDriver_; }
    // When the timer thread started and when the sound stream first took
    // the ticks over, on the steady clock; -1 before.
    std::int64_t TickClockStartNs() const { return tickClockStartNs_.load(std::memory_order_relaxed); }
    std::int64_t StreamStartNs() const { return streamStartNs_.load(std::memory_order_relaxed); }
    // How often a device was lost, and found again.
    int Losses() const { return losses_; }
    int Recoveries() const { return recoveries_; }
    // The sound buffers' timing; only once stopped, and only with sound.
    const StreamTiming* Timing() const { return streamTiming_ ? &*streamTiming_ : nullptr; }

    // Who delivers the ticks. Only the callback moves Timer to Asked, only
    // the timer thread Asked to Stream, only the main flow Stream to Timer.
    enum TickSource : int { Timer, Asked, Stream };

private:
    // Starts a request on a thread of its own: SDL's audio started again
    // (after a loss) and a device opened.
    std::shared_ptr<DeviceRequest> RequestDevice(bool restartAudio);
    bool Adopt(DeviceRequest& request);
    void LoseDevice(const char* why);
    // Closes the device on a thread of its own, waiting at most limitNs.
    void CloseDevice(std::int64_t limitNs);
    void TimerThread();
    static void Callback(void* userdata, std::uint8_t* stream, int len);
    void Render(std::uint8_t* stream, int len);

    RunClock& clock_;
    std::uint32_t audioDevice_ = 0;
    bool audioFloat_ = true;
    int audioFrames_ = 0;
    float gain_ = 1.0f;
    bool started_ = false;
    bool retrying_ = false;  // a device was lost: another is tried about every second
    std::int64_t nextTryNs_ = 0;
    std::int64_t lastPollNs_ = 0;
    std::int64_t streamSeenNs_ = 0;  // the main flow's last look at a running stream
    // The stream's lead (its samples rendered, as run time, less run time
    // now) at its least, in this half second and the one before; -1: unknown.
    std::int64_t LeadNs() const;
    void WatchLead(std::int64_t nowNs);
    void ForgetLead() { leastLeadNs_ = leastLeadBeforeNs_ = -1, leadSince_ = 0; }
    std::int64_t leastLeadNs_ = -1, leastLeadBeforeNs_ = -1, leadSince_ = 0;
    int losses_ = 0, recoveries_ = 0;
    std::shared_ptr<DeviceRequest> request_;  // an open under way
    std::shared_ptr<DeviceRequest> closer_;   // a close that did not answer in time
    // Every device opened, as its callback's tag: kept while SDL may call it.
    std::vector<std::shared_ptr<DeviceRequest>> requests_;
    int deviceNumber_ = 0;  // the tag of audioDevice_
    std::unique_ptr<AudioClock> audioClock_;
    std::optional<StreamTiming> streamTiming_;  // written by the audio thread only
    std::vector<float> audioScratch_;           // for 16-bit devices; sized before the device starts
    std::thread tickThread_;
    bool tickStop_ = false;  // guarded by the run clock's mutex
    std::atomic<int> source_{Timer};
    // The device whose callback may render: each opened one has its own number.
    std::atomic<int> liveDevice_{0};
    int devicesOpened_ = 0;
    // Written by the timer thread when it gives the ticks to the stream: the
    // ticks delivered so far; taken (set to -1) by the callback.
    std::atomic<std::int64_t> handoverTicks_{-1};
    std::atomic<std::int64_t> threadTicks_{0};   // written under the run clock's mutex
    std::atomic<std::int64_t> tickWakes_{0};     // the timer thread's wake-ups; written by it only
    std::atomic<std::int64_t> soundBuffers_{0};  // audio callbacks; written by the audio thread only
    std::atomic<std::int64_t> lastBufferNs_{0};  // steady clock; written by the audio thread only
    std::atomic<std::int64_t> tickClockStartNs_{-1};
    std::atomic<std::int64_t> streamStartNs_{-1};
    std::string audioDriver_;
};
