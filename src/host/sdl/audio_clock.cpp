// Ticks at exact sample positions, synthesis in between.
#include "host/sdl/audio_clock.h"

#include <algorithm>

AudioClock::AudioClock(int sampleRateHz)
    : sampleRateHz_(sampleRateHz), synth_(sampleRateHz), nextTickSample_(SampleAt(TickTime(1), sampleRateHz)) {}

void AudioClock::TakeSpeakerState() {
    // The same test as the virtual host's, so both feed the synthesiser the
    // same changes: a closed gate's divisor is no change.
    const SpeakerState s = Speaker();
    if (s.sounding != speaker_.sounding || (s.sounding && s.divisor != speaker_.divisor)) {
        synth_.SetState(s);
        speaker_ = s;
    }
}

void AudioClock::Render(float* out, int count) {
    // Between buffers only the main flow touches the speaker (StopTone at
    // shutdown); its change starts with this buffer.
    TakeSpeakerState();
    const std::int64_t end = sample_ + count;
    while (sample_ < end) {
        if (sample_ == nextTickSample_) {
            ++ticks_;
            TimerInterrupt();
            TakeSpeakerState();
            nextTickSample_ = SampleAt(TickTime(ticks_ + 1), sampleRateHz_);
            ticksDone_.store(ticks_, std::memory_order_relaxed);
        }
        const std::int64_t until = std::min(end, nextTickSample_);
        synth_.Render(out, static_cast<int>(until - sample_));
        out += until - sample_;
        sample_ = until;
    }
    samplesDone_.store(sample_, std::memory_order_relaxed);
    buffersDone_.fetch_add(1, std::memory_order_release);
}
