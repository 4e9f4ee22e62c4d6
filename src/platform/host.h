// The seam: the one place where the emulated PC meets a real machine.
// The platform calls the active host when time must pass; hosts call
// TimerInterrupt() and read the machine's state at each retrace.
#pragma once

#include <string_view>

#include "platform/pc.h"

class Host {
public:
    virtual ~Host() = default;
    // Returns when the next vertical retrace ends; the display shows the PC as of this call.
    virtual void WaitRetraceEnd() = 0;
    // A busy-wait's breath: lets a little time pass (the next tick, or about 1 ms).
    virtual void LetTimePass() = 0;
    // Wall-clock time of day, for reseeding.
    virtual TimeOfDay Now() = 0;
    // What the program prints to standard output.
    virtual void ConsoleOut(std::string_view text) = 0;
};

// Raised from inside WaitRetraceEnd or LetTimePass when the run must leave the
// demo's code; the program's composition catches each kind. A break asks the
// program to end (window closed, Esc, SIGINT, SIGTERM) with its exit code.
struct RunRequest {};
struct BreakRequest : RunRequest {
    constexpr BreakRequest(int code) : exitCode(code) {}
    int exitCode;
};

void SetHost(Host* host);
Host& ActiveHost();
