// Whether the X display SDL is about to connect to answers at all. Xlib
// waits for a server's reply without a time limit, so a socket that accepts
// and never replies would hang the program before it could say anything.
// SDL-free.
#pragma once

#include <cstdint>
#include <string>

// Connects to the display named (as DISPLAY names it) and sends the opening
// of an X connection. True when something answers within limitMs, or when
// there is nothing to ask (no such socket: SDL says so itself); false with
// the reason otherwise (a break signal ends the wait: false).
bool DisplayAnswers(const char* display, int limitMs, std::string& reason);

// What a Wayland compositor offers, as far as SDL needs to know before it
// connects: SDL's Wayland driver crashes on one without an input seat.
enum class WaylandSeat { NoCompositor, Seat, NoSeat, Silent };
// Asks the compositor at socket (a path, or a name under runtimeDir) for
// its globals, waiting at most limitMs.
WaylandSeat WaylandCompositorSeat(const char* socket, const char* runtimeDir, int limitMs);
