// timeline.tsv: one line per retrace, so a frame number can be found by scene,
// music row or time without writing any frame.
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "capture.h"
#include "demo/demo.h"
#include "music/music.h"
#include "player/seek.h"

// The names --start takes in tmt-preview.
const char* SceneName(int scene) {
    return scene >= 0 && scene <= static_cast<int>(DemoScene::End) ? DemoSceneName(static_cast<DemoScene>(scene)).data()
                                                                   : "?";
}

std::string FormatSeconds(std::int64_t timeUnits) {
    // Integer rounding of the exact time: the same digits on every machine.
    const __int128 micros =
        (static_cast<__int128>(timeUnits) * 2'000'000 + TimeUnitsPerSecond) / (2 * TimeUnitsPerSecond);
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(micros / 1'000'000),
                  static_cast<long long>(micros % 1'000'000));
    return text;
}

TimelineWriter::TimelineWriter(const std::filesystem::path& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
    std::fputs("retrace\tseconds\tmode\tmusicRow\tscene\n", file_);
}

TimelineWriter::~TimelineWriter() {
    if (file_) std::fclose(file_);
}

void TimelineWriter::Add(const RetraceEvent& event) {
    std::fprintf(file_, "%lld\t%s\t%02x\t%u\t%s\n", static_cast<long long>(event.retrace),
                 FormatSeconds(event.timeUnits).c_str(), Video.mode, unsigned(musicRow.load()),
                 SceneName(static_cast<int>(currentScene)));
}

void TimelineWriter::Close() {
    const bool ok = std::ferror(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok || !closed)
        throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(errno ? errno : EIO));
}
