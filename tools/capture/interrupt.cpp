// SIGINT, SIGTERM and SIGHUP end a capture cleanly. The handler only notes
// the signal and kills ffmpeg (which would otherwise finish a video that
// looks whole); the run sees the note at its next retrace or write and
// unwinds, and each writer on the way removes what it had not completed.
#include <signal.h>

#include <atomic>
#include <csignal>

#include "capture.h"

namespace {

volatile std::sig_atomic_t caught = 0;
std::atomic<pid_t> child{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read from a signal handler");

void OnStopSignal(int signal) {
    if (caught == 0) caught = signal;
    const pid_t pid = child.load();
    if (pid > 0) kill(pid, SIGKILL);
}

}  // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocked write or wait returns EINTR and sees the note
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int CaughtStopSignal() { return caught; }

void ThrowIfInterrupted() {
    if (caught != 0) throw Interrupted(caught);
}

void KillOnStopSignal(int pid) { child.store(pid); }
