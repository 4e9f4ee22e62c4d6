// The emulated machine as every benchmark starts it: tables built, frame
// allocated, 320x200 mode set.
#pragma once

#include "demo/demo.h"
#include "trig/trig.h"
#include "platform/frame.h"
#include "platform/pc.h"

inline void SetUpMachine() {
    ResetProgramState();
    BuildGeometryTables();
    AllocateFrameBuffer();
    SetVideoMode(VideoGraphics);
}
