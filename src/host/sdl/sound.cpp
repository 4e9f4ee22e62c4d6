// The sound device as the machine's timer, or the timer thread without one.
#include "host/sdl/sound.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/sdl/schedule.h"
#include "platform/pc.h"
#include "speaker/speaker_synth.h"

namespace {

constexpr int AudioBufferFramesWanted = 480;  // 10 ms at 48 kHz: a whole number of ms
// Two 10 ms buffers normally take 20 ms to play; a loaded machine can take
// longer to ask for them, and closing early cuts the decay off with a click.
constexpr std::int64_t ShutdownDrainNs = 100'000'000;

}  // namespace

void Sound::Open() {
    if (!OpenDevice()) {
        std::fprintf(stderr, "no audio device: %s\n", SDL_GetError());
        return;
    }
    audioDriver_ = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
    // The dummy driver's thread sleeps in whole milliseconds and plays
    // nothing: as a clock it runs 1.7% slow. The timer thread keeps time.
    if (audioDriver_ == "dummy") CloseDevice();
}

bool Sound::OpenDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = AudioSampleRateHz;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = AudioBufferFramesWanted;
    want.callback = &Sound::Callback;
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

void Sound::CloseDevice() {
    SDL_CloseAudioDevice(audioDevice_);
    audioDevice_ = 0;
    audioClock_.reset();
    streamTiming_.reset();
    audioFrames_ = 0;
}

void Sound::Start() {
    if (audioDevice_ != 0)
        SDL_PauseAudioDevice(audioDevice_, 0);
    else
        tickThread_ = std::thread(&Sound::TimerThread, this);
}

void Sound::Callback(void* self, std::uint8_t* stream, int len) {
    Sound& sound = *static_cast<Sound*>(self);
    sound.soundBuffers_.store(sound.soundBuffers_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    const std::int64_t nowNs = SteadyNs();
    if (sound.tickClockStartNs_.load(std::memory_order_relaxed) < 0)
        sound.tickClockStartNs_.store(nowNs, std::memory_order_relaxed);
    sound.streamTiming_->Buffer(nowNs);
    if (sound.audioFloat_) {
        auto* out = reinterpret_cast<float*>(stream);
        const int frames = len / static_cast<int>(sizeof(float));
        sound.audioClock_->Render(out, frames);
        sound.streamTiming_->Played(out, frames);
        return;
    }
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    int frames = len / static_cast<int>(sizeof(std::int16_t));
    const int chunk = static_cast<int>(sound.audioScratch_.size());
    while (frames > 0) {
        const int n = std::min(frames, chunk);
        sound.audioClock_->Render(sound.audioScratch_.data(), n);
        sound.streamTiming_->Played(sound.audioScratch_.data(), n);
        for (int i = 0; i < n; ++i) out[i] = ToPcm16(sound.audioScratch_[i]);
        out += n;
        frames -= n;
    }
}

void Sound::TimerThread() {
    tickClockStartNs_.store(SteadyNs(), std::memory_order_relaxed);
    StallFreeSchedule schedule(TickPeriodUnits);
    std::unique_lock<std::mutex> lock(clock_.Mutex());
    for (;;) {
        if (tickStop_) return;
        if (clock_.TickRestart() >= 0) {
            schedule = StallFreeSchedule(TickPeriodUnits);
            schedule.SkipTo(clock_.TickRestart() + 1);
            threadTicks_.store(clock_.TickRestart(), std::memory_order_relaxed);
            clock_.ClearTickRestart();
        }
        // Held, the run's clock stands still: no tick falls due. Each change
        // of hold, origin or restart wakes this wait.
        if (clock_.HeldForTicks()) {
            clock_.Changed().wait(lock);
            continue;
        }
        const std::chrono::steady_clock::time_point due{
            std::chrono::nanoseconds(clock_.SteadyAtRunNs(schedule.DueNs()))};
        const bool woken = clock_.Changed().wait_until(lock, due) == std::cv_status::no_timeout;
        tickWakes_.store(tickWakes_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (woken) continue;
        if (clock_.HeldForTicks() || tickStop_ || clock_.TickRestart() >= 0 ||
            SteadyNs() < clock_.SteadyAtRunNs(schedule.DueNs()))
            continue;
        schedule.Fired(clock_.ElapsedNs());
        // Under the lock: once a hold has taken it, no tick is under way.
        TimerInterrupt();
        threadTicks_.fetch_add(1, std::memory_order_relaxed);
    }
}

void Sound::Stop() {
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
            std::lock_guard<std::mutex> lock(clock_.Mutex());
            tickStop_ = true;
        }
        clock_.Changed().notify_all();
        tickThread_.join();
    }
}

void Sound::Hold() {
    if (audioClock_) audioClock_->Hold();
}

void Sound::Run() {
    if (audioClock_) audioClock_->Run();
}

void Sound::StepFrom(std::int64_t retrace) {
    if (audioClock_)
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
    if (audioClock_) audioClock_->Restart(SampleAt(RetraceTime(retrace), audioClock_->SampleRateHz()), ticks);
}

void Sound::SetVolume(float gain) {
    if (audioClock_) audioClock_->SetGain(gain);
}

std::int64_t Sound::TicksDelivered() const {
    return audioClock_ ? audioClock_->Ticks() : threadTicks_.load(std::memory_order_relaxed);
}
