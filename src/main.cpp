// tmt-preview: the demo in a window, with its sound.
#include "host/sdl/sdl_host.h"

int main() { return RunDemoInWindow(); }
