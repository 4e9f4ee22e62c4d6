// The run: the unchanged demo on the virtual host, every retrace into the
// timeline and, where asked, into files. A video needs the whole run's sound
// before its first frame, so it is a second, identical run fed to ffmpeg.
#include "capture.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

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

// The sound for ffmpeg when the user did not ask for audio.wav.
class TemporaryWav {
public:
    TemporaryWav() {
        std::string name = (std::filesystem::temp_directory_path() / "tmt-capture-XXXXXX.wav").string();
        const int fd = mkstemps(name.data(), 4);
        if (fd < 0)
            throw std::runtime_error("cannot make a temporary file in " +
                                     std::filesystem::temp_directory_path().string());
        close(fd);
        path_ = name;
    }
    ~TemporaryWav() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    TemporaryWav(const TemporaryWav&) = delete;
    TemporaryWav& operator=(const TemporaryWav&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Video frame k starts at k retrace periods, when the monitor begins to show
// the machine as of retrace k; frame 0 is the machine before the demo ran.
void EncodeVideo(const CaptureOptions& options, TimeOfDay timeOfDay, const std::filesystem::path& wav,
                 std::int64_t retraces, bool interactive) {
    FfmpegPipe ffmpeg(FfmpegArguments(options.ffmpeg, wav, options.video, options.videoWidth, options.videoHeight));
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
        if (event.retrace > retraces) throw std::runtime_error("the video run went past the end of the first run");
        present(event.retrace);
    });
    RunDemoOn(host);
    if (host.Retraces() != retraces) throw std::runtime_error("the video run ended before the first run did");
    ffmpeg.Finish();
    bar.Done();
}

}  // namespace

int RunCapture(const CaptureOptions& options, std::ostream& err) {
    try {
        std::filesystem::create_directories(options.outDir);
        const TimeOfDay timeOfDay = options.timeOfDay ? *options.timeOfDay : LocalTimeOfDay();
        const bool interactive = !options.quiet && isatty(STDERR_FILENO);
        const bool video = !options.video.empty();

        const std::optional<FrameRange> frames = options.frames;
        // A range may reach past the end; a quick run first gives the bar its true length.
        std::int64_t barTotal = frames ? frames->last : 0;
        if (interactive && frames) barTotal = std::min(barTotal, CountRetraces(timeOfDay));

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
            model.AtRetrace();
            timeline.Add(event);
            if (!frames) return;
            if (event.retrace >= frames->first && event.retrace <= frames->last &&
                (event.retrace - frames->first) % options.every == 0)
                writer->Add(event.retrace);
            bar.Update(event.retrace);
        });
        const int code = RunDemoOn(host);
        if (writer) writer->Finish();
        bar.Done();
        timeline.Close();
        WriteWholeFile(options.outDir / "console.txt", host.Console());
        if (frames && frames->first > host.Retraces())
            err << "tmt-capture: note: no frames written: the run ended at retrace " << host.Retraces() << "\n";

        const std::filesystem::path wav = options.outDir / "audio.wav";
        if (options.wav) WriteWav(wav, host.Pcm());
        if (video) {
            if (options.wav) {
                EncodeVideo(options, timeOfDay, wav, host.Retraces(), interactive);
            } else {
                TemporaryWav sound;
                WriteWav(sound.Path(), host.Pcm());
                EncodeVideo(options, timeOfDay, sound.Path(), host.Retraces(), interactive);
            }
        }
        return code;
    } catch (const std::exception& e) {
        err << "tmt-capture: " << e.what() << "\n";
        return 1;
    }
}
