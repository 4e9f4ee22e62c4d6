// The window and the picture in it: through the GPU, whole factors first and
// the linear filter for the last fraction; without one, the sharp bilinear
// scaler on the CPU straight into the window's pixels, only what changed.
#include "host/sdl/video.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/sdl/display_probe.h"
#include "host/sdl/drivers.h"

namespace {

constexpr int DisplayAnswerMs = 2000;

// A GL that rasterises on the CPU (Mesa's llvmpipe, softpipe, swrast: Xvfb,
// virtual machines) spends milliseconds of CPU on every filtered frame.
bool IsSoftwareRasteriser(const SDL_RendererInfo& info) {
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned GlRenderer = 0x1F01;  // the renderer's own name, from the context SDL just made current
    const char* name = getString ? reinterpret_cast<const char*>(getString(GlRenderer)) : nullptr;
    if (!name) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software"})
        if (std::strstr(name, soft)) return true;
    return false;
}

}  // namespace

WindowVideo::WindowVideo() = default;

WindowVideo::~WindowVideo() {
    if (enlarged_) SDL_DestroyTexture(enlarged_);
    if (source_) SDL_DestroyTexture(source_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
}

bool WindowVideo::Open(const WindowSettings& settings, std::string& reason) {
    // Signals are ours: SIGINT and SIGTERM are break requests with their own exit codes.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The steady clock paces the retraces; a present must never wait for the monitor.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // The window's class is the desktop entry's name (its StartupWMClass, the
    // Wayland app id) whatever the executable is called; one the user set wins.
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", "tmt-preview", 0);
    SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", "tmt-preview", 0);
    // Without WAYLAND_DISPLAY and XDG_RUNTIME_DIR no Wayland server can be
    // found, and libwayland would only print its own complaint beside ours.
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("XDG_RUNTIME_DIR")) {
        std::string drivers;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
            if (std::strcmp(SDL_GetVideoDriver(i), "wayland") != 0)
                drivers += (drivers.empty() ? "" : ",") + std::string(SDL_GetVideoDriver(i));
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    // SDL's Wayland driver crashes on a compositor without an input seat
    // (a headless one): X11 instead when there is a display too, else one line.
    if (const char* videoDriver = std::getenv("SDL_VIDEODRIVER");
        !videoDriver || VideoDriverAskedFor("wayland", videoDriver)) {
        const WaylandSeat seat =
            WaylandCompositorSeat(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"), DisplayAnswerMs);
        const char* display = std::getenv("DISPLAY");
        const bool x11 = display && *display && (!videoDriver || VideoDriverAskedFor("x11", videoDriver));
        if (seat == WaylandSeat::NoSeat || seat == WaylandSeat::Silent) {
            const std::string what = seat == WaylandSeat::NoSeat ? "offers no input seat" : "did not answer";
            if (!x11) {
                reason = "the Wayland compositor " + what + " (SDL cannot use one without a seat)";
                return false;
            }
            std::fprintf(stderr, "tmt-preview: the Wayland compositor %s; opening the window on X11 (%s)\n",
                         what.c_str(), display);
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);  // over SDL_VIDEODRIVER too
        }
    }
    // Xlib would wait for a silent display for ever, deaf to our signals.
    if (const char* videoDriver = std::getenv("SDL_VIDEODRIVER");
        (!videoDriver || VideoDriverAskedFor("x11", videoDriver)) &&
        !DisplayAnswers(std::getenv("DISPLAY"), DisplayAnswerMs, reason))
        return false;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        reason = SDL_GetError();
        return false;
    }
    // With no display SDL falls back on drivers that show nothing: the demo
    // would play unseen and report success.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && !VideoDriverShows(driver) && !VideoDriverAskedFor(driver, std::getenv("SDL_VIDEODRIVER"))) {
        reason = std::string("no display (SDL found only its \"") + driver +
                 "\" video driver, which shows nothing; set DISPLAY or WAYLAND_DISPLAY, or SDL_VIDEODRIVER=" + driver +
                 " to run unseen)";
        return false;
    }
    PixelSize desktop{1280, 960};
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) desktop = {mode.w, mode.h};
    PixelSize size = settings.size.w > 0 ? settings.size : DefaultWindowSize(desktop);
    // A window larger than the screen would put its title bar out of reach:
    // fitted at 4:3 into the part of the screen windows may use, and said.
    SDL_Rect usable{0, 0, desktop.w, desktop.h};
    SDL_GetDisplayUsableBounds(0, &usable);
    if (settings.size.w > 0 && (size.w > usable.w || size.h > usable.h)) {
        const PixelRect fitted = FitFourThree({usable.w, usable.h});
        std::fprintf(stderr, "tmt-preview: a %dx%d window is larger than the screen (%dx%d free); opened at %dx%d\n",
                     size.w, size.h, usable.w, usable.h, fitted.w, fitted.h);
        size = {fitted.w, fitted.h};
    }
    window_ = SDL_CreateWindow("tmt-preview", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        reason = SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, 320, 240);
    if (settings.fullscreen) SetFullscreen(true);
    // A renderer the user named is always tried.
    if (GpuMayBePresent() || std::getenv("SDL_RENDER_DRIVER")) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    SDL_RendererInfo info{};
    if (renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0 && !IsSoftwareRasteriser(info)) {
        maxTexture_ = {info.max_texture_width, info.max_texture_height};
        rendererName_ = info.name;  // "opengl", "direct3d", ...
        canEnlarge_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
        return true;
    }
    // No GPU: drawing the picture ourselves into the window's own pixels (a
    // shared-memory image on X11) costs a fraction of a software GL's time.
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_GetWindowSurface(window_)) {
        rendererName_ = "drawn into the window surface";
        return true;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) {
        reason = SDL_GetError();
        return false;
    }
    if (SDL_GetRendererInfo(renderer_, &info) == 0) rendererName_ = info.name;
    canEnlarge_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
    return true;
}

