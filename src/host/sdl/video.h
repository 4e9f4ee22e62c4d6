// The window host's video: SDL, the window and its renderer, and the
// screen's picture in it, drawn through the GPU or, without one, straight
// into the window's pixels. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/display.h"
#include "monitor/screen_snapshot.h"
#include "monitor/sharp_bilinear.h"
#include "monitor/window_fit.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
struct SDL_Rect;

// How the window opens.
struct WindowSettings {
    PixelSize size;  // 0x0: the largest whole multiple of 320x240 in most of the desktop
    bool fullscreen = false;
};

class WindowVideo {
public:
    WindowVideo();
    // The window and SDL close with it.
    ~WindowVideo();
    WindowVideo(const WindowVideo&) = delete;
    WindowVideo& operator=(const WindowVideo&) = delete;

    // SDL, the window and its renderer. On failure, false and the reason:
    // also when SDL finds no display and would fall back to a video driver
    // that shows nothing, unless SDL_VIDEODRIVER asks for that one.
    bool Open(const WindowSettings& settings, std::string& reason);
    // The first picture, drawn before the clocks start: it compiles the
    // renderer's shaders and makes its textures.
    void Prepare();
    // The machine's screen as at retrace, in the window. False when nothing
    // was drawn: the screen had not changed and the window still has it.
    bool Present(std::int64_t retrace);
    // The window's picture is gone or has the wrong size (exposed, resized,
    // a new mode): the next picture is drawn whole.
    void LostPicture() { redraw_ = true; }
    // The picture shown drawn again, if the window lost it.
    void RedrawIfLost() {
        if (redraw_) DrawPicture();
    }

    void SetFullscreen(bool on);
    bool Fullscreen() const { return fullscreen_; }
    void SetTitle(std::string_view title);
    // "opengl", "direct3d", ..., or how the picture is drawn without one.
    const char* RendererName() const { return rendererName_; }

private:
    void DrawPicture();
    void DrawWithRenderer();
    void DrawOnSurface();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* source_ = nullptr;    // the screen as RenderDisplay gives it
    SDL_Texture* enlarged_ = nullptr;  // the source enlarged by whole factors
    PixelSize sourceSize_, enlargedSize_, maxTexture_;
    bool canEnlarge_ = false;
    const char* rendererName_ = "";
    bool fullscreen_ = false;
    bool redraw_ = true;  // the window lost its picture
    DisplayImage image_;
    ScreenSnapshot screen_;
    // Without a renderer: the picture drawn on the CPU into the window's pixels.
    SharpBilinearScaler scaler_;
    SDL_Surface* surface_ = nullptr;
    PixelSize surfaceSize_;
    std::vector<RowBand> bands_;
    std::vector<SDL_Rect> updateRects_;
    std::vector<std::uint32_t> scaled_;  // for window surfaces of another pixel format
};
