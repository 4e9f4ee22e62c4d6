// Ticks at exact sample positions, synthesis in between.
#include "host/sdl/audio_clock.h"

#include <algorithm>

namespace {

constexpr int FadeMs = 5;

}  // namespace

AudioClock::AudioClock(int sampleRateHz)
    : sampleRateHz_(sampleRateHz),
      fadeSamples_(std::max(1, sampleRateHz * FadeMs / 1000)),
      synth_(sampleRateHz),
      tail_(sampleRateHz),
      nextTickSample_(SampleAt(TickTime(1), sampleRateHz)) {}

void AudioClock::Hold() { holdWanted_.store(true, std::memory_order_release); }

void AudioClock::Run() { holdWanted_.store(false, std::memory_order_release); }

void AudioClock::Advance(std::int64_t samples) {
    if (samples > 0) advanceWanted_.fetch_add(samples, std::memory_order_acq_rel);
}

void AudioClock::ContinueFrom(std::int64_t sample, std::int64_t ticks) {
    restartTicks_.store(ticks, std::memory_order_relaxed);
    restartSample_.store(sample, std::memory_order_release);
}

void AudioClock::Prime(float gain) {
    gain_ = std::clamp(gain, 0.0f, 1.0f);
    gainWanted_.store(gain_, std::memory_order_relaxed);
    fadeIn_ = fadeSamples_;
}

void AudioClock::SetGain(float gain) { gainWanted_.store(std::clamp(gain, 0.0f, 1.0f), std::memory_order_relaxed); }

void AudioClock::TakeSpeakerState() {
    // The synthesiser takes a state that is no change (a closed gate's
    // divisor among them) as none.
    synth_.SetState(Speaker());
}

void AudioClock::RenderTimed(float* out, int count, int pace) {
    // Each sample played moves the machine's time on by pace thousandths of a
    // sample; a tick runs before the first sample played at or after its time.
    while (count > 0) {
        // At or after: a restart may land past a tick still to deliver.
        if (sample_ >= nextTickSample_) {
            ++ticks_;
            TimerInterrupt();
            TakeSpeakerState();
            nextTickSample_ = SampleAt(TickTime(ticks_ + 1), sampleRateHz_);
            ticksDone_.store(ticks_, std::memory_order_relaxed);
            continue;
        }
        const std::int64_t toTick = (nextTickSample_ - sample_) * NormalPace - paceFraction_;
        const int n = static_cast<int>(std::min<std::int64_t>(count, (toTick + pace - 1) / pace));
        synth_.Render(out, n);
        out += n;
        count -= n;
        const std::int64_t passed = paceFraction_ + static_cast<std::int64_t>(n) * pace;
        sample_ += passed / NormalPace;
        paceFraction_ = static_cast<int>(passed % NormalPace);
    }
}

void AudioClock::PassAdvance(float* scratch, int count) {
    // A step: its samples are rendered for their ticks and the speaker's
    // state, in pieces as long as the buffer, and not played.
    std::int64_t advance = advanceWanted_.load(std::memory_order_acquire);
    while (advance > 0) {
        const int n = static_cast<int>(std::min<std::int64_t>(advance, count));
        RenderTimed(scratch, n, NormalPace);  // in the machine's samples: a step is one retrace of them
        advanceWanted_.fetch_sub(n, std::memory_order_acq_rel);
        advance -= n;
    }
}

void AudioClock::ApplyGain(float* out, int count) {
    // A straight ramp to the gain wanted, the whole range in one fade: no click.
    const float wanted = gainWanted_.load(std::memory_order_relaxed);
    const float step = 1.0f / static_cast<float>(fadeSamples_);
    for (int i = 0; i < count; ++i) {
        if (gain_ < wanted)
            gain_ = std::min(wanted, gain_ + step);
        else if (gain_ > wanted)
            gain_ = std::max(wanted, gain_ - step);
        out[i] *= gain_;
    }
}

void AudioClock::Render(float* out, int count) {
    // Between buffers only the main flow touches the speaker (StopTone at
    // shutdown); its change starts with this buffer.
    TakeSpeakerState();
    pace_ = paceWanted_.load(std::memory_order_relaxed);
    // A restart asked for while held, taken up even if the hold was over before this buffer.
    const std::int64_t restart = restartSample_.exchange(-1, std::memory_order_acquire);
    if (restart >= 0) {
        sample_ = restart;
        paceFraction_ = 0;
        ticks_ = restartTicks_.load(std::memory_order_relaxed);
        nextTickSample_ = SampleAt(TickTime(ticks_ + 1), sampleRateHz_);
        ticksDone_.store(ticks_, std::memory_order_relaxed);
    }
    if (holdWanted_.load(std::memory_order_acquire)) {
        if (!held_) {
            // The held stream fades out from a copy, so the stream itself
            // goes on later from exactly this sample.
            held_ = true;
            tail_ = synth_;
            tailLeft_ = fadeSamples_;
            fadeIn_ = 0;
        }
        PassAdvance(out, count);
        std::fill(out, out + count, 0.0f);
        const int tail = std::min(tailLeft_, count);
        if (tail > 0) {
            tail_.Render(out, tail);
            for (int i = 0; i < tail; ++i)
                out[i] *= static_cast<float>(tailLeft_ - i) / static_cast<float>(fadeSamples_ + 1);
            tailLeft_ -= tail;
            ApplyGain(out, tail);
        }
    } else {
        if (held_) {
            held_ = false;
            tailLeft_ = 0;
            fadeIn_ = fadeSamples_;
        }
        PassAdvance(out, count);  // asked for while held, but the hold was over before this buffer
        RenderTimed(out, count, pace_);
        for (int i = 0; fadeIn_ > 0 && i < count; ++i, --fadeIn_)
            out[i] *= static_cast<float>(fadeSamples_ - fadeIn_ + 1) / static_cast<float>(fadeSamples_ + 1);
        ApplyGain(out, count);
    }
    samplesDone_.store(sample_, std::memory_order_relaxed);
    buffersDone_.fetch_add(1, std::memory_order_release);
}
