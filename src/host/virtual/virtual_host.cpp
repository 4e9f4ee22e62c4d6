// The virtual host: the shared virtual-time event order, run flat out.
#include "host/virtual/virtual_host.h"

#include <stdexcept>

#include "timing/time_of_day.h"

VirtualHost::VirtualHost() = default;

void VirtualHost::BeginPass(ReplayStop stop) {
    BackToStart();
    console_.clear();
    ReplayUntil(std::move(stop));
}

void VirtualHost::RetraceEnded(std::int64_t n) {
    // Asked before the observer's turn, so the retrace that ends a replay is itself observed.
    ReplayEndsAt(n);
    if (observer_ && !Replaying()) observer_(RetraceEvent{n, TimeUnits(), Seconds()});
    // Thrown only after the observer has had retrace n; the break and the limit hold during a
    // replay too.
    if (n == breakRetrace_) throw BreakRequest{breakCode_};
    // With a limit of 1000, retrace 1000 still passes and 1001 throws.
    if (n > retraceLimit_) throw std::runtime_error("virtual host: retrace limit passed");
}

void VirtualHost::WaitRetraceEnd() { AdvanceToNextRetrace(); }

void VirtualHost::LetTimePass() { AdvanceToNextTick(); }

TimeOfDay VirtualHost::Now() { return TimeOfDayAfter(startOfDay_, TimeUnits()); }

void VirtualHost::ConsoleOut(std::string_view text) { console_.append(text); }
