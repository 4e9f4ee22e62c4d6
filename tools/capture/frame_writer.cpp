// Frames are snapshotted on the main flow and encoded by a few workers.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "capture.h"

namespace {

// Longer runs of one picture (the closing screen holds for 210 retraces)
// are split, so that a job's raw states stay a bounded amount of memory.
constexpr std::size_t MaxRepeats = 31;

}  // namespace

FrameWriter::FrameWriter(std::filesystem::path dir, bool raw, int scale)
    : dir_(std::move(dir)), raw_(raw), scale_(scale) {
    // One worker per core: the demo itself needs little of one.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 32u);
    limit_ = 2 * threads;
    for (unsigned k = 0; k < threads; ++k) workers_.emplace_back([this] { Work(); });
}

FrameWriter::~FrameWriter() { Stop(false); }

void FrameWriter::Stop(bool drain) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        if (!drain) queue_.clear();  // the run failed: what is left is not wanted
    }
    ready_.notify_all();
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
}

void FrameWriter::Write(Job& job, std::vector<std::uint8_t>& png) {
    const auto put = [&](const FrameSnapshot& frame) {
        WriteWholeFile(dir_ / FrameFileName(frame.retrace, "png"),
                       std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
        if (raw_) WriteFrameRaw(dir_ / FrameFileName(frame.retrace, "raw"), frame);
    };
    FrameSnapshot enlarged;
    const auto encode = [&](const FrameSnapshot& frame) {
        if (scale_ == 0) return EncodeFramePng(frame, png);
        EnlargeFrame(frame, 320 * scale_, 240 * scale_, enlarged);
        EncodeFramePng(enlarged, png);
    };
    encode(job.first);
    put(job.first);
    const Palette* shown = &job.first.dac;
    for (std::size_t k = 0; k < job.repeatCount; ++k) {
        const FrameSnapshot& repeat = job.repeats[k];
        if (job.first.palettised && repeat.dac != *shown) {
            // An enlarged picture has no palette: new colours are new pixels.
            if (scale_ > 0 || !RepaintPng(png, repeat.dac)) {
                FrameSnapshot whole = job.first;
                whole.retrace = repeat.retrace;
                whole.dac = repeat.dac;
                encode(whole);
            }
            shown = &repeat.dac;
        }
        put(repeat);
    }
}

void FrameWriter::Work() {
    std::vector<std::uint8_t> png;
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        room_.notify_one();
        try {
            Write(*job, png);
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (error_.empty()) error_ = e.what();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        spare_.push_back(std::move(job));
    }
}

std::unique_ptr<FrameWriter::Job> FrameWriter::TakeSpare() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (spare_.empty()) return std::make_unique<Job>();
    std::unique_ptr<Job> job = std::move(spare_.back());
    spare_.pop_back();
    return job;
}

void FrameWriter::Submit() {
    if (!open_) return;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return queue_.size() < limit_; });
        queue_.push_back(std::move(open_));
    }
    ready_.notify_one();
}

void FrameWriter::Add(std::int64_t retrace) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_.empty()) throw std::runtime_error(error_);
    }
    // The machine belongs to this flow: no lock needed. Is the picture the
    // open job's? In mode 0x13 the screen memory says; a text picture is
    // redrawn where its cells changed, and says whether any did.
    bool same = false;
    if (Video.mode == VideoGraphics) {
        same = open_ && open_->first.palettised &&
               std::memcmp(open_->first.pixels.data(), GraphicsScreen, ScreenBytes) == 0;
    } else {
        RenderDisplay(retrace, text_);
        same = open_ && !open_->first.palettised && text_.changes.empty();
    }
    if (same && open_->repeatCount < MaxRepeats) {
        if (open_->repeats.size() == open_->repeatCount) open_->repeats.emplace_back();
        TakeMachineState(retrace, raw_, open_->repeats[open_->repeatCount++]);
        return;
    }
    Submit();
    open_ = TakeSpare();
    open_->repeatCount = 0;
    TakeSnapshot(retrace, raw_, text_, open_->first);
}

void FrameWriter::Finish() {
    Submit();
    Stop(true);
    if (!error_.empty()) throw std::runtime_error(error_);
}
