// The player's window through SDL2: the frame as a streaming texture over a bar, drawn by SDL's
// software renderer so that it looks the same on any X server, Xvfb included.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "controller/window.h"
#include "qt/quickdraw.h"

namespace qtcontroller {
namespace {

// Shows the movie's frame above a control bar in an SDL window and turns SDL's events into the
// controller's own. Open creates the window and renderer and hands both to SdlWindow, which frees
// them. Show redraws everything each time, while the texture is kept between calls until the
// frame's size changes. The picture's height is also where the bar begins, so drawing and mouse
// handling both split the window at height_.
constexpr int kBarHeight = 16;

// A variable that is set but empty counts as no display.
bool HaveDisplay() {
    const char *x = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

// SDL gives letters their lowercase ASCII codes, so 'x' passes through unchanged. Other keys above
// the ASCII range give 0, which TakeEvents drops.
int KeyOf(SDL_Keycode code) {
    switch (code) {
    case SDLK_ESCAPE: return kKeyEscape;
    case SDLK_LEFT: return kKeyLeft;
    case SDLK_RIGHT: return kKeyRight;
    case SDLK_UP: return kKeyUp;
    case SDLK_DOWN: return kKeyDown;
    default: return code < 128 ? int(code) : 0;
    }
}

// Owns the SDL window, renderer and texture, plus one count on the video subsystem. The width and
// height are the picture's; the real window is kBarHeight taller.
class SdlWindow final : public Window {
public:
    SdlWindow(SDL_Window *window, SDL_Renderer *renderer, int width, int height)
        : window_(window), renderer_(renderer), width_(width), height_(height) {}

    ~SdlWindow() override {
        // Freed from the inside out: the texture belongs to the renderer, and the renderer draws
        // to the window.
        if (texture_ != nullptr)
            SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void SetTitle(const std::string &title) override { SDL_SetWindowTitle(window_, title.c_str()); }

    void Show(GWorldPtr frame, const BarState &bar) override {
        SDL_SetRenderDrawColor(renderer_, 128, 128, 128, 255);
        SDL_RenderClear(renderer_);
        // Without a frame the grey stays; with a height of 0 there is only the bar to draw.
        if (frame != nullptr && height_ > 0)
            DrawFrame(frame);
        DrawBar(bar);
        SDL_RenderPresent(renderer_);
    }

    std::vector<WindowEvent> TakeEvents() override {
        std::vector<WindowEvent> events;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            WindowEvent taken;
            // Closing the last window can give both events, so a caller may find two Close entries
            // in one batch.
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                taken.kind = WindowEventKind::Close;
            } else if (event.type == SDL_KEYDOWN) {
                taken.input.kind = kInputKey;
                taken.input.key = KeyOf(event.key.keysym.sym);
                taken.input.shift = (event.key.keysym.mod & KMOD_SHIFT) != 0;
                taken.control = (event.key.keysym.mod & KMOD_CTRL) != 0;
                if (taken.input.key == 0)
                    continue;
            } else if (event.type == SDL_MOUSEBUTTONDOWN ||
                       (event.type == SDL_MOUSEMOTION && event.motion.state != 0)) {
                // A press counts as the start of a drag, and motion counts only while a button is
                // held. Only motion carries dx and dy.
                const int x = event.type == SDL_MOUSEMOTION ? event.motion.x : event.button.x;
                const int y = event.type == SDL_MOUSEMOTION ? event.motion.y : event.button.y;
                taken.input.kind = kInputDrag;
                taken.input.x = x;
                taken.input.y = y;
                if (event.type == SDL_MOUSEMOTION) {
                    taken.input.dx = event.motion.xrel;
                    taken.input.dy = event.motion.yrel;
                }
                if (y >= height_ && width_ > 0) {
                    taken.onBar = true;
                    // Clamped because a drag can leave the window. With a width of 320, x = 80
                    // becomes 2500, and any x past the right edge becomes 10000.
                    taken.input.x = std::clamp(x, 0, width_) * 10000 / width_;
                }
            } else {
                continue;
            }
            events.push_back(taken);
        }
        return events;
    }

private:
    void DrawFrame(GWorldPtr frame) {
        PixMapHandle pixels = GetGWorldPixMap(frame);
        if (pixels == nullptr)
            return;
        const Rect bounds = (*pixels)->bounds;
        const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
        // A streaming texture has a fixed size, so a frame of another size needs a new one. If
        // creation fails, the null pointer makes the next frame try again.
        if (texture_ == nullptr || textureWidth_ != width || textureHeight_ != height) {
            if (texture_ != nullptr)
                SDL_DestroyTexture(texture_);
            // Pixels of a 32-bit world are bytes A, R, G, B whatever the machine's byte order.
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB32, SDL_TEXTUREACCESS_STREAMING, width, height);
            textureWidth_ = width;
            textureHeight_ = height;
        }
        if (texture_ == nullptr)
            return;
        LockPixels(pixels);
        // The row bytes are passed on because a row in memory may be longer than its visible
        // pixels.
        SDL_UpdateTexture(texture_, nullptr, GetPixBaseAddr(pixels), GetPixRowBytes(pixels));
        UnlockPixels(pixels);
        // The frame is stretched to the picture area whatever its own size, and so never covers
        // the bar.
        SDL_Rect target{0, 0, width_, height_};
        SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    }

