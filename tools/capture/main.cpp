// tmt-capture: the demo rendered headless to frames, sound and video.
#include <iostream>
#include <string>

#include "capture.h"
#include "head/head.h"
#include "player/model_path.h"

int main(int argc, char** argv) {
    CaptureOptions options;
    if (const auto code = ParseCommandLine(argc, argv, options, std::cout, std::cerr)) return *code;
    CatchStopSignals();
    UseHeadModel("tmt-capture");
    return RunCapture(options, std::cerr);
}
