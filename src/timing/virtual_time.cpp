// Virtual time: ticks and retraces at their exact times, in time order.
#include "timing/virtual_time.h"

void VirtualTime::RenderSoundTo(std::int64_t t) {
    if (!soundOn_) return;
    const std::int64_t end = SampleAt(t);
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
