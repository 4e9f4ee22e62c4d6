// tmt-floor: what a window with tmt-preview's wake-ups costs when it does
// nothing else, the floor bench/run measures tmt-preview against. A 1280x960
// window; a wait for each 70.086 Hz retrace, timed from the start, with the
// window's events polled after it; a 48 kHz sound device whose callback fills
// each 480-frame buffer with silence. Nothing is drawn.
// Usage: tmt-floor [RETRACES]   (default 4076, the demo's own length)
#include <SDL.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Retrace k at k x 800 x 449 / 25.175 MHz, from k: nothing drifts.
std::int64_t RetraceNs(std::int64_t k) { return k * 359'200'000'000'000 / 25'175'000; }

void SleepUntil(std::int64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
}

void Silence(void*, Uint8* stream, int bytes) { std::memset(stream, 0, static_cast<std::size_t>(bytes)); }

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t retraces = argc > 1 ? std::atoll(argv[1]) : 4076;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "tmt-floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("tmt-floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 960,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        std::fprintf(stderr, "tmt-floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_AudioDeviceID device = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{}, have{};
        want.freq = 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = 480;
        want.callback = Silence;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (device == 0)
        std::fprintf(stderr, "tmt-floor: no audio device: %s\n", SDL_GetError());
    else
        SDL_PauseAudioDevice(device, 0);
    std::fprintf(stderr, "tmt-floor: video %s, audio %s\n", SDL_GetCurrentVideoDriver(),
                 device ? SDL_GetCurrentAudioDriver() : "none");

    const std::int64_t start = NowNs();
    bool quit = false;
    for (std::int64_t k = 1; k <= retraces && !quit; ++k) {
        SleepUntil(start + RetraceNs(k));
        SDL_Event event;
        while (SDL_PollEvent(&event)) quit |= event.type == SDL_QUIT;
    }
    if (device) SDL_CloseAudioDevice(device);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
