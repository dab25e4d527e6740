// Movie controllers: one movie, its playing, selection and volume, and the frame it shows. Playing
// time is the movie's own (it moves with the clock); the controller only ends it where play stops.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "controller/controller_record.h"
#include "core/registry.h"
#include "core/toolbox.h"
#include "qt/quickdraw.h"

namespace qtcontroller {
namespace {

using qtcore::RefKind;
using qtcore::SetMoviesError;
using qtcore::ToolboxCall;

// The manager told of each movie a controller is given (QTVR), or null.
MovieObserver gMovieObserver = nullptr;

constexpr OSType kVideoMedia = VideoMediaType;
constexpr OSType kSoundMedia = SoundMediaType;

// Looks up the record and runs `body` on it. `neutral` is the answer for a stale reference, in
// which case FindController has also set paramErr as the movies error, and it is the fallback
// handed to ToolboxCall too.
template <class Result, class Body>
Result OnController(MovieController mc, Result neutral, Body &&body) {
    return ToolboxCall(neutral, [&]() -> Result {
        ControllerRecord *record = FindController(mc);
        return record ? body(*record) : neutral;
    });
}

// The time record's value in movie time, clamped to 32 bits.
TimeValue MovieTimeOf(Movie movie, const TimeRecord &record) {
    // The halves are joined as unsigned numbers and converted to signed at the end, so a negative
    // hi works: hi -1 with lo 0xFFFFFFFF gives -1.
    const int64_t value = int64_t(uint64_t(uint32_t(record.value.hi)) << 32 | record.value.lo);
    const TimeScale movieScale = GetMovieTimeScale(movie);
    // A record without a positive scale is read as already being in the movie's units.
    const TimeScale scale = record.scale > 0 ? record.scale : movieScale;
    // The product of a 64-bit value and a 32-bit scale can exceed 64 bits, hence the 128-bit step.
    // A value of 1500 at scale 1000 in a movie of scale 600 gives 900. The division drops any
    // fraction.
    const __int128 converted = scale > 0 ? __int128(value) * movieScale / scale : value;
    return TimeValue(std::clamp<__int128>(converted, INT32_MIN, INT32_MAX));
}

void FillTimeRecord(Movie movie, TimeValue value, TimeRecord &record) {
    // Sign extension into the high half: -5 becomes hi -1 and lo 0xFFFFFFFB, which MovieTimeOf
    // reads back as -5.
    record.value.hi = value < 0 ? -1 : 0;
    record.value.lo = uint32_t(value);
    record.scale = GetMovieTimeScale(movie);
    record.base = GetMovieTimeBase(movie);
}

// True when at least one enabled track has media of this type; a disabled track does not count.
// Track indexes start at 1.
bool HasTrackOf(Movie movie, OSType type) {
    const int32_t count = GetMovieTrackCount(movie);
    for (int32_t i = 1; i <= count; ++i) {
        Track track = GetMovieIndTrack(movie, i);
        // Reset for each track, so a track without media cannot inherit the type of the one before
        // it.
        OSType mediaType = 0;
        if (Media media = GetTrackMedia(track))
            GetMediaHandlerDescription(media, &mediaType, nullptr, nullptr);
        if (mediaType == type && GetTrackEnabled(track))
            return true;
    }
    return false;
}

// Works in stages: actions that need neither a movie nor an address, then the null check, then the
// controller's own settings, and last what needs the movie. `params` is either the value itself or
// an address, depending on the action, so a new action must be placed in the right stage.
ComponentResult DoAction(ControllerRecord &c, int16_t action, void *params) {
    const intptr_t value = reinterpret_cast<intptr_t>(params);
    // Handled ahead of the movie check, so a window is served even while the controller holds no
    // movie; Settle returns at once in that case.
    if (action == mcActionIdle) {
        Settle(c);
        ServeWindow(c);
        return noErr;
    }
    if (action == mcActionSetFlags) {
        c.flags = int32_t(value);
        return noErr;
    }
    if (action == mcActionSetPlaySelection) {
        // Only the low byte carries the Boolean: 0x101 reads as true, 0x100 as false.
        c.playSelection = (value & 0xFF) != 0;
        return noErr;
    }
    if (action == mcActionSetLooping) {
        c.looping = (value & 0xFF) != 0;
        return noErr;
    }
    // The actions that treat `params` as an address. An action that dereferences it must be listed
    // here. For the others null is a plain zero, as in mcActionPlay, where it means rate 0 and
    // stops the movie.
    const bool answers = action == mcActionGetVolume || action == mcActionGetLooping ||
                         action == mcActionGetPlaySelection || action == mcActionGetFlags ||
                         action == mcActionGetPlayRate || action == mcActionGetSelectionBegin ||
                         action == mcActionGetSelectionDuration || action == mcActionGoToTime ||
                         action == mcActionSetSelectionBegin || action == mcActionSetSelectionDuration;
    if (answers && params == nullptr)
        return paramErr;
    switch (action) {
    case mcActionGetPlaySelection: *static_cast<Boolean *>(params) = c.playSelection; return noErr;
    case mcActionGetLooping: *static_cast<Boolean *>(params) = c.looping; return noErr;
    case mcActionGetFlags: *static_cast<int32_t *>(params) = c.flags; return noErr;
    default: break;
    }
    // Everything below touches the movie. Without one, even an unknown action answers
    // invalidMovie, since the selector is judged only in the last switch.
    if (c.movie == nullptr)
        return invalidMovie;
    // Applied before the action, so a movie that has run past its range is stopped or looped
    // first, and the rate read or the step taken starts from the settled state.
    Settle(c);
    TimeValue begin = 0, duration = 0;
    switch (action) {
    case mcActionDraw:
        // Without this the cached frame would be reused, because the time has not changed.
        c.frameValid = false;
        ServeWindow(c);
        return noErr;
    case mcActionPlay: Play(c, Fixed(value)); return noErr;
    case mcActionStep: Step(c, int32_t(value)); return noErr;
    case mcActionGoToTime:
        // The record goes to the movie with its own scale, so no conversion is needed here. The
        // sound follows afterwards, as it starts from the time the movie has by then.
        SetMovieTime(c.movie, static_cast<const TimeRecord *>(params));
        ResyncSound(c);
        return noErr;
    case mcActionSetVolume: SetMovieVolume(c.movie, int16_t(value)); return noErr;
    case mcActionGetVolume:
        // Only the 16 bits of the volume: callers that preset a wider value see the rest unchanged.
        *static_cast<int16_t *>(params) = GetMovieVolume(c.movie);
        return noErr;
    case mcActionGetPlayRate: *static_cast<Fixed *>(params) = GetMovieRate(c.movie); return noErr;
    case mcActionSetSelectionBegin:
        // The selection is set as a pair, so the current one is read first and the half not being
        // changed is passed back as it was.
        GetMovieSelection(c.movie, &begin, &duration);
        SetMovieSelection(c.movie, MovieTimeOf(c.movie, *static_cast<const TimeRecord *>(params)), duration);
        c.frameValid = false;
        return noErr;
    case mcActionSetSelectionDuration:
        GetMovieSelection(c.movie, &begin, &duration);
        SetMovieSelection(c.movie, begin, MovieTimeOf(c.movie, *static_cast<const TimeRecord *>(params)));
        return noErr;
    case mcActionGetSelectionBegin:
    case mcActionGetSelectionDuration:
        GetMovieSelection(c.movie, &begin, &duration);
        FillTimeRecord(c.movie, action == mcActionGetSelectionBegin ? begin : duration,
                       *static_cast<TimeRecord *>(params));
        return noErr;
    default: return badComponentSelector;
    }
}

}  // namespace

ControllerRecord *FindController(MovieController mc) {
    auto *record = qtcore::Lookup<ControllerRecord>(RefKind::MovieController, mc);
    if (record == nullptr)
        SetMoviesError(paramErr);
    return record;
}

// Start and end are clamped to the movie: with length 1000, a selection from 900 lasting 300 gives
// 900 to 1000. One beginning at 1200 gives 1000 to 1000, an empty range that callers must expect.
// The sum is made in 64 bits so it cannot overflow. c.movie must be set.
void PlayRange(const ControllerRecord &c, TimeValue &start, TimeValue &end) {
    const TimeValue length = GetMovieDuration(c.movie);
    start = 0;
    end = length;
    TimeValue begin = 0, duration = 0;
    GetMovieSelection(c.movie, &begin, &duration);
    if (c.playSelection && duration > 0) {
        start = std::clamp<TimeValue>(begin, 0, length);
        end = TimeValue(std::clamp<int64_t>(int64_t(begin) + duration, start, length));
    }
}

// Nothing here runs on a timer: the end of playing is noticed when this is called. That is why
// idling, reading the time, the rate or the frame, and handing out the movie go through it first.
void Settle(ControllerRecord &c) {
    if (c.movie == nullptr)
        return;
    Fixed rate = GetMovieRate(c.movie);
    // The movie stops by itself at its ends; a looping controller starts it again.
    const bool stoppedAtEnd = rate == 0 && c.looping && c.playRate != 0;
    if (rate == 0 && !stoppedAtEnd)
        return;
    if (stoppedAtEnd)
        rate = c.playRate;
    TimeValue start = 0, end = 0;
    PlayRange(c, start, end);
    const TimeValue now = GetMovieTime(c.movie, nullptr);
    // Playing forwards ends at the range's end and backwards at its start, with the boundary
    // itself counting as reached.
    const bool past = rate > 0 ? now >= end : now <= start;
    if (!past) {
        // Clearing the remembered rate keeps a pause from being taken for a stop at the end later,
        // when someone moves the time there, which would set a looping movie going again.
        if (stoppedAtEnd)
            c.playRate = 0;  // stopped elsewhere: by a caller, not by the end
        return;
    }
    // An empty range falls through to the stop below; looping over it would restart the movie on
    // every call.
    if (c.looping && end > start) {
        // The jump comes first because ResyncSound starts from the movie's current time. Backward
        // playing wraps from the start to the end.
        SetMovieTimeValue(c.movie, rate > 0 ? start : end);
        ResyncSound(c);
        SetMovieRate(c.movie, rate);
        return;
    }
    // Stops and then parks on the boundary, since the call may come late: with a range of 200 to
    // 500 noticed at 512, the movie is set back to 500. The remembered rate goes too, so the next
    // Settle sees a plain stop.
    c.playRate = 0;
    SetMovieRate(c.movie, 0);
    SetMovieTimeValue(c.movie, rate > 0 ? end : start);
}

void Play(ControllerRecord &c, Fixed rate) {
    // Remembered so Settle can restart a looping movie that stopped by itself. Rate 0 clears it,
    // which is what keeps a paused movie paused.
    c.playRate = rate;
    ResyncSound(c);
    if (rate == 0) {
        SetMovieRate(c.movie, 0);
        return;
    }
    TimeValue start = 0, end = 0;
    PlayRange(c, start, end);
    // Forwards, a time of 500 in a range of 200 to 500 goes back to 200, while 350 plays on from
    // where it is. Backwards the same rule applies with the ends swapped.
    const TimeValue now = GetMovieTime(c.movie, nullptr);
    // Play from where playing makes sense: at the end (or outside what plays) it starts over.
    if (rate > 0 && (now >= end || now < start))
        SetMovieTimeValue(c.movie, start);
    else if (rate < 0 && (now <= start || now > end))
        SetMovieTimeValue(c.movie, end);
    // With an empty range the movie is not started; if the controller loops, the next Settle finds
    // the boundary reached and clears the remembered rate.
    if (end > start)
        SetMovieRate(c.movie, rate);
}

namespace {

// Where the track shows its next (or previous) frame from `time` on; -1 when there is none.
TimeValue NextFrame(Track track, TimeValue time, bool forward) {
    // `found` begins at -1, so a search that writes nothing reads as no frame.
    auto search = [&](TimeValue from, bool ahead) {
        TimeValue found = -1;
        GetTrackNextInterestingTime(track, nextTimeStep, from, ahead ? fixed1 : -fixed1, &found, nullptr);
        // A frame that starts within the current unit shows from the next one on.
        if (found == from && ahead)
            found = from + 1;
        return found;
    };
    if (forward)
        return search(time, true);
    // Backwards the search first finds the start of the frame shown now; the one before is wanted.
    const TimeValue start = search(time, false);
    if (start < 0)
        return -1;
    const TimeValue after = search(start, true);
    if (after < 0 || after > time) {
        const TimeValue previous = search(start, false);
        // Within the first frame there is no earlier one, so the step goes to that frame's own
        // start.
        return previous >= 0 ? previous : start;
    }
    return start;
}

}  // namespace

// Takes one frame per round, each from the time the last round reached, and returns the time
// without moving the movie. Zero frames gives `time` back unchanged.
TimeValue StepTime(Movie movie, TimeValue time, int32_t frames) {
    const bool forward = frames > 0;
    const TimeValue length = GetMovieDuration(movie);
    // The count is widened before abs because the lowest 32-bit value has no positive counterpart
    // in 32 bits. The cap bounds the work for huge counts.
    for (int32_t n = 0; n < std::abs(int64_t(frames)) && n < 100000; ++n) {
        TimeValue best = -1;
        bool hasFrames = false;
        const int32_t count = GetMovieTrackCount(movie);
        for (int32_t i = 1; i <= count; ++i) {
            Track track = GetMovieIndTrack(movie, i);
            OSType type = 0;
            if (Media media = GetTrackMedia(track))
                GetMediaHandlerDescription(media, &type, nullptr, nullptr);
            if (type != kVideoMedia || !GetTrackEnabled(track))
                continue;
            // Tells a movie whose frames have run out in this direction, where stepping stops,
            // from one with no enabled video track, which steps by time instead.
            hasFrames = true;
            const TimeValue next = NextFrame(track, time, forward);
            // Picks the nearest change among the video tracks: forwards from 30, candidates 40 and
            // 50 give 40; backwards the largest wins. A candidate equal to the current time is
            // skipped, as it would make no progress.
            if (next >= 0 && next != time && (best < 0 || (forward ? next < best : next > best)))
                best = next;
        }
        if (best < 0 && hasFrames)
            break;  // at the first or last frame
        if (best < 0) {
            // No frames to step by: a tenth of a second.
            const TimeValue tenth = std::max<TimeValue>(1, GetMovieTimeScale(movie) / 10);
            best = forward ? time + tenth : time - tenth;
        }
        const TimeValue clamped = std::clamp<TimeValue>(best, 0, length);
        // Clamping has brought it back to where it was, at the movie's start or end, so further
        // rounds would change nothing.
        if (clamped == time)
            break;
        time = clamped;
    }
    return time;
}

void Step(ControllerRecord &c, int32_t frames) {
    // Stepping ends playing. With the remembered rate cleared, a looping controller does not start
    // again when a step lands on the end.
    c.playRate = 0;
    SetMovieRate(c.movie, 0);
    SetMovieTimeValue(c.movie, StepTime(c.movie, GetMovieTime(c.movie, nullptr), frames));
}

// Keeps one offscreen world and redraws it only when the time, the size or the valid flag demands
// it. The renderer gets the first chance to draw, then the movie's picture is used. The world
// stays the controller's own, and a change of box size disposes it, so callers must not keep the
// pointer.
GWorldPtr CurrentFrame(ControllerRecord &c) {
    if (c.movie == nullptr)
        return nullptr;
    Settle(c);
    Rect box{};
    GetMovieBox(c.movie, &box);
    const int width = box.right - box.left, height = box.bottom - box.top;
    // The error is checked together with the size because GetMovieBox returns nothing itself; an
    // empty box, as with sound alone, also gives no frame.
    if (GetMoviesError() != noErr || width <= 0 || height <= 0)
        return nullptr;
    // A Rect lists top, left, bottom, right, so the height comes before the width.
    Rect bounds{0, 0, int16_t(height), int16_t(width)};
    if (c.frame != nullptr) {
        PixMapHandle pixels = GetGWorldPixMap(c.frame);
        const Rect have = pixels ? (*pixels)->bounds : Rect{};
        if (have.right - have.left != width || have.bottom - have.top != height) {
            DisposeGWorld(c.frame);
            c.frame = nullptr;
        }
    }
    if (c.frame == nullptr) {
        if (QTNewGWorld(&c.frame, 32, &bounds, nullptr, nullptr, 0) != noErr) {
            c.frame = nullptr;
            return nullptr;
        }
        // A new world holds no picture yet, so a matching frameTime must not let it pass as drawn.
        c.frameValid = false;
    }
    const TimeValue now = GetMovieTime(c.movie, nullptr);
    if (c.frameValid && now == c.frameTime)
        return c.frame;
    c.frameTime = now;
    // Set before the renderer runs, so if the renderer invalidates the frame during its call, that
    // request survives and the next call draws again.
    c.frameValid = true;
    if (c.renderer != nullptr && c.renderer(c.rendererContext, c.frame))
        return c.frame;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // Drawing below needs the frame as the current port; the caller's port and device are saved
    // here and put back before returning.
    GetGWorld(&port, &device);
    SetGWorld(c.frame, nullptr);
    // Clears what the last frame left, which would otherwise show through where the picture does
    // not draw, or stay whole when there is no picture.
    EraseRect(&bounds);
    // A movie stopped at its end goes on showing its last frame: nothing is shown at the end time itself.
    const TimeValue duration = GetMovieDuration(c.movie);
    if (PicHandle picture = GetMoviePict(c.movie, now >= duration && duration > 0 ? duration - 1 : now)) {
        DrawPicture(picture, &bounds);
        // GetMoviePict makes a new picture for each call, so it is released after every draw.
        KillPicture(picture);
    }
    SetGWorld(port, device);
    return c.frame;
}

// One observer serves all controllers, and setting another replaces it. Movies that controllers
// already hold are not reported to it.
void SetControllerMovieObserver(MovieObserver observer) { gMovieObserver = observer; }

void SetControllerFrameRenderer(MovieController mc, FrameRenderer renderer, void *context) {
    // OnController needs a result, so functions that return nothing pass a 0 that is dropped.
    // Installing the same renderer with the same context again keeps the cached frame.
    OnController(mc, 0, [&](ControllerRecord &c) {
        if (c.renderer != renderer || c.rendererContext != context)
            c.frameValid = false;  // a new renderer draws the next frame afresh
        c.renderer = renderer;
        c.rendererContext = context;
        return 0;
    });
}

void SetControllerInputHandler(MovieController mc, InputHandler handler, void *context) {
    OnController(mc, 0, [&](ControllerRecord &c) {
        c.inputHandler = handler;
        c.inputContext = context;
        return 0;
    });
}

GWorldPtr ControllerFrame(MovieController mc) {
    return OnController(mc, GWorldPtr(nullptr), [](ControllerRecord &c) { return CurrentFrame(c); });
}

// Only marks the frame; the drawing waits for the next CurrentFrame, so several calls in a row
// cost one redraw.
void InvalidateControllerFrame(MovieController mc) {
    OnController(mc, 0, [](ControllerRecord &c) {
        c.frameValid = false;
        return 0;
    });
}

bool ControllerTakeInput(MovieController mc, const ControllerInput &input) {
    return OnController(mc, false, [&](ControllerRecord &c) { return TakeInput(c, input); });
}

}  // namespace qtcontroller