void WindowVideo::Prepare() {
    RenderDisplay(0, image_);
    DrawPicture();
    redraw_ = true;
}

bool WindowVideo::Present(std::int64_t retrace) {
    // An unchanged screen stays in the window as it is: most retraces of the
    // fades and of the still scenes cost next to nothing.
    if (!screen_.Take(retrace) && !redraw_ && !overlayChanged_) return false;
    RenderDisplay(retrace, image_);
    DrawPicture();
    return true;
}

void WindowVideo::DrawPicture() {
    if (image_.width <= 0 || image_.height <= 0) return;
    if (renderer_)
        DrawWithRenderer();
    else
        DrawOnSurface();
}

void WindowVideo::DrawOnSurface() {
    // A picture not drawn loses the list of what changed: the next one is drawn whole.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after each resize
    if (!surface) {
        redraw_ = true;
        return;
    }
    const bool newSurface = surface != surface_ || surface->w != surfaceSize_.w || surface->h != surfaceSize_.h;
    surface_ = surface;
    surfaceSize_ = {surface->w, surface->h};
    const PixelRect picture = FitFourThree(surfaceSize_);
    if (picture.w <= 0 || picture.h <= 0) {
        redraw_ = true;
        return;
    }
    const bool everything = newSurface || redraw_;
    // The picture as it was under the last display, before what changed is drawn.
    std::vector<SDL_Rect> uncovered;
    if (!everything) RestoreUnderOverlay(surface, uncovered);
    if (everything) {
        const SDL_Rect bars[4] = {{0, 0, surface->w, picture.y},
                                  {0, picture.y + picture.h, surface->w, surface->h - picture.y - picture.h},
                                  {0, picture.y, picture.x, picture.h},
                                  {picture.x + picture.w, picture.y, surface->w - picture.x - picture.w, picture.h}};
        for (const SDL_Rect& bar : bars)
            if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, SDL_MapRGB(surface->format, 0, 0, 0));
    }
    const Uint32 format = surface->format->format;
    const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* origin = static_cast<std::uint8_t*>(surface->pixels) + picture.y * surface->pitch +
                   picture.x * surface->format->BytesPerPixel;
    if (direct) {
        scaler_.Scale(image_, {picture.w, picture.h}, reinterpret_cast<std::uint32_t*>(origin), surface->pitch / 4,
                      everything, bands_);
    } else {
        scaled_.resize(static_cast<std::size_t>(picture.w) * picture.h);
        scaler_.Scale(image_, {picture.w, picture.h}, scaled_.data(), picture.w, everything, bands_);
        for (const RowBand& band : bands_)
            SDL_ConvertPixels(picture.w, band.last - band.first, SDL_PIXELFORMAT_ARGB8888,
                              &scaled_[static_cast<std::size_t>(band.first) * picture.w], picture.w * 4, format,
                              origin + band.first * surface->pitch, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    // The display over it: only its boxes travel to the display besides what changed.
    PaintOverlay(overlay_, picture, paint_);
    SaveUnderOverlay(surface);
    for (const PaintRect& r : paint_) {
        const SDL_Rect rect{r.x, r.y, r.w, r.h};
        SDL_FillRect(surface, &rect, SDL_MapRGB(surface->format, r.rgb >> 16, (r.rgb >> 8) & 0xFF, r.rgb & 0xFF));
    }
    overlayChanged_ = false;
    redraw_ = false;
    if (everything) {
        SDL_UpdateWindowSurface(window_);
        return;
    }
    // Only what changed travels to the display.
    updateRects_.clear();
    for (const RowBand& band : bands_)
        updateRects_.push_back(
            {picture.x + band.left, picture.y + band.first, band.right - band.left, band.last - band.first});
    updateRects_.insert(updateRects_.end(), uncovered.begin(), uncovered.end());
    updateRects_.insert(updateRects_.end(), covered_.begin(), covered_.end());
    if (!updateRects_.empty())
        SDL_UpdateWindowSurfaceRects(window_, updateRects_.data(), static_cast<int>(updateRects_.size()));
}

void WindowVideo::DrawWithRenderer() {
    redraw_ = false;  // the whole picture goes to the GPU every time
    const PixelSize source{image_.width, image_.height};
    if (!(source == sourceSize_)) {
        if (source_) SDL_DestroyTexture(source_);
        source_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, source.w, source.h);
        if (!source_) return;
        SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
        sourceSize_ = source;
    }
    SDL_UpdateTexture(source_, nullptr, image_.argb.data(), source.w * static_cast<int>(sizeof(std::uint32_t)));

    int outputW = 0, outputH = 0;
    SDL_GetRendererOutputSize(renderer_, &outputW, &outputH);
    const PixelRect picture = FitFourThree({outputW, outputH});
    const SDL_Rect dst{picture.x, picture.y, picture.w, picture.h};

    SDL_Texture* shown = source_;
    if (canEnlarge_) {
        // Whole-number enlargement first (hard, even pixels), then the GPU's
        // linear filter only has to bridge the last fraction to the 4:3 rect.
        const PixelSize k = PrescaleFactors(source, {picture.w, picture.h}, maxTexture_);
        const PixelSize enlarged{source.w * k.w, source.h * k.h};
        if (!(enlarged == enlargedSize_)) {
            if (enlarged_) SDL_DestroyTexture(enlarged_);
            enlarged_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, enlarged.w,
                                          enlarged.h);
            enlargedSize_ = enlarged;
            if (enlarged_) SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
        }
        if (enlarged_ && SDL_SetRenderTarget(renderer_, enlarged_) == 0) {
            SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            shown = enlarged_;
        } else {
            canEnlarge_ = false;  // nearest-neighbour straight to the window from now on
        }
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, shown, nullptr, &dst);
    PaintOverlay(overlay_, picture, paint_);
    overlayChanged_ = false;
    for (const PaintRect& r : paint_) {
        const SDL_Rect rect{r.x, r.y, r.w, r.h};
        SDL_SetRenderDrawColor(renderer_, r.rgb >> 16, (r.rgb >> 8) & 0xFF, r.rgb & 0xFF, 255);
        SDL_RenderFillRect(renderer_, &rect);
    }
    SDL_RenderPresent(renderer_);
}

