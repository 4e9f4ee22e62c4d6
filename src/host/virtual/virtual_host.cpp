// Virtual time: ticks and retraces at their exact times, in time order.
#include "host/virtual/virtual_host.h"

#include <stdexcept>

VirtualHost::VirtualHost() = default;

void VirtualHost::RenderAudioTo(std::int64_t t) {
    if (!audioOn_) return;
    const std::int64_t end = SampleAt(t);
    if (end <= static_cast<std::int64_t>(pcm_.size())) return;
    const std::size_t start = pcm_.size();
    pcm_.resize(static_cast<std::size_t>(end));
    synth_.Render(pcm_.data() + start, static_cast<int>(end - static_cast<std::int64_t>(start)));
}

void VirtualHost::SyncSpeaker() {
    const SpeakerState s = Speaker();
    if (s.sounding != lastSpeaker_.sounding || (s.sounding && s.divisor != lastSpeaker_.divisor)) {
        // Samples before now keep the old state.
        RenderAudioTo(now_);
        synth_.SetState(s);
        lastSpeaker_ = s;
    }
}

void VirtualHost::DeliverTick() {
    ++ticks_;
    now_ = TickTime(ticks_);
    RenderAudioTo(now_);
    TimerInterrupt();
    SyncSpeaker();
}

void VirtualHost::DeliverRetrace() {
    ++retraces_;
    now_ = RetraceTime(retraces_);
    if (observer_) observer_(RetraceEvent{retraces_, now_, UnitsToSeconds(now_)});
    if (retraces_ == breakRetrace_) throw BreakRequest{breakCode_};
    if (retraces_ > retraceLimit_) throw std::runtime_error("virtual host: retrace limit passed");
}

void VirtualHost::AdvanceTo(std::int64_t t) {
    SyncSpeaker();
    for (;;) {
        const std::int64_t nextTick = TickTime(ticks_ + 1);
        const std::int64_t nextRetrace = RetraceTime(retraces_ + 1);
        const std::int64_t next = nextTick <= nextRetrace ? nextTick : nextRetrace;
        if (next > t) break;
        if (nextTick <= nextRetrace)
            DeliverTick();
        else
            DeliverRetrace();
    }
}

void VirtualHost::WaitRetraceEnd() { AdvanceTo(RetraceTime(retraces_ + 1)); }

void VirtualHost::Pause() { AdvanceTo(TickTime(ticks_ + 1)); }

TimeOfDay VirtualHost::Now() {
    const std::int64_t startCs = ((startOfDay_.hour * 60 + startOfDay_.minute) * 60 + startOfDay_.second) * 100 +
                                 startOfDay_.hundredths;
    const std::int64_t cs = (startCs + now_ * 100 / TimeUnitsPerSecond) % (24 * 60 * 60 * 100);
    return TimeOfDay{static_cast<std::uint8_t>(cs / 360000), static_cast<std::uint8_t>(cs / 6000 % 60),
                     static_cast<std::uint8_t>(cs / 100 % 60), static_cast<std::uint8_t>(cs % 100)};
}

void VirtualHost::ConsoleOut(std::string_view text) { console_.append(text); }

void VirtualHost::Finish() {
    SyncSpeaker();
    RenderAudioTo(now_);
}
