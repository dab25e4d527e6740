// What a higher manager (QTVR) uses to show its own frames and take input through a controller.
#pragma once

#include "qt/moviecontroller.h"
#include "qt/quickdraw.h"

namespace qtcontroller {

enum ControllerInputKind { kInputDrag = 1, kInputKey = 2 };
// Keys that are no characters; others arrive as their character (' ', 'a', ...).
enum ControllerKey { kKeyEscape = 0x1B, kKeyLeft = 0x1C, kKeyRight = 0x1D, kKeyUp = 0x1E, kKeyDown = 0x1F };

// A drag: the pointer at (x, y) in the movie's frame, moved by (dx, dy) since the last one. A key:
// `key`, with `shift` held.
struct ControllerInput {
    int kind = 0;
    int x = 0, y = 0;
    int dx = 0, dy = 0;
    int key = 0;
    bool shift = false;
};

// While a renderer is installed, the controller calls it instead of drawing the movie's video at the
// current time; it answers true when it drew the frame (false: the controller draws the movie).
using FrameRenderer = bool (*)(void *context, GWorldPtr frame);
// Input is offered to the handler first; true when it took it.
using InputHandler = bool (*)(void *context, const ControllerInput &input);

// A higher manager that shows some movies in its own way (QTVR) is told of each movie a controller is
// given, once the controller holds it (null when it lets go of its movie).
using MovieObserver = void (*)(MovieController mc, Movie movie);
QT_API void SetControllerMovieObserver(MovieObserver observer);

// Exported (QT_API) so that tests reach them too. Null removes the hook; unknown controllers are
// ignored.
QT_API void SetControllerFrameRenderer(MovieController mc, FrameRenderer renderer, void *context);
QT_API void SetControllerInputHandler(MovieController mc, InputHandler handler, void *context);
// The frame the controller shows now (window or not), drawn afresh when the time moved or the frame
// was invalidated; 32-bit, at the size of the movie's box. Owned by the controller: valid until its
// next call. Null without a movie or for a movie with an empty box.
QT_API GWorldPtr ControllerFrame(MovieController mc);
// The next ControllerFrame or idle redraws, even at the same time.
QT_API void InvalidateControllerFrame(MovieController mc);
// Offers input as the window would; true when a handler or the controller took it (tests, QTVR).
QT_API bool ControllerTakeInput(MovieController mc, const ControllerInput &input);

}  // namespace qtcontroller
