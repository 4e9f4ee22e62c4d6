// Frames are snapshotted on the main flow and encoded by a few workers.
#include <algorithm>
#include <stdexcept>

#include "capture.h"

FrameWriter::FrameWriter(std::filesystem::path dir, bool raw, int scale)
    : dir_(std::move(dir)), raw_(raw), scale_(scale) {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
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

void FrameWriter::Work() {
    for (;;) {
        std::unique_ptr<FrameSnapshot> frame;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            frame = std::move(queue_.front());
            queue_.pop_front();
        }
        room_.notify_one();
        try {
            if (scale_ > 0) {
                FrameSnapshot enlarged;
                EnlargeFrame(*frame, 320 * scale_, 240 * scale_, enlarged);
                WriteFramePng(dir_ / FrameFileName(frame->retrace, "png"), enlarged);
            } else {
                WriteFramePng(dir_ / FrameFileName(frame->retrace, "png"), *frame);
            }
            if (raw_) WriteFrameRaw(dir_ / FrameFileName(frame->retrace, "raw"), *frame);
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (error_.empty()) error_ = e.what();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        spare_.push_back(std::move(frame));
    }
}

void FrameWriter::Add(std::int64_t retrace) {
    std::unique_ptr<FrameSnapshot> frame;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return queue_.size() < limit_; });
        if (!error_.empty()) throw std::runtime_error(error_);
        if (spare_.empty()) {
            frame = std::make_unique<FrameSnapshot>();
        } else {
            frame = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    TakeSnapshot(retrace, raw_, *frame);  // the machine belongs to this flow: no lock needed
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(frame));
    }
    ready_.notify_one();
}

void FrameWriter::Finish() {
    Stop(true);
    if (!error_.empty()) throw std::runtime_error(error_);
}
