// audio.wav: the speaker's samples as a canonical 44-byte-header WAV.
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "capture.h"

namespace {

// Builds the whole sound in memory, then writes it with a single call. The helpers append each
// number low byte first, as RIFF requires, whatever the machine's own byte order. EncodeWav checks
// the length before touching its output, so a refused sound leaves the caller's vector unchanged
// and WriteWav never reaches the disk.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(tag[k]));
}

}  // namespace

void WriteWav(const std::filesystem::path& path, const std::vector<float>& pcm) {
    std::vector<std::uint8_t> bytes;
    EncodeWav(pcm, bytes);
    WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void EncodeWav(const std::vector<float>& pcm, std::vector<std::uint8_t>& bytes) {
    constexpr std::uint32_t channels = 1, bytesPerSample = 2;
    // RIFF sizes are 32-bit: hours of sound, far beyond any run of the demo.
    if (pcm.size() > (0xFFFFFFFFu - 36) / bytesPerSample) throw std::runtime_error("sound too long for a WAV file");
    // The check above keeps both this cast and the 36 + dataBytes below within 32 bits.
    const auto dataBytes = static_cast<std::uint32_t>(pcm.size() * bytesPerSample);
    bytes.clear();
    bytes.reserve(44 + dataBytes);
    PutTag(bytes, "RIFF");
    // Counts what follows this field: three samples give 6 data bytes, so 42 in a 50-byte file.
    Put32(bytes, 36 + dataBytes);
    PutTag(bytes, "WAVE");
    PutTag(bytes, "fmt ");
    Put32(bytes, 16);
    Put16(bytes, 1);  // integer PCM
    Put16(bytes, channels);
    Put32(bytes, AudioSampleRateHz);
    Put32(bytes, AudioSampleRateHz * channels * bytesPerSample);
    Put16(bytes, channels * bytesPerSample);
    Put16(bytes, 8 * bytesPerSample);
    PutTag(bytes, "data");
    Put32(bytes, dataBytes);
    // The cast keeps the two's complement bits: -2 becomes 0xFFFE, stored as FE FF.
    for (float sample : pcm) Put16(bytes, static_cast<std::uint16_t>(ToPcm16(sample)));
}