    void DrawBar(const BarState &bar) {
        // Fractions outside 0 to 1 are held to the bar's ends; 0.25 of a 320 pixel bar is x = 80.
        auto at = [&](double fraction) { return int(std::clamp(fraction, 0.0, 1.0) * width_); };
        SDL_Rect whole{0, height_, width_, kBarHeight};
        SDL_SetRenderDrawColor(renderer_, 48, 48, 48, 255);
        SDL_RenderFillRect(renderer_, &whole);
        if (bar.selectionEnd > bar.selectionStart) {
            // At least one pixel wide, so a very short selection in a long movie still shows.
            SDL_Rect selection{at(bar.selectionStart), height_ + 3,
                               std::max(1, at(bar.selectionEnd) - at(bar.selectionStart)), kBarHeight - 6};
            SDL_SetRenderDrawColor(renderer_, 90, 140, 220, 255);
            SDL_RenderFillRect(renderer_, &selection);
        }
        SDL_Rect played{0, height_ + kBarHeight / 2 - 1, at(bar.position), 2};
        SDL_SetRenderDrawColor(renderer_, 200, 200, 200, 255);
        SDL_RenderFillRect(renderer_, &played);
        // Held 3 pixels short of the right edge, so the head stays whole at the end: on a 320
        // pixel bar it covers 317 to 319.
        SDL_Rect head{std::min(at(bar.position), width_ - 3), height_ + 1, 3, kBarHeight - 2};
        if (bar.playing)
            SDL_SetRenderDrawColor(renderer_, 120, 230, 120, 255);
        else
            SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
        SDL_RenderFillRect(renderer_, &head);
    }

    SDL_Window *window_;
    SDL_Renderer *renderer_;
    SDL_Texture *texture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;
    int width_, height_;
};

}  // namespace

// A height of 0 is allowed and gives a window with only the bar. Each failure after the video init
// undoes what was set up before it returns null.
std::unique_ptr<Window> Window::Open(const std::string &title, int width, int height) {
    if (!HaveDisplay() || width <= 0 || height < 0)
        return nullptr;
    // The host owns the process's signals; SDL must not take SIGINT from it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The hint above must come before this call, since SDL installs its signal handlers during
    // init.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    SDL_Window *window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                          height + kBarHeight, SDL_WINDOW_SHOWN);
    SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (renderer == nullptr) {
        if (window != nullptr)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return std::make_unique<SdlWindow>(window, renderer, width, height);
}

}  // namespace qtcontroller
