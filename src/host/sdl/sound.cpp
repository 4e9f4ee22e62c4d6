// The sound device as the machine's timer once its stream runs, the timer
// thread before and without it; devices opened, lost and found again.
#include "host/sdl/sound.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/sdl/input.h"
#include "host/sdl/schedule.h"
#include "platform/pc.h"
#include "speaker/speaker_synth.h"

namespace {

constexpr int AudioBufferFramesWanted = 480;  // 10 ms at 48 kHz: a whole number of ms
// Two 10 ms buffers normally take 20 ms to play; a loaded machine can take
// longer to ask for them, and closing early cuts the decay off with a click.
constexpr std::int64_t ShutdownDrainNs = 100'000'000;
// A healthy sound server opens a stream in tens of ms; one that has not
// answered in this time is taken to be frozen.
constexpr std::int64_t DeviceAnswerNs = 2'000'000'000;
// A running stream asks for a buffer every 10 ms; this long without one
// (the main flow not stalled itself) and the server is taken to be gone.
constexpr std::int64_t StreamSilentNs = 300'000'000;
// The main flow away this long between two looks was stalled itself.
constexpr std::int64_t PollGapNs = 100'000'000;
constexpr std::int64_t RetryNs = 1'000'000'000;
// While a stream is coming, the timer thread looks this often for it to ask for the ticks.
constexpr auto HandoverPoll = std::chrono::milliseconds(5);

}  // namespace

// The callback's tag (which Sound, which device) and the answer of a thread
// that talks to SDL's audio. Shared with that thread, which may outlive the
// wait for it.
struct DeviceRequest {
    Sound* sound = nullptr;
    int number = 0;
    mutable std::mutex mutex;
    std::condition_variable answered;
    bool finished = false;   // guarded by mutex
    bool abandoned = false;  // guarded by mutex: the thread closes what it opens
    std::uint32_t device = 0;
    SDL_AudioSpec have{};
    std::string error, driver;

    bool Finished() const {
        std::lock_guard<std::mutex> lock(mutex);
        return finished;
    }
    // Waits at most limitNs (a break signal ends it early, if asked to); true when answered.
    bool WaitFor(std::int64_t limitNs, bool breakable = false) {
        const std::int64_t deadline = SteadyNs() + limitNs;
        std::unique_lock<std::mutex> lock(mutex);
        while (!finished && SteadyNs() < deadline && !(breakable && BreakSignalPending()))
            answered.wait_for(lock, std::chrono::milliseconds(10));
        return finished;
    }
    void Finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        answered.notify_all();
    }
    // Gives up the wait: true if the answer had come after all.
    bool Abandon() {
        std::lock_guard<std::mutex> lock(mutex);
        abandoned = !finished;
        return finished;
    }
};

std::shared_ptr<DeviceRequest> Sound::RequestDevice(bool restartAudio) {
    auto request = std::make_shared<DeviceRequest>();
    request->sound = this;
    request->number = ++devicesOpened_;
    std::thread([request, restartAudio] {
        // A lost server leaves SDL's audio driver connected to nothing: the
        // driver alone starts again (SDL_AudioInit closes the old one); the
        // subsystem, and with it the event queue the main flow reads, stays.
        std::uint32_t device = 0;
        SDL_AudioSpec have{};
        if ((restartAudio ? SDL_AudioInit(nullptr) : SDL_InitSubSystem(SDL_INIT_AUDIO)) == 0) {
            SDL_AudioSpec want{};
            want.freq = AudioSampleRateHz;
            want.format = AUDIO_F32SYS;
            want.channels = 1;
            want.samples = AudioBufferFramesWanted;
            want.callback = &Sound::Callback;
            want.userdata = request.get();
            device = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                         SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE);
            if (device != 0 && have.format != AUDIO_F32SYS && have.format != AUDIO_S16SYS) {
                // A format we do not write: let SDL convert from float instead.
                SDL_CloseAudioDevice(device);
                device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
            }
        }
        const char* driver = SDL_GetCurrentAudioDriver();
        {
            std::unique_lock<std::mutex> lock(request->mutex);
            if (request->abandoned) {
                lock.unlock();
                if (device != 0) SDL_CloseAudioDevice(device);
                request->Finish();
                return;
            }
            request->device = device;
            request->have = have;
            request->error = device == 0 ? SDL_GetError() : "";
            request->driver = driver ? driver : "";
        }
        request->Finish();
    }).detach();
    requests_.push_back(request);
    return request;
}

