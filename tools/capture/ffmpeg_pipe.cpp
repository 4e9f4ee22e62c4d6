// The video goes through an ffmpeg child: raw RGB frames on its standard
// input, the WAV beside it. Spawned from an argument vector, so no file name
// is ever seen by a shell.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <sys/wait.h>

#include "capture.h"

extern char** environ;

namespace {

std::string LowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// While frames are piped, a dead ffmpeg must show up as EPIPE, not kill us.
struct sigaction previousPipeAction;

}  // namespace

bool IsVideoExtension(const std::filesystem::path& video) {
    const std::string ext = LowerExtension(video);
    return ext == ".mp4" || ext == ".webm";
}

std::vector<std::string> FfmpegArguments(const std::filesystem::path& ffmpeg, const std::filesystem::path& wav,
                                         const std::filesystem::path& video, int width, int height) {
    std::vector<std::string> args = {ffmpeg.string(), "-hide_banner", "-nostats", "-loglevel", "error", "-y",
                                     // Images with their times, not raw frames: the picture's size
                                     // changes with the mode, and repeats are left out.
                                     "-f", "ivf", "-i", "pipe:0",
                                     // "file:" keeps a name such as "-x.wav" or "http:..." a plain file.
                                     "-f", "wav", "-i", "file:" + wav.string(), "-map", "0:v:0", "-map", "1:a:0", "-vf",
                                     VideoScaleFilter(width, height), "-fps_mode", "vfr",
                                     // The scaler turns the palette into BT.601 YUV; the colours themselves are sRGB.
                                     "-colorspace", "smpte170m", "-color_primaries", "bt709", "-color_trc",
                                     "iec61966-2-1", "-color_range", "tv"};
    // Flat colours and sharp edges want no deblocking (it softens the
    // pixels' edges) and none of the adaptive or psychovisual tuning that
    // spends bits on texture this picture does not have: x264's fastest
    // preset leaves all three out, and with CABAC back on it gave the best
    // picture for its size of the presets tried. A fixed number of threads:
    // the encoders' bytes depend on it, and so would the video on the cores.
    const bool webm = LowerExtension(video) == ".webm";
    const std::vector<std::string> codecs =
        webm
            ? std::vector<std::string>{"-c:v",      "libvpx-vp9", "-crf",      "28",      "-b:v",    "0",
                                       "-deadline", "good",       "-cpu-used", "4",       "-row-mt", "1",
                                       "-threads",  "8",          "-pix_fmt",  "yuv420p", "-c:a",    "libopus",
                                       "-b:a",      "128k",       "-f",        "webm"}
            : std::vector<std::string>{"-c:v", "libx264",  "-preset",   "ultrafast",  "-x264-params", "cabac=1", "-crf",
                                       "18",   "-threads", "8",         "-pix_fmt",   "yuv420p",      "-c:a",    "aac",
                                       "-b:a", "160k",     "-movflags", "+faststart", "-f",           "mp4"};
    args.insert(args.end(), codecs.begin(), codecs.end());
    // No version strings or dates in the file: two runs give the same bytes.
    for (const char* flag : {"-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact"})
        args.push_back(flag);
    args.push_back("file:" + video.string());
    return args;
}

FfmpegPipe::FfmpegPipe(const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);  // dup2 drops close-on-exec
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (error != 0) {
        close(fds[1]);
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
    }
    pid_ = pid;
    fd_ = fds[1];
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previousPipeAction);
}

FfmpegPipe::~FfmpegPipe() {
    if (pid_ < 0) return;
    // Only reached when the capture failed: stop ffmpeg rather than let it
    // finish a video that looks whole.
    if (fd_ >= 0) close(fd_);
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    sigaction(SIGPIPE, &previousPipeAction, nullptr);
}

void FfmpegPipe::Write(const std::uint8_t* data, std::size_t bytes) {
    while (bytes > 0) {
        const ssize_t n = write(fd_, data, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw std::runtime_error(errno == EPIPE ? "ffmpeg stopped reading the frames"
                                                    : std::string("cannot feed ffmpeg: ") + std::strerror(errno));
        data += n;
        bytes -= static_cast<std::size_t>(n);
    }
}

void FfmpegPipe::Finish() {
    close(fd_);
    fd_ = -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
    sigaction(SIGPIPE, &previousPipeAction, nullptr);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("ffmpeg failed (" +
                                 (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                    : "signal " + std::to_string(WTERMSIG(status))) +
                                 ")");
}
