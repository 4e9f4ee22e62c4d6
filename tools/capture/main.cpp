// tmt-capture: the demo rendered headless to frames, sound and video.
#include <iostream>

#include "capture.h"

int main(int argc, char** argv) {
    CaptureOptions options;
    if (const auto code = ParseCommandLine(argc, argv, options, std::cout, std::cerr)) return *code;
    return RunCapture(options, std::cerr);
}
