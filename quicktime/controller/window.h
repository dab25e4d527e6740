// The player's window on the display: the movie's frame over a controller bar. Without a display
// (or without SDL in the build) no window opens and the controller runs headless.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controller/controller_hooks.h"

namespace qtcontroller {

// Where the bar shows the play position and the selection, as fractions of the movie.
struct BarState {
    double position = 0;
    double selectionStart = 0;
    double selectionEnd = 0;
    bool playing = false;
};

enum class WindowEventKind { Input, Close };
struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Input;
    ControllerInput input;
    bool control = false;  // a key with ctrl held
    bool onBar = false;    // a drag on the bar; input.x is then a fraction of the bar in 1/10000
};

class Window {
public:
    // Null when there is no display to open a window on.
    static std::unique_ptr<Window> Open(const std::string &title, int width, int height);
    virtual ~Window() = default;
    virtual void SetTitle(const std::string &title) = 0;
    // Shows the frame (null: grey) and the bar.
    virtual void Show(GWorldPtr frame, const BarState &bar) = 0;
    // What happened since the last call; never waits.
    virtual std::vector<WindowEvent> TakeEvents() = 0;
};

}  // namespace qtcontroller