using namespace qtcontroller;

extern "C" {

MovieController NewMovieController(Movie theMovie, const Rect *movieRect, int32_t someFlags) {
    return ToolboxCall(MovieController(nullptr), [&]() -> MovieController {
        if (theMovie != nullptr) {
            // Called for the error it leaves, not for the scale: a bad movie is refused before any
            // record is made, and that error stays for the caller to read.
            GetMovieTimeScale(theMovie);
            if (GetMoviesError() != noErr)
                return nullptr;
            // This changes the movie's own box, from which the frame later takes its size.
            if (movieRect != nullptr)
                SetMovieBox(theMovie, movieRect);
        }
        auto record = std::make_unique<ControllerRecord>();
        record->movie = theMovie;
        // The record keeps its own token because DisposeMovieController needs it to unregister.
        // Until the release below, the unique_ptr frees the record if registering fails.
        record->token = qtcore::RegisterObject(RefKind::MovieController, record.get());
        if (record->token == 0) {
            SetMoviesError(memFullErr);
            return nullptr;
        }
        // The record is registered and released before the observer hears of it, so the observer
        // can already use `mc`, for instance to install a renderer.
        const MovieController mc = qtcore::ReferenceOf<MovieController>(record.release()->token);
        if (theMovie != nullptr && gMovieObserver != nullptr)
            gMovieObserver(mc, theMovie);
        return mc;
    });
}

// The movie is stopped but not disposed; it remains the caller's. Undo state, sound, window and
// frame go while the record is still registered, then the token, then the record itself, so
// nothing may touch `c` after the delete.
void DisposeMovieController(MovieController mc) {
    OnController(mc, 0, [](ControllerRecord &c) {
        if (c.movie != nullptr)
            SetMovieRate(c.movie, 0);
        ForgetUndo(c);
        ForgetSound(c);
        c.window.reset();
        if (c.frame != nullptr)
            DisposeGWorld(c.frame);
        qtcore::UnregisterObject(RefKind::MovieController, c.token);
        delete &c;
        // Clears errors the calls above may have left, so a completed dispose reports noErr.
        SetMoviesError(noErr);
        return 0;
    });
}

ComponentResult MCSetMovie(MovieController mc, Movie theMovie, WindowRef movieWindow, Point) {
    return OnController(mc, ComponentResult(badComponentInstance), [&](ControllerRecord &c) -> ComponentResult {
        // A controller opens its own window through MCSetVisible, so a caller's window is refused
        // before anything changes.
        if (movieWindow != nullptr)
            return paramErr;
        if (theMovie != nullptr) {
            GetMovieTimeScale(theMovie);
            if (GetMoviesError() != noErr)
                return invalidMovie;
        }
        // Giving the same movie again changes nothing: undo, sound and the cached frame are kept
        // and the observer is not called.
        if (c.movie != theMovie) {
            // The undo state and the sound belong to the old movie, so they are let go while
            // c.movie still points to it.
            ForgetUndo(c);
            ForgetSound(c);
            c.movie = theMovie;
            c.frameValid = false;
            // Called after the change and also for null, so the observer can drop what it kept for
            // the old movie.
            if (gMovieObserver != nullptr)
                gMovieObserver(mc, theMovie);
        }
        return noErr;
    });
}

Movie MCGetIndMovie(MovieController mc, int16_t index) {
    return OnController(mc, Movie(nullptr), [&](ControllerRecord &c) {
        Settle(c);  // whoever works on the movie next finds playing ended where it ends
        // A controller has a single movie, at index 0; other indexes give null.
        return index == 0 ? c.movie : nullptr;
    });
}

ComponentResult MCDoAction(MovieController mc, int16_t action, void *params) {
    return OnController(mc, ComponentResult(badComponentInstance),
                        [&](ControllerRecord &c) { return DoAction(c, action, params); });
}

ComponentResult MCGetControllerInfo(MovieController mc, int32_t *someFlags) {
    return OnController(mc, ComponentResult(badComponentInstance), [&](ControllerRecord &c) -> ComponentResult {
        if (someFlags == nullptr)
            return paramErr;
        // Collected in a local and stored once at the end. A controller without a movie still
        // reports editing and looping.
        int32_t info = 0;
        if (c.editing)
            info |= mcInfoEditingEnabled;
        if (c.looping)
            info |= mcInfoIsLooping;
        if (c.movie != nullptr) {
            // Without this, a movie that has run past the end of its range could still be reported
            // as playing.
            Settle(c);
            if (GetMovieRate(c.movie) != 0)
                info |= mcInfoIsPlaying;
            if (HasTrackOf(c.movie, kSoundMedia))
                info |= mcInfoHasSound;
            TimeValue begin = 0, duration = 0;
            GetMovieSelection(c.movie, &begin, &duration);
            // Copying needs just a selection that is not empty; cutting and clearing change the
            // movie, so they need editing enabled as well.
            if (duration > 0) {
                info |= mcInfoCopyAvailable;
                if (c.editing)
                    info |= mcInfoCutAvailable | mcInfoClearAvailable;
            }
            if (c.editing && c.undoState != nullptr)
                info |= mcInfoUndoAvailable;
        }
        *someFlags = info;
        return noErr;
    });
}

ComponentResult MCEnableEditing(MovieController mc, Boolean enabled) {
    return OnController(mc, ComponentResult(badComponentInstance), [&](ControllerRecord &c) -> ComponentResult {
        c.editing = enabled != 0;
        // Turning editing off drops the undo state, so turning it on again starts with nothing to
        // undo.
        if (!c.editing)
            ForgetUndo(c);
        return noErr;
    });
}

Boolean MCIsEditingEnabled(MovieController mc) {
    return OnController(mc, Boolean(0), [](ControllerRecord &c) { return Boolean(c.editing); });
}

TimeValue MCGetCurrentTime(MovieController mc, TimeScale *scale) {
    return OnController(mc, TimeValue(0), [&](ControllerRecord &c) -> TimeValue {
        // Without a movie the answer is 0 and `scale` is left as the caller set it.
        if (c.movie == nullptr)
            return 0;
        Settle(c);
        if (scale != nullptr)
            *scale = GetMovieTimeScale(c.movie);
        return GetMovieTime(c.movie, nullptr);
    });
}

// The same path as mcActionIdle through MCDoAction. It must be called regularly, since this is
// where a playing movie is stopped or looped and the window served.
ComponentResult MCIdle(MovieController mc) {
    return OnController(mc, ComponentResult(badComponentInstance),
                        [](ControllerRecord &c) { return DoAction(c, mcActionIdle, nullptr); });
}

ComponentResult MCSetVisible(MovieController mc, Boolean visible) {
    return OnController(mc, ComponentResult(badComponentInstance), [&](ControllerRecord &c) -> ComponentResult {
        if (!visible) {
            // Hiding lets the sound go before the window, the same order as in
            // DisposeMovieController. The movie's rate is not changed here.
            ForgetSound(c);
            c.window.reset();
            return noErr;
        }
        if (c.window == nullptr) {
            // Top, left, bottom, right: without a movie the window is 160 wide and 120 high.
            Rect box{0, 0, 120, 160};
            if (c.movie != nullptr) {
                GetMovieBox(c.movie, &box);
                if (box.right - box.left <= 0 || box.bottom - box.top <= 0)
                    box = Rect{0, 0, 0, 320};  // sound only: the bar alone
            }
            c.window = Window::Open("qzqt player", box.right - box.left, box.bottom - box.top);
            // A new window has neither title nor picture, so the remembered title and the valid
            // flag of the cached frame are reset before ServeWindow runs. A window that is already
            // open skips all this and is just served.
            c.windowTitle.clear();
            c.frameValid = false;
        }
        ServeWindow(c);
        // The window is looked at after serving, so an open that gave none ends up as paramErr.
        return c.window != nullptr ? noErr : ComponentResult(paramErr);
    });
}

Boolean MCGetVisible(MovieController mc) {
    // Visible means that a window exists; there is no separate flag to keep in step.
    return OnController(mc, Boolean(0), [](ControllerRecord &c) { return Boolean(c.window != nullptr); });
}

GWorldPtr QTLayerControllerFrame(MovieController mc) { return ControllerFrame(mc); }

// Null stands for a stale controller as well as for an edit that gave no movie.
Movie MCCut(MovieController mc) {
    return OnController(mc, Movie(nullptr), [](ControllerRecord &c) { return Cut(c); });
}

Movie MCCopy(MovieController mc) {
    return OnController(mc, Movie(nullptr), [](ControllerRecord &c) { return Copy(c); });
}

// For this and the edits below, a stale controller answers badComponentInstance; otherwise the
// result is the one the edit itself returns.
ComponentResult MCPaste(MovieController mc, Movie srcMovie) {
    return OnController(mc, ComponentResult(badComponentInstance),
                        [&](ControllerRecord &c) { return Paste(c, srcMovie); });
}

ComponentResult MCClear(MovieController mc) {
    return OnController(mc, ComponentResult(badComponentInstance), [](ControllerRecord &c) { return Clear(c); });
}

ComponentResult MCUndo(MovieController mc) {
    return OnController(mc, ComponentResult(badComponentInstance), [](ControllerRecord &c) { return Undo(c); });
}

ComponentResult MCTrimMovieSegment(MovieController mc) {
    return OnController(mc, ComponentResult(badComponentInstance), [](ControllerRecord &c) { return Trim(c); });
}

}  // extern "C"
