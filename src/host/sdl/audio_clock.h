// The sound stream as the machine's timer. The audio callback hands each
// buffer to Render, which walks it in time order: at the exact sample where
// a timer tick falls it runs the tick (TimerInterrupt), and the speaker state
// the handler leaves sounds from that sample on. The sound card's crystal is
// then the one clock the tune follows, so the music never drifts against its
// own sound. SDL-free: tests drive it from a thread of their own.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/clocks.h"
#include "host/speaker_synth.h"
#include "platform/pc.h"

class AudioClock {
public:
    explicit AudioClock(int sampleRateHz);

    // The next count samples of the stream, in -1..1. Real-time safe: no
    // locks, no allocation. Only one thread at a time may call it.
    void Render(float* out, int count);

    int SampleRateHz() const { return sampleRateHz_; }
    // Readable from any thread.
    std::int64_t Samples() const { return samplesDone_.load(std::memory_order_relaxed); }
    std::int64_t Ticks() const { return ticksDone_.load(std::memory_order_relaxed); }
    std::int64_t Buffers() const { return buffersDone_.load(std::memory_order_acquire); }

private:
    void TakeSpeakerState();

    const int sampleRateHz_;
    // Owned by the rendering thread.
    SpeakerSynth synth_;
    SpeakerState speaker_{false, 65536};
    std::int64_t sample_ = 0;  // the next sample to render
    std::int64_t ticks_ = 0;   // ticks delivered
    std::int64_t nextTickSample_;
    // Written by the rendering thread only, for the main flow's statistics and shutdown.
    std::atomic<std::int64_t> samplesDone_{0};
    std::atomic<std::int64_t> ticksDone_{0};
    std::atomic<std::int64_t> buffersDone_{0};
};
