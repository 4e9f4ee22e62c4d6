// Fuzzes the model reader and the head scene's frame: any file a user puts in
// place of head.rwx must read and draw without touching memory outside the stores.
#include <cstdio>

#include "head/head.h"
#include "platform/frame.h"
#include "trig/trig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        BuildGeometryTables();
        AllocateFrameBuffer();
        return true;
    }();
    (void)ready;
    std::FILE* file = size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : nullptr;
    ReadModel(file);
    if (file != nullptr) std::fclose(file);
    ComputeFaceNormals();
    HeadAngles angles = StartAngles;
    for (int frame = 0; frame < 4; ++frame) {
        // Far apart angles, so the few frames see the model from different sides.
        for (int step = 0; step < 37; ++step) AdvanceAngles(angles);
        DrawHeadFrame(angles);
    }
    return 0;
}
