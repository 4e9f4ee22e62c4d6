// tmt-capture: the unchanged demo on the virtual host, written out as what a
// viewer would have seen and heard. Options, the file writers, the video
// stream and the ffmpeg pipe live here, in a library, so the tests link them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "files/atomic_file.h"
#include "host/virtual/virtual_host.h"
#include "monitor/display.h"
#include "monitor/frame_snapshot.h"
#include "monitor/png/frame_png.h"
#include "monitor/screen_snapshot.h"
#include "platform/pc.h"
#include "player/command_line.h"  // ParseTimeOfDay and the other value parsers

struct FrameRange {
    std::int64_t first;  // retraces, 1 is the first after start
    std::int64_t last;   // inclusive
};

struct CaptureOptions {
    std::filesystem::path outDir = "capture";
    std::optional<FrameRange> frames;
    std::int64_t every = 1;
    int scale = 0;  // 0: frames as the machine's pixels; N: 320N x 240N, 4:3 with square pixels
    bool raw = false;
    bool wav = false;
    std::filesystem::path video;  // empty: no video
    int videoWidth = 1280;
    int videoHeight = 960;
    std::optional<TimeOfDay> timeOfDay;  // none: the real time at start
    bool quiet = false;
    std::filesystem::path ffmpeg;  // found on PATH when a video is asked for
};

// --- options ---------------------------------------------------------------
// Fills options from the command line. Returns an exit code when the program
// is to stop here: 0 after --help or --version (printed to out), 2 after a bad
// option (one line naming it, on err). PATH is searched for ffmpeg here, so
// that a video without ffmpeg fails before anything runs.
std::optional<int> ParseCommandLine(int argc, const char* const* argv, CaptureOptions& options, std::ostream& out,
                                    std::ostream& err);

std::optional<FrameRange> ParseFrameRange(std::string_view text);     // "A:B", 1 <= A <= B
bool ParseVideoSize(std::string_view text, int& width, int& height);  // "WxH", even, 2..8192
// The first executable called name in a PATH-style list, or empty.
std::filesystem::path FindOnPath(std::string_view name, std::string_view pathList);

// --- files ------------------------------------------------------------------
// Writers throw std::runtime_error naming the file when it cannot be written.
std::string FrameFileName(std::int64_t retrace, std::string_view extension);  // frame-00042.png
void WriteFrameRaw(const std::filesystem::path& path, const FrameSnapshot& frame);
// The frame as a monitor showed it, 4:3 in width x height square pixels,
// enlarged as the window does (whole factors nearest, then linearly to the
// size), for viewers that ignore a PNG's pixel aspect.
void EnlargeFrame(const FrameSnapshot& frame, int width, int height, FrameSnapshot& out);

// Writes frames on worker threads: deflate is most of a frame's cost, and
// each file depends only on its own snapshot, so the bytes are the same
// whatever the number of workers. Retraces in a row that show the same
// pixels go to one worker together and are encoded once: their files differ
// at most in the palette (a fade), which is patched into a copy.
class FrameWriter {
public:
    // scale as in CaptureOptions.
    FrameWriter(std::filesystem::path dir, bool raw, int scale = 0);
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;
    void Add(std::int64_t retrace);  // snapshots the machine now; throws an earlier write's error
    void Finish();                   // waits for every frame; throws the first error

private:
    // A snapshot and the retraces after it that show the same pixels.
    struct Job {
        FrameSnapshot first;
        std::vector<FrameSnapshot> repeats;  // retrace, DAC and raw state; no pixels
        std::size_t repeatCount = 0;         // the repeats in use (the rest are kept for reuse)
    };
    void Work();
    void Write(Job& job, std::vector<std::uint8_t>& png);
    void Submit();  // queues the open job
    std::unique_ptr<Job> TakeSpare();
    void Stop(bool drain);

    std::filesystem::path dir_;
    bool raw_;
    int scale_;
    std::size_t limit_;          // jobs waiting at most: bounds the memory
    std::unique_ptr<Job> open_;  // the job frames are being added to; the producer's alone
    DisplayImage text_;          // the text picture as of the last Add; the producer's alone
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::unique_ptr<Job>> queue_;
    std::vector<std::unique_ptr<Job>> spare_;  // written ones, for reuse
    bool closing_ = false;
    std::string error_;
    std::vector<std::thread> workers_;
};

// Mode byte, the 768 DAC bytes, then the screen memory of that mode.
void WriteFrameRaw(const std::filesystem::path& path);
// 48 kHz mono signed 16-bit PCM.
void WriteWav(const std::filesystem::path& path, const std::vector<float>& pcm);
void EncodeWav(const std::vector<float>& pcm, std::vector<std::uint8_t>& bytes);  // the bytes WriteWav writes

const char* SceneName(int scene);  // DemoScene as the timeline names it

