// The sound stream as the machine's timer. The audio callback hands each
// buffer to Render, which walks it in time order: at the exact sample where
// a timer tick falls it runs the tick (TimerInterrupt), and the speaker state
// the handler leaves sounds from that sample on. The sound card's crystal is
// then the one clock the tune follows, so the music never drifts against its
// own sound. SDL-free: tests drive it from a thread of their own.
//
// The main flow can hold the stream (the clock stops: no samples counted, no
// ticks), step it on silently while held, restart it at a given tick, and set
// its volume. Each of these is a request the next buffer takes up, so the
// callback never waits for the main flow; sound that starts or stops is faded
// over a few ms, so nothing clicks.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/pc.h"
#include "speaker/speaker_synth.h"
#include "timing/clocks.h"

class AudioClock {
public:
    explicit AudioClock(int sampleRateHz);

    // The next count samples of the stream, in -1..1. Real-time safe: no
    // locks, no allocation. Only one thread at a time may call it.
    void Render(float* out, int count);

    // Requests from the main flow, taken up by the next buffer.
    // Hold: the sound fades out from where it is and the clock stops.
    // Run: the stream goes on from the sample where it stopped, fading in.
    void Hold();
    void Run();
    // While held: the next samples pass silently, their ticks delivered in order.
    void Advance(std::int64_t samples);
    // Forgets the samples asked for by Advance and not passed yet. Only while
    // no buffer is being rendered (the device locked).
    void DropAdvance() { advanceWanted_.store(0, std::memory_order_release); }
    // While held: the stream goes on from sample with ticks delivered so far,
    // the next tick at its own sample after it.
    void ContinueFrom(std::int64_t sample, std::int64_t ticks);
    // Before the stream's first buffer: its gain from the first sample, and
    // a fade-in, for a stream that starts in the middle of the tune.
    void Prime(float gain);
    // 0..1, ramped from the gain in force.
    void SetGain(float gain);
    // The pace, in thousandths of the machine's time per sample played: the
    // ticks fall that much sooner or later, while the speaker's tone is
    // synthesised at the card's own rate, so a note keeps its pitch.
    static constexpr int NormalPace = 1000;
    void SetPace(int thousandths) { paceWanted_.store(thousandths, std::memory_order_relaxed); }

    int SampleRateHz() const { return sampleRateHz_; }
    // How long a fade or a volume ramp takes.
    int FadeSamples() const { return fadeSamples_; }
    // Readable from any thread.
    std::int64_t Samples() const { return samplesDone_.load(std::memory_order_relaxed); }
    std::int64_t Ticks() const { return ticksDone_.load(std::memory_order_relaxed); }
    std::int64_t Buffers() const { return buffersDone_.load(std::memory_order_acquire); }
    // Samples passed while held, by Advance, whose requests are all done.
    bool AdvanceDone() const { return advanceWanted_.load(std::memory_order_acquire) == 0; }

private:
    void TakeSpeakerState();
    // The stream proper: ticks and synthesis, count samples played at pace.
    void RenderTimed(float* out, int count, int pace);
    void PassAdvance(float* scratch, int count);
    void ApplyGain(float* out, int count);

    const int sampleRateHz_;
    const int fadeSamples_;
    // Owned by the rendering thread.
    SpeakerSynth synth_;
    SpeakerSynth tail_;  // a copy at the moment of holding, fading out
    int tailLeft_ = 0;   // samples of the fade-out still to render
    int fadeIn_ = 0;     // samples of the fade-in still to render
    bool held_ = false;
    float gain_ = 1.0f;
    std::int64_t sample_ = 0;  // the machine's time, in samples: the next to render at the normal pace
    int paceFraction_ = 0;     // thousandths of a sample past sample_
    int pace_ = NormalPace;
    std::int64_t ticks_ = 0;  // ticks delivered
    std::int64_t nextTickSample_;
    // Written by the main flow, read by the rendering thread.
    std::atomic<bool> holdWanted_{false};
    std::atomic<std::int64_t> advanceWanted_{0};
    std::atomic<std::int64_t> restartSample_{-1};
    std::atomic<std::int64_t> restartTicks_{0};
    std::atomic<float> gainWanted_{1.0f};
    std::atomic<int> paceWanted_{NormalPace};
    // Written by the rendering thread only, for the main flow's statistics and shutdown.
    std::atomic<std::int64_t> samplesDone_{0};
    std::atomic<std::int64_t> ticksDone_{0};
    std::atomic<std::int64_t> buffersDone_{0};
};
