// The emulated PC's events in virtual time: timer ticks and retraces at their
// exact times, delivered in time order, and the speaker's samples rendered up
// to each. The virtual host runs this order as fast as the machine allows; the
// browser host runs the very same order, paced by its sound output, and every
// host replays it to reach a retrace when the viewer seeks. Written once, so
// none of them can drift apart.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/pc.h"
#include "speaker/speaker_synth.h"
#include "timing/clocks.h"
#include "timing/replay_stop.h"
#include "timing/time_of_day.h"  // TimeOfDayAfter, for the hosts that run this order

class VirtualTime {
public:
    virtual ~VirtualTime() = default;

    // To the end of the next retrace, delivering every tick that falls before it.
    void AdvanceToNextRetrace();
    // To the next timer tick: a busy-wait's breath.
    void AdvanceToNextTick();
    // Renders the sound up to the current virtual time, taking in any change
    // the main flow made to the speaker since the last event.
    void FinishSound();
    // Back to the program's start: no tick or retrace delivered, no sample
    // kept, the synthesiser as new, no replay. Whether sound is kept stays
    // as it was.
    void BackToStart();
    // On from the end of retrace `retrace` with `ticks` ticks delivered, as a
    // replay left the machine; the sound goes on from where it is.
    void ContinueFrom(std::int64_t retrace, std::int64_t ticks);

    std::int64_t Retraces() const { return retraces_; }
    std::int64_t Ticks() const { return ticks_; }
    std::int64_t TimeUnits() const { return now_; }
    double Seconds() const { return UnitsToSeconds(now_); }

    // Keeps the speaker's PCM (48 kHz mono): samples PcmStart() .. PcmStart() + Pcm().size() - 1.
    void KeepSound(bool on) { soundOn_ = on; }
    // Keeps the sound from now on, as if none had been made before: for a
    // host that goes on sounding after a silent replay.
    void KeepSoundFromNow() {
        soundOn_ = true;
        pcm_.clear();
        pcmStart_ = SoundSampleAt(now_);
    }
    const std::vector<float>& Pcm() const { return pcm_; }
    std::int64_t PcmStart() const { return pcmStart_; }
    // Forgets the samples kept so far, once they have been passed on.
    void DropPcm();

    // The sound's pace against the machine's time, in thousandths: each
    // sample made moves the machine's time on by pace / 1000 of a sample,
    // while the speaker is synthesised at the output's own rate, so a note
    // keeps its pitch and only lasts longer or shorter. It applies from the
    // sound made so far on and lasts across BackToStart. The normal pace (the
    // virtual host's only one) numbers the samples exactly as SampleAt does.
    static constexpr int NormalPace = 1000;
    void SetPace(int thousandths);
    int Pace() const { return pace_; }
    // The sample of the sound at which time t falls, at the pace.
    std::int64_t SoundSampleAt(std::int64_t t) const;

protected:
    // Before the event at time t (a tick or a retrace) is delivered.
    virtual void BeforeEvent(std::int64_t /*t*/) {}
    // Retrace n has ended; the screen is as the demo left it.
    virtual void RetraceEnded(std::int64_t /*n*/) {}
    // Renders the samples that fall before time t with the speaker as it is now.
    void RenderSoundTo(std::int64_t t);
    // Called from RetraceEnded: the advance under way returns after this
    // retrace, even a busy-wait's whose tick has not come yet.
    void EndAdvance() { endAdvance_ = true; }

    // A replay from here: until stop holds, the retraces are the replay's
    // (the host shows and sounds nothing). No stop: no replay.
    void ReplayUntil(ReplayStop stop) { replayStop_ = std::move(stop); }
    bool Replaying() const { return static_cast<bool>(replayStop_); }
    // Called from RetraceEnded while replaying: true at the retrace where the
    // stop holds, which ends the replay; that retrace is the host's own.
    bool ReplayEndsAt(std::int64_t n);

private:
    void AdvanceTo(std::int64_t t);  // delivers every event up to and including time t
    void DeliverTick();
    void DeliverRetrace();
    void SyncSpeaker();

    std::int64_t now_ = 0;
    std::int64_t ticks_ = 0;     // ticks delivered
    std::int64_t retraces_ = 0;  // retraces passed
    bool endAdvance_ = false;
    bool soundOn_ = false;
    SpeakerSynth synth_{AudioSampleRateHz};
    std::vector<float> pcm_;
    std::int64_t pcmStart_ = 0;
    ReplayStop replayStop_;
    int pace_ = NormalPace;
    // The pace's sample numbers count on from this time and sample: where it was last set.
    std::int64_t paceFromUnits_ = 0;
    std::int64_t paceFromSample_ = 0;
    std::int64_t soundUnits_ = 0;  // the latest time the sound was rendered to
};
