// Fingerprints of a run: what a host showed at every retrace, the samples it
// sounded and the text it printed, folded into a few lines that two hosts
// (native and WebAssembly, virtual and browser) can compare.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class RunDigest {
public:
    // The machine's screen state at retrace n: mode, DAC, cursor and the
    // screen memory that mode shows. Retraces come in order from 1.
    void AddRetrace(std::int64_t n);
    void AddSamples(const float* samples, std::size_t count);  // as 16-bit PCM, as a WAV holds them
    void AddConsole(std::string_view text);

    // "retraces N HASH", "samples N HASH", "console N HASH", then the first
    // intro caption: "caption FIRST LAST X0 Y0 X1 Y1", the retraces over
    // which its lit pixels fill that box of the 320x200 screen (X1, Y1 one past).
    std::string Lines() const;

private:
    struct Hash {
        std::uint64_t h = 0x9e3779b97f4a7c15ULL;
        std::uint64_t pending = 0;
        int pendingBytes = 0;
        void Byte(std::uint8_t b);
        void Bytes(const std::uint8_t* p, std::size_t n);
        std::uint64_t Value() const;
    };

    Hash frames_, sound_, console_;
    std::int64_t retraces_ = 0, samples_ = 0, consoleBytes_ = 0;
    std::uint64_t captionScreen_ = 0;
    bool captionOpen_ = false, captionDone_ = false;
    std::int64_t captionFirst_ = 0, captionLast_ = 0;
    int box_[4] = {0, 0, 0, 0};
};
