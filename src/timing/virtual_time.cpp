// Virtual time: ticks and retraces at their exact times, in time order.
#include "timing/virtual_time.h"

#include <algorithm>

std::int64_t VirtualTime::SoundSampleAt(std::int64_t t) const {
    if (t <= paceFromUnits_) return paceFromSample_;
    // The first sample at or after t, as SampleAt rounds: at the normal pace
    // from time 0 both factors of 1000 cancel and the numbers are SampleAt's.
    const __int128 scaled = static_cast<__int128>(t - paceFromUnits_) * AudioSampleRateHz * NormalPace;
    const __int128 perSample = static_cast<__int128>(TimeUnitsPerSecond) * pace_;
    return paceFromSample_ + static_cast<std::int64_t>((scaled + perSample - 1) / perSample);
}

void VirtualTime::SetPace(int thousandths) {
    if (thousandths == pace_) return;
    // The samples made so far keep their times; the new pace counts on from there.
    const std::int64_t from = std::max(now_, soundUnits_);
    paceFromSample_ = SoundSampleAt(from);
    paceFromUnits_ = from;
    pace_ = thousandths;
}

void VirtualTime::RenderSoundTo(std::int64_t t) {
    if (!soundOn_) return;
    soundUnits_ = std::max(soundUnits_, t);
    const std::int64_t end = SoundSampleAt(t);
    const std::int64_t have = pcmStart_ + static_cast<std::int64_t>(pcm_.size());
    if (end <= have) return;
    const std::size_t start = pcm_.size();
    pcm_.resize(start + static_cast<std::size_t>(end - have));
    synth_.Render(pcm_.data() + start, static_cast<int>(end - have));
}

void VirtualTime::DropPcm() {
    pcmStart_ += static_cast<std::int64_t>(pcm_.size());
    pcm_.clear();
}

void VirtualTime::BackToStart() {
    now_ = ticks_ = retraces_ = 0;
    endAdvance_ = false;
    synth_ = SpeakerSynth{AudioSampleRateHz};
    pcm_.clear();
    pcmStart_ = 0;
    replayStop_ = nullptr;
    // The pace stays; its numbers count from the start again.
    paceFromUnits_ = paceFromSample_ = soundUnits_ = 0;
}

bool VirtualTime::ReplayEndsAt(std::int64_t n) {
    if (!replayStop_ || !replayStop_(n)) return false;
    replayStop_ = nullptr;
    return true;
}

void VirtualTime::ContinueFrom(std::int64_t retrace, std::int64_t ticks) {
    retraces_ = retrace;
    ticks_ = ticks;
    now_ = RetraceTime(retrace);
    endAdvance_ = false;
}

void VirtualTime::SyncSpeaker() {
    // Samples before now keep the old state. The synthesiser takes a state
    // that is no change (a closed gate's divisor among them) as none.
    RenderSoundTo(now_);
    synth_.SetState(Speaker());
}

void VirtualTime::DeliverTick() {
    ++ticks_;
    now_ = TickTime(ticks_);
    RenderSoundTo(now_);
    TimerInterrupt();
    SyncSpeaker();
}

void VirtualTime::DeliverRetrace() {
    ++retraces_;
    now_ = RetraceTime(retraces_);
    RetraceEnded(retraces_);
}

void VirtualTime::AdvanceTo(std::int64_t t) {
    SyncSpeaker();
    endAdvance_ = false;
    for (;;) {
        const std::int64_t nextTick = TickTime(ticks_ + 1);
        const std::int64_t nextRetrace = RetraceTime(retraces_ + 1);
        const bool tickFirst = nextTick <= nextRetrace;
        const std::int64_t next = tickFirst ? nextTick : nextRetrace;
        if (next > t) break;
        BeforeEvent(next);
        if (tickFirst) {
            DeliverTick();
        } else {
            DeliverRetrace();
            if (endAdvance_) break;
        }
    }
}

void VirtualTime::AdvanceToNextRetrace() { AdvanceTo(RetraceTime(retraces_ + 1)); }

void VirtualTime::AdvanceToNextTick() { AdvanceTo(TickTime(ticks_ + 1)); }

void VirtualTime::FinishSound() {
    SyncSpeaker();
    RenderSoundTo(now_);
}