// One line per retrace, written as the run goes (a header first), under a
// temporary name until Close.
class TimelineWriter {
public:
    explicit TimelineWriter(const std::filesystem::path& path);
    ~TimelineWriter();
    TimelineWriter(const TimelineWriter&) = delete;
    TimelineWriter& operator=(const TimelineWriter&) = delete;
    void Add(const RetraceEvent& event);  // reads Video, musicRow and currentScene now
    void Close();

private:
    AtomicFile file_;
    std::string buffer_;  // lines not yet written
};
// Seconds with six decimals, rounded from the exact time units.
std::string FormatSeconds(std::int64_t timeUnits);

// --- video ------------------------------------------------------------------
// The video's pictures go to ffmpeg as an IVF stream: this header (times in
// retraces, retraces long), then one frame per picture that Take gives.
void VideoStreamHeader(std::int64_t retraces, std::vector<std::uint8_t>& out);
// The machine's picture, one retrace after another, as ffmpeg gets it: a
// colour-mapped TGA with its retrace; mode 0x13 doubled to 640x400, the text
// modes 720x400.
class VideoPicture {
public:
    // Fills out and returns true unless the picture is the one given last
    // time (and always is false): a repeat is only the time going on.
    bool Take(std::int64_t retrace, bool always, std::vector<std::uint8_t>& out);

private:
    ScreenSnapshot shown_;  // mode 0x13: what the last picture sent showed
    DisplayImage text_;     // the text modes: the picture as last drawn
};
// The ffmpeg filter that enlarges those pictures to width x height at 4:3
// with sharp pixels, and converts them for the encoder.
std::string VideoScaleFilter(int width, int height);

// The ffmpeg argument vector (argv[0] included) that reads those pictures
// from standard input at the retrace rate and the WAV as sound, enlarges the
// pictures to width x height; the container and codecs follow the video
// file's extension (.mp4 or .webm). ffmpeg writes to output when given (an
// already open file, "file:/dev/fd/3"), else to the video's own name.
std::vector<std::string> FfmpegArguments(const std::filesystem::path& ffmpeg, const std::filesystem::path& wav,
                                         const std::filesystem::path& video, int width, int height,
                                         std::string_view output = {});
bool IsVideoExtension(const std::filesystem::path& video);

// One line for an ffmpeg that failed: its exit status or signal (from
// waitpid) and the last line it printed.
std::string FfmpegFailure(int status, std::string_view messages);

// An ffmpeg child fed through a pipe on its standard input. Started with an
// argument vector, never through a shell: the file name is the user's. Its
// messages are kept for FfmpegFailure; it is killed when tmt-capture dies,
// however it dies.
class FfmpegPipe {
public:
    // files[k] is given to ffmpeg as its descriptor 3 + k (at most 8).
    explicit FfmpegPipe(const std::vector<std::string>& arguments, const std::vector<int>& files = {});
    ~FfmpegPipe();
    FfmpegPipe(const FfmpegPipe&) = delete;
    FfmpegPipe& operator=(const FfmpegPipe&) = delete;
    // Both throw FfmpegFailure's line once ffmpeg has ended badly, Interrupted after a stop signal.
    void Write(const std::uint8_t* data, std::size_t bytes);
    void Finish();  // closes the pipe and waits; throws unless ffmpeg exited 0

private:
    int Reap();  // waits for ffmpeg; its wait status
    [[noreturn]] void Fail();
    std::string Messages() const;

    int fd_ = -1;
    int pid_ = -1;
    int errors_ = -1;  // ffmpeg's standard error
    bool pipeIgnored_ = false;
};

// --- stop signals -----------------------------------------------------------
// A stop signal seen by the run: it unwinds, removing what is not complete.
struct Interrupted : std::exception {
    explicit Interrupted(int s) : signal(s) {}
    const char* what() const noexcept override { return "interrupted"; }
    int signal;
};
// Catches SIGINT, SIGTERM and SIGHUP for the rest of the process (tmt-capture's main only).
void CatchStopSignals();
int CaughtStopSignal();  // 0 while none came
void ThrowIfInterrupted();
// The child the handler kills at once (0: none).
void KillOnStopSignal(int pid);

// --- progress ---------------------------------------------------------------
// A one-line bar on standard error, redrawn only when it changes.
class ProgressBar {
public:
    ProgressBar(bool enabled, std::string label, std::int64_t total);
    ~ProgressBar();
    void Update(std::int64_t done);
    void Done();
    int Error() const { return error_; }  // errno of a failed write to standard error, else 0

private:
    void Flush();
    int error_ = 0;
    bool enabled_;
    std::string label_;
    std::int64_t total_;
    int shown_ = -1;  // per mille drawn last
};

// --- the run ----------------------------------------------------------------
// The closing text is printed after the last retrace the demo waits for, but
// the monitor goes on showing it at the prompt: three seconds of it end every
// capture, so the end scene has frames of its own.
constexpr int RetracesAfterExit = 210;

// Runs the demo and writes every file the options ask for. Returns the demo's
// exit code, or 1 after a failure (a message on err).
int RunCapture(const CaptureOptions& options, std::ostream& err);
