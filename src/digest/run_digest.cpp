// Run fingerprints: a word-at-a-time mixing hash, the same on every target
// (bytes are gathered into little-endian words by hand, never by a cast).
#include "digest/run_digest.h"

#include <cstdio>
#include <cstring>

#include "platform/pc.h"
#include "speaker/speaker_synth.h"

namespace {

// Folds one word into the running hash. The result depends on word order, and for a given h two
// different words never give the same result: each step (odd multiplier, rotation, xor, addition)
// can be undone modulo 2^64.
std::uint64_t Mix(std::uint64_t h, std::uint64_t w) {
    w *= 0x87c37b91114253d5ULL;
    w = (w << 31) | (w >> 33);
    h ^= w * 0x4cf5ad432745937fULL;
    h = ((h << 27) | (h >> 37)) * 5 + 0x52dce729;
    return h;
}

}  // namespace

void RunDigest::Hash::Byte(std::uint8_t b) {
    // The first byte goes in the lowest bits: 01 then 02 makes 0x0201. Between calls pendingBytes
    // is 0 to 7, so the shift never passes 56.
    pending |= std::uint64_t(b) << (8 * pendingBytes);
    if (++pendingBytes == 8) {
        h = Mix(h, pending);
        pending = 0;
        pendingBytes = 0;
    }
}

// Completes a half-filled word first, then takes whole words, then leaves the rest pending. The
// hash therefore does not depend on how the data is split into calls: "ab" then "cd" equals
// "abcd".
void RunDigest::Hash::Bytes(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    for (; i < n && pendingBytes != 0; ++i) Byte(p[i]);
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w = 0;
        for (int k = 7; k >= 0; --k) w = (w << 8) | p[i + k];
        h = Mix(h, w);
    }
    for (; i < n; ++i) Byte(p[i]);
}

std::uint64_t RunDigest::Hash::Value() const {
    // At most seven bytes are pending, so the top byte is free for their count. Without it a
    // trailing zero byte would hash like no byte at all. The state is untouched, so more data may
    // follow.
    std::uint64_t v = Mix(h, pending ^ (std::uint64_t(pendingBytes) << 56));
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    return v;
}

void RunDigest::AddRetrace(std::int64_t n) {
    ++retraces_;
    Hash frame;
    const std::uint8_t head[5] = {Video.mode, Video.cursorStart, Video.cursorEnd, Video.cursorColumn, Video.cursorRow};
    frame.Bytes(head, sizeof head);
    frame.Bytes(Video.dac.data(), Video.dac.size());
    const std::uint8_t* memory = Video.mode == VideoGraphics ? GraphicsScreen : TextScreen;
    frame.Bytes(memory, static_cast<std::size_t>(ScreenMemoryBytes(Video.mode)));
    const std::uint64_t value = frame.Value();
    // Each frame has its own hash, chained here as one word, so frames_ never has pending bytes.
    frames_.h = Mix(frames_.h, value);

    if (captionDone_) return;
    // The first caption: the first screen with something lit on it, for as
    // long as neither the screen memory nor the lit box changes (the fades
    // dim it, but the box only changes once a colour has gone to black).
    int box[4] = {ScreenWidth, ScreenHeight, 0, 0};
    if (Video.mode == VideoGraphics) {
        for (int y = 0; y < ScreenHeight; ++y)
            for (int x = 0; x < ScreenWidth; ++x) {
                const std::uint8_t* rgb = &Video.dac[GraphicsScreen[y * ScreenWidth + x] * 3];
                if ((rgb[0] | rgb[1] | rgb[2]) == 0) continue;
                if (x < box[0]) box[0] = x;
                if (y < box[1]) box[1] = y;
                // Right and bottom are one past the pixel: a single lit pixel at (10, 20) gives
                // the box 10 20 11 21.
                if (x + 1 > box[2]) box[2] = x + 1;
                if (y + 1 > box[3]) box[3] = y + 1;
            }
    }
    Hash screen;
    screen.Bytes(GraphicsScreen, ScreenBytes);
    // box[2] stays 0 unless a lit pixel was found, since x + 1 is at least 1.
    const bool lit = Video.mode == VideoGraphics && box[2] > 0;
    if (captionOpen_) {
        // The first retrace that differs closes the caption for good; captionLast_ keeps the last
        // one that matched.
        if (lit && screen.Value() == captionScreen_ && std::memcmp(box, box_, sizeof box) == 0)
            captionLast_ = n;
        else
            captionDone_ = true;
        return;
    }
    if (!lit) return;
    captionOpen_ = true;
    captionFirst_ = captionLast_ = n;
    captionScreen_ = screen.Value();
    std::memcpy(box_, box, sizeof box);
}

void RunDigest::AddSamples(const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // Low byte first on every target: -2 becomes 0xfffe, hashed as fe, ff.
        const auto s = static_cast<std::uint16_t>(ToPcm16(samples[i]));
        sound_.Byte(static_cast<std::uint8_t>(s & 0xff));
        sound_.Byte(static_cast<std::uint8_t>(s >> 8));
    }
    samples_ += static_cast<std::int64_t>(count);
}

void RunDigest::AddConsole(std::string_view text) {
    console_.Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    consoleBytes_ += static_cast<std::int64_t>(text.size());
}

std::string RunDigest::Lines() const {
    char text[400];
    // Even with every number at its longest the text stays under 400 bytes. If no caption was
    // seen, its six numbers are 0.
    std::snprintf(text, sizeof text,
                  "retraces %lld %016llx\nsamples %lld %016llx\nconsole %lld %016llx\ncaption %lld %lld %d %d %d %d\n",
                  static_cast<long long>(retraces_), static_cast<unsigned long long>(frames_.Value()),
                  static_cast<long long>(samples_), static_cast<unsigned long long>(sound_.Value()),
                  static_cast<long long>(consoleBytes_), static_cast<unsigned long long>(console_.Value()),
                  static_cast<long long>(captionFirst_), static_cast<long long>(captionLast_), box_[0], box_[1],
                  box_[2], box_[3]);
    return text;
}
