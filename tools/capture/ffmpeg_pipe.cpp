// The video goes through an ffmpeg child: the pictures on its standard input,
// the WAV beside it. Started from an argument vector, so no file name is ever
// seen by a shell.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/prctl.h>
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
                                         const std::filesystem::path& video, int width, int height,
                                         std::string_view output) {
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
    args.push_back(output.empty() ? "file:" + video.string() : std::string(output));
    return args;
}

std::string FfmpegFailure(int status, std::string_view errors) {
    // The last line ffmpeg printed names the cause (a full disk, a bad codec).
    std::string_view last;
    while (!errors.empty()) {
        const std::size_t end = errors.find_last_not_of("\r\n ");
        if (end == std::string_view::npos) break;
        errors = errors.substr(0, end + 1);
        const std::size_t start = errors.find_last_of("\r\n");
        last = start == std::string_view::npos ? errors : errors.substr(start + 1);
        break;
    }
    std::string message;
    if (WIFSIGNALED(status)) {
        message = "ffmpeg was killed by signal " + std::to_string(WTERMSIG(status));
        if (const char* name = sigdescr_np(WTERMSIG(status))) message += std::string(" (") + name + ")";
    } else if (WIFEXITED(status)) {
        message = "ffmpeg exited with status " + std::to_string(WEXITSTATUS(status));
    } else {
        message = "ffmpeg ended with wait status " + std::to_string(status);
    }
    if (!last.empty()) message += std::string(": ") + std::string(last);
    return message;
}

FfmpegPipe::FfmpegPipe(const std::vector<std::string>& arguments, const std::vector<int>& files) {
    int fds[2], report[2];
    if (pipe2(fds, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    // ffmpeg's messages go to a file in memory: read after it ends, and
    // never a pipe that could fill and stall it.
    errors_ = memfd_create("ffmpeg-messages", MFD_CLOEXEC);
    if (errors_ < 0) throw std::runtime_error(std::string("cannot keep ffmpeg's messages: ") + std::strerror(errno));
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to the exec. ffmpeg dies with
        // us, whatever ends us (SIGKILL included).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        signal(SIGPIPE, SIG_DFL);
        dup2(fds[0], STDIN_FILENO);  // dup2 drops close-on-exec
        dup2(errors_, STDERR_FILENO);
        // Out of the way first, so that no file lands on another before it is moved.
        int moved[8];
        const std::size_t count = std::min<std::size_t>(files.size(), 8);
        for (std::size_t k = 0; k < count; ++k) moved[k] = fcntl(files[k], F_DUPFD_CLOEXEC, 64);
        for (std::size_t k = 0; k < count; ++k) dup2(moved[k], static_cast<int>(3 + k));
        execve(argv[0], argv.data(), environ);
        const int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    const int forkError = errno;
    close(fds[0]);
    close(report[1]);
    if (pid < 0) {
        close(fds[1]);
        close(report[0]);
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(forkError));
    }
    pid_ = pid;
    fd_ = fds[1];
    KillOnStopSignal(pid_);
    int execError = 0;
    ssize_t got;
    while ((got = read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {}
    close(report[0]);
    if (got == sizeof execError) {
        Reap();
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(execError));
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previousPipeAction);
    pipeIgnored_ = true;
}

FfmpegPipe::~FfmpegPipe() {
    // Only reached with ffmpeg running when the capture failed: stop it
    // rather than let it finish a video that looks whole.
    if (pid_ > 0) {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        kill(pid_, SIGKILL);
        Reap();
    }
    if (errors_ >= 0) close(errors_);
    if (pipeIgnored_) sigaction(SIGPIPE, &previousPipeAction, nullptr);
}

int FfmpegPipe::Reap() {
    // The handler forgets the child before it is reaped: its pid may be reused after.
    KillOnStopSignal(0);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) break;
        if (CaughtStopSignal() != 0) kill(pid_, SIGKILL);
    }
    pid_ = -1;
    return status;
}

std::string FfmpegPipe::Messages() const {
    std::string text;
    const off_t size = lseek(errors_, 0, SEEK_END);
    if (size <= 0) return text;
    // The end is what names the cause.
    const off_t from = size > 4096 ? size - 4096 : 0;
    text.resize(static_cast<std::size_t>(size - from));
    const ssize_t n = pread(errors_, text.data(), text.size(), from);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

void FfmpegPipe::Fail() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    const int status = Reap();
    ThrowIfInterrupted();
    throw std::runtime_error(FfmpegFailure(status, Messages()));
}

void FfmpegPipe::Write(const std::uint8_t* data, std::size_t bytes) {
    while (bytes > 0) {
        ThrowIfInterrupted();
        const ssize_t n = write(fd_, data, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (errno == EPIPE) Fail();  // ffmpeg ended: its status and last line say why
            throw std::runtime_error(std::string("cannot feed ffmpeg: ") + std::strerror(errno));
        }
        data += n;
        bytes -= static_cast<std::size_t>(n);
    }
}

void FfmpegPipe::Finish() {
    close(fd_);
    fd_ = -1;
    const int status = Reap();
    ThrowIfInterrupted();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(FfmpegFailure(status, Messages()));
    const std::string messages = Messages();
    if (!messages.empty()) std::fputs(messages.c_str(), stderr);  // warnings of a run that still succeeded
}
