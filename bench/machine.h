// The emulated machine as every benchmark starts it: tables built, frame
// allocated, 320x200 mode set.
#pragma once

#include "demo/demo.h"
#include "platform/frame.h"
#include "platform/pc.h"
#include "trig/trig.h"

inline void SetUpMachine() {
    ResetProgramState();
    BuildGeometryTables();
    AllocateFrameBuffer();
    SetVideoMode(VideoGraphics);
}