bool Sound::Adopt(DeviceRequest& request) {
    if (request.device == 0) return false;
    // The dummy driver's thread sleeps in whole milliseconds and plays
    // nothing: as a clock it runs 1.7% slow. The timer thread keeps time.
    if (request.driver == "dummy") {
        audioDriver_ = request.driver;
        SDL_CloseAudioDevice(request.device);
        return false;
    }
    audioDriver_ = request.driver;
    audioDevice_ = request.device;
    deviceNumber_ = request.number;
    audioFloat_ = request.have.format == AUDIO_F32SYS;
    audioFrames_ = request.have.samples;
    audioClock_ = std::make_unique<AudioClock>(request.have.freq);
    audioClock_->Prime(gain_);
    // A device opened after a speed was chosen (or again after one was lost) plays at it too.
    audioClock_->SetPace(clock_.Pace());
    if (clock_.Held()) audioClock_->Hold();
    streamTiming_.emplace(request.have.freq);
    audioScratch_.assign(audioFloat_ ? 0 : request.have.samples, 0.0f);
    if (started_) {
        liveDevice_.store(deviceNumber_, std::memory_order_release);
        SDL_PauseAudioDevice(audioDevice_, 0);
    }
    return true;
}

void Sound::Open() {
    const std::shared_ptr<DeviceRequest> request = RequestDevice(false);
    if (!request->WaitFor(DeviceAnswerNs, true) && !request->Abandon()) {
        if (!BreakSignalPending())
            std::fprintf(stderr, "no audio device: the sound server did not answer in %lld s; playing on silently\n",
                         static_cast<long long>(DeviceAnswerNs / 1'000'000'000));
        return;
    }
    if (request->device == 0) {
        std::fprintf(stderr, "no audio device: %s\n", request->error.c_str());
        return;
    }
    Adopt(*request);
}

void Sound::Start() {
    started_ = true;
    lastPollNs_ = streamSeenNs_ = SteadyNs();
    tickThread_ = std::thread(&Sound::TimerThread, this);
    if (audioDevice_ != 0) {
        liveDevice_.store(deviceNumber_, std::memory_order_release);
        SDL_PauseAudioDevice(audioDevice_, 0);
    }
}

void Sound::Callback(void* userdata, std::uint8_t* stream, int len) {
    const auto& request = *static_cast<DeviceRequest*>(userdata);
    Sound& sound = *request.sound;
    // A device being closed, or one given up, plays nothing of the run.
    if (sound.liveDevice_.load(std::memory_order_acquire) != request.number) {
        std::memset(stream, 0, static_cast<std::size_t>(len));
        return;
    }
    sound.Render(stream, len);
}

void Sound::Render(std::uint8_t* stream, int len) {
    soundBuffers_.store(soundBuffers_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    const std::int64_t nowNs = SteadyNs();
    lastBufferNs_.store(nowNs, std::memory_order_relaxed);
    int source = source_.load(std::memory_order_acquire);
    if (source != Stream) {
        // The timer thread ticks until it has handed the count over: silence meanwhile.
        if (source == Timer) source_.compare_exchange_strong(source, Asked, std::memory_order_acq_rel);
        std::memset(stream, 0, static_cast<std::size_t>(len));
        return;
    }
    const std::int64_t handedOver = handoverTicks_.exchange(-1, std::memory_order_acq_rel);
    if (handedOver >= 0) {
        // The stream goes on from run time now, on the ticks' own grid: its
        // next tick falls at that tick's sample, as the timer thread's would.
        // Not past that tick, though: a stall just now (the run clock not yet
        // set back) would have the stream deliver the ticks it missed at once.
        const int rate = audioClock_->SampleRateHz();
        const __int128 runNs = clock_.ElapsedNs();
        const std::int64_t sample =
            std::min(static_cast<std::int64_t>(runNs * rate / 1'000'000'000), SampleAt(TickTime(handedOver + 1), rate));
        audioClock_->ContinueFrom(sample, handedOver);
        if (streamStartNs_.load(std::memory_order_relaxed) < 0) streamStartNs_.store(nowNs, std::memory_order_relaxed);
    }
    streamTiming_->Buffer(nowNs);
    if (audioFloat_) {
        auto* out = reinterpret_cast<float*>(stream);
        const int frames = len / static_cast<int>(sizeof(float));
        audioClock_->Render(out, frames);
        streamTiming_->Played(out, frames);
        return;
    }
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    int frames = len / static_cast<int>(sizeof(std::int16_t));
    const int chunk = static_cast<int>(audioScratch_.size());
    while (frames > 0) {
        const int n = std::min(frames, chunk);
        audioClock_->Render(audioScratch_.data(), n);
        streamTiming_->Played(audioScratch_.data(), n);
        for (int i = 0; i < n; ++i) out[i] = ToPcm16(audioScratch_[i]);
        out += n;
        frames -= n;
    }
}

void Sound::TimerThread() {
    tickClockStartNs_.store(SteadyNs(), std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(clock_.Mutex());
    for (;;) {
        if (tickStop_) return;
        if (clock_.TickRestart() >= 0) {
            threadTicks_.store(clock_.TickRestart(), std::memory_order_relaxed);
            clock_.ClearTickRestart();
        }
        const int source = source_.load(std::memory_order_acquire);
        if (source == Asked) {
            // The stream asked: from its next buffer it delivers the ticks after these.
            handoverTicks_.store(threadTicks_.load(std::memory_order_relaxed), std::memory_order_release);
            source_.store(Stream, std::memory_order_release);
            clock_.SetTickDue(-1);
            continue;
        }
        const bool streamComing = source == Timer && liveDevice_.load(std::memory_order_acquire) != 0;
        // Held, the run's clock stands still: no tick falls due. Each change
        // of hold, origin, restart or source wakes this wait.
        if (source == Stream || clock_.HeldForTicks()) {
            clock_.SetTickDue(-1);
            if (streamComing)
                clock_.Changed().wait_for(lock, HandoverPoll);
            else
                clock_.Changed().wait(lock);
            tickWakes_.store(tickWakes_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            continue;
        }
        // Tick k at its exact time from the run's origin, as the retraces are.
        const std::int64_t dueRunNs = EventNs(threadTicks_.load(std::memory_order_relaxed) + 1, TickPeriodUnits);
        clock_.SetTickDue(dueRunNs);
        std::chrono::steady_clock::time_point wake{std::chrono::nanoseconds(clock_.SteadyAtRunNs(dueRunNs))};
        if (streamComing) wake = std::min(wake, std::chrono::steady_clock::now() + HandoverPoll);
        const bool woken = clock_.Changed().wait_until(lock, wake) == std::cv_status::no_timeout;
        tickWakes_.store(tickWakes_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (woken || clock_.HeldForTicks() || tickStop_ || clock_.TickRestart() >= 0 ||
            source_.load(std::memory_order_acquire) != Timer)
            continue;
        clock_.AbsorbTickStall(dueRunNs);
        if (SteadyNs() < clock_.SteadyAtRunNs(dueRunNs)) continue;
        // Under the lock: once a hold has taken it, no tick is under way.
        TimerInterrupt();
        threadTicks_.fetch_add(1, std::memory_order_relaxed);
    }
}

void Sound::LoseDevice(const char* why) {
    // No buffer is being rendered once the device's lock is ours, and none
    // renders after: the timer thread goes on from the stream's count.
    SDL_LockAudioDevice(audioDevice_);
    liveDevice_.store(0, std::memory_order_release);
    SDL_UnlockAudioDevice(audioDevice_);
    {
        std::lock_guard<std::mutex> lock(clock_.Mutex());
        if (source_.load() == Stream) {
            const std::int64_t handedOver = handoverTicks_.exchange(-1);
            threadTicks_.store(handedOver >= 0 ? handedOver : audioClock_->Ticks());
        }
        source_.store(Timer);
    }
    clock_.Changed().notify_all();
    std::fprintf(stderr, "sound device lost: %s; playing on silently\n", why);
    ++losses_;
    CloseDevice(0);
    retrying_ = true;
    nextTryNs_ = SteadyNs() + RetryNs;
}

void Sound::CloseDevice(std::int64_t limitNs) {
    if (audioDevice_ == 0) return;
    liveDevice_.store(0, std::memory_order_release);
    auto closing = std::make_shared<DeviceRequest>();
    std::thread([closing, device = audioDevice_] {
        SDL_CloseAudioDevice(device);
        closing->Finish();
    }).detach();
    audioDevice_ = 0;
    if (!closing->WaitFor(limitNs)) closer_ = closing;
}

bool Sound::Wedged() const {
    if (closer_ && !closer_->Finished()) return true;
    for (const auto& request : requests_) {
        std::lock_guard<std::mutex> lock(request->mutex);
        if (!request->finished) return true;
    }
    return false;
}

bool Sound::StreamTicks() const {
    return audioClock_ && source_.load(std::memory_order_acquire) == Stream &&
           handoverTicks_.load(std::memory_order_acquire) < 0;
}

std::int64_t Sound::LeadNs() const {
    const __int128 samples = audioClock_->Samples();
    return static_cast<std::int64_t>(samples * 1'000'000'000 / audioClock_->SampleRateHz()) - clock_.ElapsedNs();
}

void Sound::WatchLead(std::int64_t nowNs) {
    if (!StreamTicks()) {
        ForgetLead();
        return;
    }
    // The stream renders ahead in whole buffers, so its lead saws up and
    // down; its least over half a second is steady.
    const std::int64_t lead = LeadNs();
    if (leadSince_ == 0) leadSince_ = nowNs;
    leastLeadNs_ = leastLeadNs_ < 0 ? lead : std::min(leastLeadNs_, lead);
    if (nowNs - leadSince_ > 500'000'000) {
        leastLeadBeforeNs_ = leastLeadNs_;
        leastLeadNs_ = -1;
        leadSince_ = nowNs;
    }
}

std::int64_t Sound::StreamBehindNs() const {
    if (!StreamTicks()) return 0;
    // Unknown yet (just taken over, or after a seek): the stream starts level with run time.
    const std::int64_t usual = leastLeadBeforeNs_ < 0 ? 0
                               : leastLeadNs_ < 0     ? leastLeadBeforeNs_
                                                      : std::min(leastLeadBeforeNs_, leastLeadNs_);
    return std::max<std::int64_t>(0, usual - LeadNs());
}

void Sound::Poll() {
    if (!started_) return;
    const std::int64_t nowNs = SteadyNs();
    if (nowNs - lastPollNs_ > PollGapNs) {
        streamSeenNs_ = nowNs;  // we were stalled ourselves
        ForgetLead();
    }
    lastPollNs_ = nowNs;
    WatchLead(nowNs);
    if (closer_ && closer_->Finished()) closer_.reset();
    if (audioDevice_ != 0 && liveDevice_.load(std::memory_order_relaxed) != 0) {
        if (SDL_GetAudioDeviceStatus(audioDevice_) == SDL_AUDIO_STOPPED) {
            LoseDevice("the sound server closed the stream");
        } else if (source_.load(std::memory_order_acquire) == Stream && !clock_.Held() &&
                   nowNs - std::max(lastBufferNs_.load(std::memory_order_relaxed), streamSeenNs_) > StreamSilentNs) {
            LoseDevice("the sound server stopped asking for sound");
        }
    }
    if (retrying_ && !request_ && !closer_ && nowNs >= nextTryNs_) {
        request_ = RequestDevice(true);
        nextTryNs_ = nowNs + RetryNs;
    }
    if (request_ && request_->Finished()) {
        const std::shared_ptr<DeviceRequest> request = request_;
        request_.reset();
        if (Adopt(*request)) {
            retrying_ = false;
            ++recoveries_;
            std::fprintf(stderr, "sound device back (%s): the sound goes on from the current tick\n",
                         audioDriver_.c_str());
        }
    }
}

void Sound::Stop() {
    if (tickThread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(clock_.Mutex());
            tickStop_ = true;
        }
        clock_.Changed().notify_all();
        tickThread_.join();
    }
    if (audioDevice_ != 0 && liveDevice_.load() != 0 && audioClock_) {
        // The speaker has been silenced by now; two more buffers carry the
        // synthesiser's own decay to the device, so closing it does not click.
        const std::int64_t buffers = audioClock_->Buffers();
        const std::int64_t deadline = SteadyNs() + ShutdownDrainNs;
        while (audioClock_->Buffers() < buffers + 2 && SteadyNs() < deadline) SleepUntilNs(SteadyNs() + 1'000'000);
    }
    if (audioDevice_ != 0) {
        CloseDevice(DeviceAnswerNs);
        if (closer_)
            std::fprintf(stderr, "tmt-preview: the sound server did not answer in %lld s; left without closing it\n",
                         static_cast<long long>(DeviceAnswerNs / 1'000'000'000));
    }
    // A retry under way closes what it opens, if it ever answers.
    if (request_ && request_->Abandon() && request_->device != 0) SDL_CloseAudioDevice(request_->device);
    request_.reset();
}

void Sound::Hold() {
    if (audioClock_) audioClock_->Hold();
}

void Sound::Run() {
    if (audioClock_) audioClock_->Run();
}

void Sound::StepFrom(std::int64_t retrace) {
    // A step's ticks come from whoever delivers them: the timer thread runs with the run clock.
    if (audioClock_ && source_.load(std::memory_order_acquire) == Stream)
        audioClock_->Advance(SampleAt(RetraceTime(retrace + 1), audioClock_->SampleRateHz()) -
                             SampleAt(RetraceTime(retrace), audioClock_->SampleRateHz()));
}

void Sound::DropStep() {
    // A buffer being rendered finishes before the device's lock is ours; the
    // next takes up the hold before its first tick.
    if (audioDevice_ != 0 && audioClock_) {
        SDL_LockAudioDevice(audioDevice_);
        audioClock_->DropAdvance();
        SDL_UnlockAudioDevice(audioDevice_);
    }
}

void Sound::ContinueAt(std::int64_t retrace, std::int64_t ticks) {
    ForgetLead();
    if (!audioClock_ || audioDevice_ == 0) return;
    // A handover not yet taken up would restart the stream from the count before the seek.
    SDL_LockAudioDevice(audioDevice_);
    const bool stream = source_.load(std::memory_order_acquire) == Stream;
    if (stream) handoverTicks_.store(-1, std::memory_order_release);
    SDL_UnlockAudioDevice(audioDevice_);
    if (stream) audioClock_->ContinueFrom(SampleAt(RetraceTime(retrace), audioClock_->SampleRateHz()), ticks);
}

void Sound::SetPace(int thousandths) {
    if (audioClock_) audioClock_->SetPace(thousandths);
}

void Sound::SetVolume(float gain) {
    gain_ = gain;
    if (audioClock_) audioClock_->SetGain(gain);
}

std::int64_t Sound::TicksDelivered() const {
    if (source_.load(std::memory_order_acquire) == Stream && audioClock_) {
        const std::int64_t handedOver = handoverTicks_.load(std::memory_order_acquire);
        return handedOver >= 0 ? handedOver : audioClock_->Ticks();
    }
    return threadTicks_.load(std::memory_order_relaxed);
}
