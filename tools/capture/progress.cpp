// The progress bar: only on a terminal, so logs and pipes stay clean.
#include <algorithm>
#include <cstdio>

#include "capture.h"

ProgressBar::ProgressBar(bool enabled, std::string label, std::int64_t total)
    : enabled_(enabled && total > 0), label_(std::move(label)), total_(total) {}

ProgressBar::~ProgressBar() {
    if (enabled_ && shown_ >= 0 && shown_ < 1000) std::fputc('\n', stderr);  // leave a broken bar on its own line
}

void ProgressBar::Update(std::int64_t done) {
    if (!enabled_) return;
    const int permille = static_cast<int>(std::min<std::int64_t>(done, total_) * 1000 / total_);
    if (permille == shown_) return;
    shown_ = permille;
    constexpr int width = 40;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < permille * width / 1000 ? '#' : '.';
    bar[width] = '\0';
    std::fprintf(stderr, "\r%-6s [%s] %3d.%d%%", label_.c_str(), bar, permille / 10, permille % 10);
    std::fflush(stderr);
}

void ProgressBar::Done() {
    if (!enabled_) return;
    Update(total_);
    std::fputc('\n', stderr);
    enabled_ = false;
}
