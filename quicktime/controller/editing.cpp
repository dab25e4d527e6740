// The controller's edit commands, over the layer's movie editing calls, with one level of undo: the
// movie's state before the last edit, which an undo swaps with the state after it.
#include "controller/controller_record.h"
#include "core/toolbox.h"
#include "qt/movies.h"

namespace qtcontroller {
namespace {

// Cuts, copies, pastes, clears and trims by the movie's current selection. A command that changes
// the movie first checks that editing is on, then stops playback, saves the state for undo, makes
// the change and finishes with Edited. The state has to be saved before the change, and a command
// turned away by its checks leaves the rate and the saved undo alone. Undo swaps the saved state
// with the current one, so a second undo redoes the edit.
bool HasSelection(Movie movie) {
    TimeValue begin = 0, duration = 0;
    GetMovieSelection(movie, &begin, &duration);
    return duration > 0;
}

// Takes the state the next undo goes back to.
void RememberForUndo(ControllerRecord &c) {
    ForgetUndo(c);
    c.undoState = NewMovieEditState(c.movie);
}

void Edited(ControllerRecord &c) {
    c.frameValid = false;
    SetMovieTimeValue(c.movie, GetMovieTime(c.movie, nullptr));  // back within the new duration
}

}  // namespace

void ForgetUndo(ControllerRecord &c) {
    if (c.undoState != nullptr)
        DisposeMovieEditState(c.undoState);
    c.undoState = nullptr;
}

// Works with editing off too, since it leaves the movie, its rate and the undo state as they are.
// The caller disposes of the movie returned.
Movie Copy(ControllerRecord &c) {
    if (c.movie == nullptr || !HasSelection(c.movie))
        return nullptr;
    return CopyMovieSelection(c.movie);
}

Movie Cut(ControllerRecord &c) {
    if (!c.editing || c.movie == nullptr || !HasSelection(c.movie))
        return nullptr;
    SetMovieRate(c.movie, 0);
    RememberForUndo(c);
    Movie cut = CutMovieSelection(c.movie);
    Edited(c);
    return cut;
}

ComponentResult Paste(ControllerRecord &c, Movie source) {
    if (!c.editing || c.movie == nullptr)
        return c.movie == nullptr ? ComponentResult(invalidMovie) : ComponentResult(paramErr);
    // The scrap is read before anything changes, so an empty one costs neither the playing rate
    // nor the last undo. Only this movie is disposed of below; a source passed in stays the
    // caller's.
    Movie fromScrap = source == nullptr ? NewMovieFromScrap(0) : nullptr;
    if (source == nullptr && fromScrap == nullptr)
        return paramErr;  // the scrap holds no movie
    SetMovieRate(c.movie, 0);
    RememberForUndo(c);
    PasteMovieSelection(c.movie, source != nullptr ? source : fromScrap);
    // Read at once, because the toolbox calls that follow can replace the last error.
    const OSErr error = GetMoviesError();
    if (fromScrap != nullptr)
        DisposeMovie(fromScrap);
    Edited(c);
    return error;
}

ComponentResult Clear(ControllerRecord &c) {
    if (!c.editing || c.movie == nullptr)
        return c.movie == nullptr ? ComponentResult(invalidMovie) : ComponentResult(paramErr);
    if (!HasSelection(c.movie))
        return noErr;
    SetMovieRate(c.movie, 0);
    RememberForUndo(c);
    ClearMovieSelection(c.movie);
    const OSErr error = GetMoviesError();
    Edited(c);
    return error;
}

ComponentResult Trim(ControllerRecord &c) {
    if (!c.editing || c.movie == nullptr)
        return c.movie == nullptr ? ComponentResult(invalidMovie) : ComponentResult(paramErr);
    TimeValue begin = 0, duration = 0;
    GetMovieSelection(c.movie, &begin, &duration);
    if (duration <= 0)
        return noErr;
    SetMovieRate(c.movie, 0);
    RememberForUndo(c);
    const TimeValue length = GetMovieDuration(c.movie);
    // What follows the selection goes first, so that its start stays where it was.
    if (int64_t(begin) + duration < length) {
        // With length 1000 and a selection from 200 to 500, this clears 500 to 1000, the next step
        // clears 0 to 200, and 300 units remain.
        SetMovieSelection(c.movie, begin + duration, length - begin - duration);
        ClearMovieSelection(c.movie);
    }
    if (begin > 0) {
        SetMovieSelection(c.movie, 0, begin);
        ClearMovieSelection(c.movie);
    }
    SetMovieSelection(c.movie, 0, GetMovieDuration(c.movie));
    const OSErr error = GetMoviesError();
    Edited(c);
    return error;
}

ComponentResult Undo(ControllerRecord &c) {
    if (!c.editing || c.movie == nullptr || c.undoState == nullptr)
        return c.movie == nullptr ? ComponentResult(invalidMovie) : ComponentResult(paramErr);
    SetMovieRate(c.movie, 0);
    // Taken before the swap, while the movie still holds the state a further undo must bring back.
    MovieEditState redo = NewMovieEditState(c.movie);
    const OSErr error = UseMovieEditState(c.movie, c.undoState);
    DisposeMovieEditState(c.undoState);
    c.undoState = redo;
    Edited(c);
    return error;
}

}  // namespace qtcontroller
