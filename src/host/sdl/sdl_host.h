// The SDL2 host: a window and a sound device, in real time.
#pragma once

// Runs the demo in a window; returns the process exit code.
int RunDemoInWindow();
