// Placeholder until the window host lands.
#include "host/sdl/sdl_host.h"

#include <SDL.h>

int RunDemoInWindow() { return 0; }
