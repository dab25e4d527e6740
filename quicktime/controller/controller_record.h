// The record behind a MovieController reference, shared by the controller's files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controller/controller_hooks.h"
#include "controller/sound.h"
#include "controller/window.h"

namespace qtcontroller {

struct ControllerRecord {
    uint32_t token = 0;
    Movie movie = nullptr;
    int32_t flags = 0;  // mcActionSetFlags
    bool editing = false;
    bool playSelection = false;
    bool looping = false;
    Fixed playRate = 0;  // the rate playing last started at, for looping past the movie's own stop
    MovieEditState undoState = nullptr;
    TimeValue selectionAnchor = 0;  // where shift+arrows extend the selection from

    GWorldPtr frame = nullptr;
    TimeValue frameTime = 0;
    bool frameValid = false;

    FrameRenderer renderer = nullptr;
    void *rendererContext = nullptr;
    InputHandler inputHandler = nullptr;
    void *inputContext = nullptr;

    // Declared after the window: sound goes first when the record does.
    std::unique_ptr<Window> window;
    std::unique_ptr<SoundOutput> sound;
    bool soundPlaying = false;
    bool soundLookedFor = false;  // for this movie
    std::string windowTitle;
};

// The record behind a live controller, or null (GetMoviesError badComponentInstance).
ControllerRecord *FindController(MovieController mc);

// Ends playing at the end of what plays (looping goes round instead).
void Settle(ControllerRecord &c);
// [start, end] of what plays: the selection when only it plays, else the whole movie.
void PlayRange(const ControllerRecord &c, TimeValue &start, TimeValue &end);
// The frame at the current time, drawn when needed.
GWorldPtr CurrentFrame(ControllerRecord &c);
void Play(ControllerRecord &c, Fixed rate);
void Step(ControllerRecord &c, int32_t frames);
// One frame on from `time` (backwards when `frames` < 0), in movie time.
TimeValue StepTime(Movie movie, TimeValue time, int32_t frames);

// Edit commands (editing.cpp); null or an error when the layer's movie editing is missing.
Movie Cut(ControllerRecord &c);
Movie Copy(ControllerRecord &c);
ComponentResult Paste(ControllerRecord &c, Movie source);
ComponentResult Clear(ControllerRecord &c);
ComponentResult Undo(ControllerRecord &c);
ComponentResult Trim(ControllerRecord &c);
void ForgetUndo(ControllerRecord &c);

// The window's input, redraw and title (controller_window.cpp).
void ServeWindow(ControllerRecord &c);
// The sound starts again from where the movie is now (after a jump in time).
void ResyncSound(ControllerRecord &c);
// Lets go of the sound and the window's state that belonged to the movie.
void ForgetSound(ControllerRecord &c);
bool TakeInput(ControllerRecord &c, const ControllerInput &input);

}  // namespace qtcontroller
