// Where a replay ends: the hosts reach a moment of the run by replaying it in
// virtual time from the program's start (host/replaying_host.h).
#pragma once

#include <cstdint>
#include <functional>

// Asked at the end of every replayed retrace, with the screen as the demo
// left it: true when the pass has reached the moment it was started for.
using ReplayStop = std::function<bool(std::int64_t retrace)>;
