// The progress bar: only on a terminal, so logs and pipes stay clean.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/ioctl.h>

#include "capture.h"

namespace {

// Standard error's terminal width; COLUMNS, then 80, where it cannot be asked.
int TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    const char* columns = std::getenv("COLUMNS");
    const int n = columns ? std::atoi(columns) : 0;
    return n > 0 ? n : 80;
}

}  // namespace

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
    // The whole line fits the terminal as it is now (it may have been resized):
    // the label, a space, the bracketed bar, a space and "100.0%".
    const int label = std::max<int>(6, static_cast<int>(label_.size()));
    const int width = std::clamp(TerminalColumns() - 1 - label - 3 - 7, 1, 60);
    char bar[61];
    for (int i = 0; i < width; ++i) bar[i] = i < permille * width / 1000 ? '#' : '.';
    bar[width] = '\0';
    std::fprintf(stderr, "\r%-6s [%s] %3d.%d%%", label_.c_str(), bar, permille / 10, permille % 10);
    Flush();
}

void ProgressBar::Flush() {
    if ((std::fflush(stderr) != 0 || std::ferror(stderr)) && error_ == 0) error_ = errno ? errno : EIO;
}

void ProgressBar::Done() {
    if (!enabled_) return;
    Update(total_);
    std::fputc('\n', stderr);
    Flush();
    enabled_ = false;
}
