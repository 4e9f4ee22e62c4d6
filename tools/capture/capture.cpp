// The run: the unchanged demo on the virtual host, every retrace into the
// timeline and, where asked, into files. A video needs the whole run's sound
// before its first frame, so it is a second, identical run fed to ffmpeg.
#include "capture.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <sys/mman.h>

#include "demo/demo.h"
#include "player/model_path.h"
#include "player/run.h"
#include "timing/time_of_day.h"

namespace {

int RunDemoOn(VirtualHost& host) {
    ActiveHostScope scope(host);
    // The monitor goes on showing the closing text at the prompt.
    const int code = RunDemoToExit([&] {
        for (int k = 0; k < RetracesAfterExit; ++k) host.WaitRetraceEnd();
    });
    host.Finish();
    return code;
}

std::int64_t CountRetraces(TimeOfDay timeOfDay) {
    ResetProgramState();
    VirtualHost host;
    host.SetTimeOfDay(timeOfDay);
    RunDemoOn(host);
    return host.Retraces();
}

// The sound for ffmpeg when the user did not ask for audio.wav: a file in
// memory, with no name that a killed run could leave behind.
class MemoryWav {
public:
    explicit MemoryWav(const std::vector<float>& pcm) {
        fd_ = memfd_create("tmt-capture-sound.wav", MFD_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error(std::string("cannot keep the sound for ffmpeg: ") + std::strerror(errno));
        std::vector<std::uint8_t> bytes;
        EncodeWav(pcm, bytes);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                throw std::runtime_error(std::string("cannot keep the sound for ffmpeg: ") +
                                         std::strerror(n < 0 ? errno : EIO));
            done += static_cast<std::size_t>(n);
        }
    }
    ~MemoryWav() { close(fd_); }
    MemoryWav(const MemoryWav&) = delete;
    MemoryWav& operator=(const MemoryWav&) = delete;
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

// Stands for a progress bar that could not be drawn: the run's files are
// fine, but a broken standard error is not passed over in silence.
void CheckBar(const ProgressBar& bar) {
    if (bar.Error() != 0)
        throw std::runtime_error(std::string("cannot write the progress bar to standard error: ") +
                                 std::strerror(bar.Error()));
}

// Video frame k starts at k retrace periods, when the monitor begins to show
// the machine as of retrace k; frame 0 is the machine before the demo ran.
// ffmpeg writes to a file of ours beside the video, through its descriptor,
// so that it can neither follow a link nor touch a video already there; the
// file takes the video's name only once ffmpeg has succeeded.
// The sound is the WAV at wav, or the file in memory at descriptor wavFd.
void EncodeVideo(const CaptureOptions& options, TimeOfDay timeOfDay, const std::filesystem::path& wav, int wavFd,
                 std::int64_t retraces, bool interactive) {
    AtomicFile video(options.video);
    {
        std::vector<int> files = {video.Descriptor()};
        if (wavFd >= 0) files.push_back(wavFd);
        FfmpegPipe ffmpeg(FfmpegArguments(options.ffmpeg, wavFd >= 0 ? "/dev/fd/4" : wav, options.video,
                                          options.videoWidth, options.videoHeight, "file:/dev/fd/3"),
                          files);
        ResetProgramState();
        VirtualHost host;
        host.SetTimeOfDay(timeOfDay);
        ProgressBar bar(interactive, "video", retraces + 1);

        VideoPicture picture;
        std::vector<std::uint8_t> bytes;
        VideoStreamHeader(retraces + 1, bytes);
        ffmpeg.Write(bytes.data(), bytes.size());
        const auto present = [&](std::int64_t retrace) {
            // The last retrace is sent even as a repeat: the video lasts the whole run.
            if (picture.Take(retrace, retrace == retraces, bytes)) ffmpeg.Write(bytes.data(), bytes.size());
            bar.Update(retrace + 1);
        };
        present(0);
        host.SetFrameObserver([&](const RetraceEvent& event) {
            ThrowIfInterrupted();
            if (event.retrace > retraces) throw std::runtime_error("the video run went past the end of the first run");
            present(event.retrace);
        });
        RunDemoOn(host);
        if (host.Retraces() != retraces) throw std::runtime_error("the video run ended before the first run did");
        ffmpeg.Finish();
        bar.Done();
        CheckBar(bar);
    }
    ThrowIfInterrupted();
    video.Commit();
}

// What an interrupted run leaves, in one line.
std::string InterruptedLine(const CaptureOptions& options, const std::vector<std::string>& complete, bool someFrames) {
    std::string line = "interrupted";
    bool first = true;
    const auto add = [&line, &first](const std::string& part) {
        line += first ? ": " : "; ";
        line += part;
        first = false;
    };
    if (!complete.empty()) {
        std::string names;
        for (const std::string& name : complete) names += (names.empty() ? "" : ", ") + name;
        add("complete: " + names);
    }
    if (someFrames) add("some of the frames written to " + options.outDir.string());
    if (!options.video.empty())
        add("nothing written to " + options.video.string());
    else if (complete.empty() && !someFrames)
        add("nothing written");
    return line;
}

}  // namespace

int RunCapture(const CaptureOptions& options, std::ostream& err) {
    std::vector<std::string> complete;  // the outputs written whole so far
    bool framesStarted = false, framesDone = false;
    try {
        std::filesystem::create_directories(options.outDir);
        const TimeOfDay timeOfDay = options.timeOfDay ? *options.timeOfDay : LocalTimeOfDay();
        const bool interactive = !options.quiet && isatty(STDERR_FILENO);
        const bool video = !options.video.empty();

        const std::optional<FrameRange> frames = options.frames;
        // A range may reach past the end; a quick run first gives the bar its true length.
        std::int64_t barTotal = frames ? frames->last : 0;
        if (interactive && frames) barTotal = std::min(barTotal, CountRetraces(timeOfDay));
        ThrowIfInterrupted();

        ResetProgramState();
        VirtualHost host;
        host.SetTimeOfDay(timeOfDay);
        host.EnableAudio(options.wav || video);
        TimelineWriter timeline(options.outDir / "timeline.tsv");
        ProgressBar bar(interactive && frames, "frames", barTotal);
        std::optional<FrameWriter> writer;
        if (frames) writer.emplace(options.outDir, options.raw, options.scale);
        ModelReport model("tmt-capture");
        host.SetFrameObserver([&](const RetraceEvent& event) {
            ThrowIfInterrupted();
            model.AtRetrace();
            timeline.Add(event);
            if (!frames) return;
            if (event.retrace >= frames->first && event.retrace <= frames->last &&
                (event.retrace - frames->first) % options.every == 0) {
                framesStarted = true;
                writer->Add(event.retrace);
            }
            bar.Update(event.retrace);
        });
        const int code = RunDemoOn(host);
        if (writer) writer->Finish();
        framesDone = framesStarted;
        if (framesDone) complete.push_back((options.outDir / "frame-*").string());
        bar.Done();
        CheckBar(bar);
        ThrowIfInterrupted();
        timeline.Close();
        complete.push_back((options.outDir / "timeline.tsv").string());
        WriteWholeFile(options.outDir / "console.txt", host.Console());
        complete.push_back((options.outDir / "console.txt").string());
        if (frames && frames->first > host.Retraces())
            err << "tmt-capture: note: no frames written: the run ended at retrace " << host.Retraces() << "\n";

        const std::filesystem::path wav = options.outDir / "audio.wav";
        if (options.wav) {
            WriteWav(wav, host.Pcm());
            complete.push_back(wav.string());
        }
        ThrowIfInterrupted();
        if (video) {
            if (options.wav) {
                EncodeVideo(options, timeOfDay, wav, -1, host.Retraces(), interactive);
            } else {
                const MemoryWav sound(host.Pcm());
                EncodeVideo(options, timeOfDay, {}, sound.Descriptor(), host.Retraces(), interactive);
            }
        }
        return code;
    } catch (const Interrupted& stop) {
        err << "tmt-capture: " << InterruptedLine(options, complete, framesStarted && !framesDone) << "\n";
        return 128 + stop.signal;
    } catch (const std::exception& e) {
        err << "tmt-capture: " << e.what() << "\n";
        return 1;
    }
}
