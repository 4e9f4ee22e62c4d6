// Turns the speaker's state (gate, channel 2 divisor), as it changes tick by
// tick, into PCM: what a small cone in a PC case would emit. Both hosts use it,
// so the window plays exactly the samples the virtual host renders.
#pragma once

#include <cstdint>

#include "platform/pc.h"

class SpeakerSynth {
public:
    explicit SpeakerSynth(int sampleRateHz);
    // The speaker takes this state from the next sample rendered on.
    void SetState(SpeakerState state);
    // The next count samples, in -1..1.
    void Render(float* out, int count);

private:
    int sampleRateHz_;
    SpeakerState state_{false, 65536};
    double phase_ = 0.0;  // in cycles, 0..1
};

std::int16_t ToPcm16(float sample);
