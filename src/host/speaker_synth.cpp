// Placeholder synthesiser: a plain square wave at a quarter of full scale.
#include "host/speaker_synth.h"

#include <cmath>

SpeakerSynth::SpeakerSynth(int sampleRateHz) : sampleRateHz_(sampleRateHz) {}

void SpeakerSynth::SetState(SpeakerState state) { state_ = state; }

void SpeakerSynth::Render(float* out, int count) {
    const double hz = PitClockHz / state_.divisor;
    for (int i = 0; i < count; ++i) {
        out[i] = state_.sounding ? (phase_ < 0.5 ? 0.25f : -0.25f) : 0.0f;
        // The phase runs on through silence, across calls and over a change of divisor, so a tone
        // resumes in mid-cycle.
        phase_ += hz / sampleRateHz_;
        phase_ -= std::floor(phase_);
    }
}

std::int16_t ToPcm16(float sample) {
    // Full scale is symmetric: 1.0 gives 32767, -1.0 gives -32767, and louder samples stop there.
    const float s = sample > 1.0f ? 1.0f : sample < -1.0f ? -1.0f : sample;
    return static_cast<std::int16_t>(std::lrint(s * 32767.0f));
}
