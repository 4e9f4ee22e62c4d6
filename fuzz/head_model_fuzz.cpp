// Fuzzes the model reader and the head scene's frame: any file a user puts in
// place of head.rwx must read and draw without touching memory outside the
// stores, and every fast path of the frame must draw what the definition draws.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "head/fast.h"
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
    static std::uint8_t definition[ScreenBytes];
    std::FILE* file = size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : nullptr;
    ReadModel(file);
    if (file != nullptr) std::fclose(file);
    ComputeFaceNormals();
    const HeadFramePath chosen = headFramePath;
    HeadAngles angles = StartAngles;
    for (int frame = 0; frame < 4; ++frame) {
        // Far apart angles, so the few frames see the model from different sides.
        for (int step = 0; step < 37; ++step) AdvanceAngles(angles);
        DrawHeadFrame(angles);
        std::copy(FrameBuffer, FrameBuffer + ScreenBytes, definition);
        for (const HeadFramePath path : {HeadFramePath::Vector, HeadFramePath::WideVector}) {
            if (!HeadFramePathRuns(path)) continue;
            headFramePath = path;
            DrawHeadFrameFast(angles);
            if (std::memcmp(definition, FrameBuffer, ScreenBytes) != 0) __builtin_trap();  // a fast path drew otherwise
        }
    }
    headFramePath = chosen;
    return 0;
}
