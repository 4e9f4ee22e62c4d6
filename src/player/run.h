// The composition shared by the programs: the demo run once on a host, with
// the machine put back whatever way the run ends.
#pragma once

#include <functional>

#include "platform/host.h"

// Makes host the active one for its lifetime; the speaker is off and no
// handler is installed when it ends.
class ActiveHostScope {
public:
    explicit ActiveHostScope(Host& host);
    ~ActiveHostScope();
    ActiveHostScope(const ActiveHostScope&) = delete;
    ActiveHostScope& operator=(const ActiveHostScope&) = delete;
};

// RunDemo on the active host, then afterwards (what the monitor shows once the
// program has exited); a break request raised in either ends the run with its
// exit code. Returns the process exit code.
int RunDemoToExit(const std::function<void()>& afterwards = {});