void WindowVideo::SetOverlay(const Overlay& overlay) {
    if (overlay == overlay_) return;
    overlay_ = overlay;
    overlayChanged_ = true;
}

void WindowVideo::SaveUnderOverlay(SDL_Surface* surface) {
    covered_.clear();
    under_.clear();
    const SDL_Rect whole{0, 0, surface->w, surface->h};
    const int bytes = surface->format->BytesPerPixel;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    for (const PaintRect& r : paint_) {
        const SDL_Rect box{r.x, r.y, r.w, r.h};
        SDL_Rect rect;
        if (!r.box || !SDL_IntersectRect(&box, &whole, &rect)) continue;
        covered_.push_back(rect);
        const auto* pixels = static_cast<const std::uint8_t*>(surface->pixels);
        for (int y = rect.y; y < rect.y + rect.h; ++y) {
            const std::uint8_t* row = pixels + y * surface->pitch + rect.x * bytes;
            under_.insert(under_.end(), row, row + rect.w * bytes);
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

void WindowVideo::RestoreUnderOverlay(SDL_Surface* surface, std::vector<SDL_Rect>& restored) {
    // Last box first: where boxes overlap, the first one saved holds the picture.
    const int bytes = surface->format->BytesPerPixel;
    std::size_t end = under_.size();
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    for (auto it = covered_.rbegin(); it != covered_.rend(); ++it) {
        const SDL_Rect& rect = *it;
        const std::size_t size = static_cast<std::size_t>(rect.w) * rect.h * bytes;
        std::size_t at = end - size;
        end = at;
        auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
        for (int y = rect.y; y < rect.y + rect.h; ++y, at += static_cast<std::size_t>(rect.w) * bytes)
            std::copy_n(&under_[at], static_cast<std::size_t>(rect.w) * bytes,
                        pixels + y * surface->pitch + rect.x * bytes);
        restored.push_back(rect);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    covered_.clear();
    under_.clear();
}

void WindowVideo::PicturePoint(int windowX, int windowY, float& x, float& y) const {
    int w = 0, h = 0;
    if (window_) SDL_GetWindowSize(window_, &w, &h);
    const PixelRect picture = FitFourThree({w, h});
    if (picture.w <= 0 || picture.h <= 0) {
        x = y = -1;
        return;
    }
    x = static_cast<float>(windowX - picture.x) / static_cast<float>(picture.w);
    y = static_cast<float>(windowY - picture.y) / static_cast<float>(picture.h);
}

void WindowVideo::SetFullscreen(bool on) {
    if (!window_ || on == fullscreen_) return;
    fullscreen_ = on;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    redraw_ = true;
}

void WindowVideo::SetTitle(std::string_view title) {
    if (window_) SDL_SetWindowTitle(window_, std::string(title).c_str());
}
