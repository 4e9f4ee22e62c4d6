// timeline.tsv: one line per retrace, so a frame number can be found by scene,
// music row or time without writing any frame.
#include <algorithm>
#include <cstdio>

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

TimelineWriter::TimelineWriter(const std::filesystem::path& path) : file_(path) {
    buffer_ = "retrace\tseconds\tmode\tmusicRow\tscene\n";
}

TimelineWriter::~TimelineWriter() = default;

void TimelineWriter::Add(const RetraceEvent& event) {
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%lld\t%s\t%02x\t%u\t%s\n", static_cast<long long>(event.retrace),
                                FormatSeconds(event.timeUnits).c_str(), Video.mode, unsigned(musicRow.load()),
                                SceneName(static_cast<int>(currentScene)));
    buffer_.append(line, static_cast<std::size_t>(std::clamp(n, 0, int(sizeof line) - 1)));
    // A write now and then: a full disk stops the run early rather than at the end.
    if (buffer_.size() >= 64 * 1024) {
        file_.Write(buffer_);
        buffer_.clear();
    }
}

void TimelineWriter::Close() {
    file_.Write(buffer_);
    buffer_.clear();
    file_.Commit();
}
