/* Movie controllers: play, step and edit one movie, shown in a window when a display is there and
 * headless otherwise. A MovieController is checked on every call: a stale or foreign one answers
 * badComponentInstance (and null, 0 or false). Calls run on the host's thread; while a window is
 * open, MCIdle takes its input and redraws it. */
#ifndef QT_MOVIECONTROLLER_H
#define QT_MOVIECONTROLLER_H

#include "qt/components.h"
#include "qt/movies.h"
#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueWindowPtr *WindowRef;

/* NewMovieController flags. */
enum {
    mcTopLeftMovie = 1 << 0,
    mcScaleMovieToFit = 1 << 1,
    mcWithBadge = 1 << 2,
    mcNotVisible = 1 << 3,
    mcWithFrame = 1 << 4
};

/* MCDoAction actions and what `params` carries. Actions that take a value take it in the pointer
 * itself; actions that answer take the address of the answer. */
enum {
    mcActionIdle = 1,                  /* none */
    mcActionDraw = 2,                  /* none */
    mcActionPlay = 8,                  /* Fixed rate as the value; 0 stops */
    mcActionGoToTime = 12,             /* const TimeRecord * */
    mcActionSetVolume = 14,            /* the 8.8 volume as the value (low 16 bits) */
    mcActionGetVolume = 15,            /* int16_t * */
    mcActionStep = 18,                 /* frames as the value (negative: backwards) */
    mcActionSetLooping = 19,           /* Boolean as the value */
    mcActionGetLooping = 20,           /* Boolean * */
    mcActionSetSelectionBegin = 29,    /* const TimeRecord * */
    mcActionSetSelectionDuration = 30, /* const TimeRecord * */
    mcActionSetPlaySelection = 34,     /* Boolean as the value */
    mcActionGetPlaySelection = 35,     /* Boolean * */
    mcActionSetFlags = 38,             /* int32_t flags as the value */
    mcActionGetFlags = 39,             /* int32_t * */
    mcActionGetPlayRate = 42,          /* Fixed * */
    mcActionGetSelectionBegin = 53,    /* TimeRecord * */
    mcActionGetSelectionDuration = 54  /* TimeRecord * */
};

/* mcActionSetFlags / mcActionGetFlags. */
enum {
    mcFlagSuppressMovieFrame = 1 << 0,
    mcFlagSuppressStepButtons = 1 << 1,
    mcFlagSuppressSpeakerButton = 1 << 2,
    mcFlagsUseWindowPalette = 1 << 3,
    mcFlagsDontInvalidate = 1 << 4
};

/* MCGetControllerInfo bits. */
enum {
    mcInfoUndoAvailable = 1 << 0,
    mcInfoCutAvailable = 1 << 1,
    mcInfoCopyAvailable = 1 << 2,
    mcInfoPasteAvailable = 1 << 3,
    mcInfoClearAvailable = 1 << 4,
    mcInfoHasSound = 1 << 5,
    mcInfoIsPlaying = 1 << 6,
    mcInfoIsLooping = 1 << 7,
    mcInfoIsInPalindrome = 1 << 8,
    mcInfoEditingEnabled = 1 << 9
};

/* A controller for the movie (which may be null: MCSetMovie gives it one later). movieRect, when
 * given, is where the movie is shown; otherwise its own box. The controller starts headless:
 * MCSetVisible opens its window. Null (and GetMoviesError) when no controller can be made. */
QT_API MovieController NewMovieController(Movie theMovie, const Rect *movieRect, int32_t someFlags);
/* Stops the movie, closes the window; the movie itself stays. */
QT_API void DisposeMovieController(MovieController mc);

/* The controller's movie becomes theMovie (null: none); movieWindow must be null. The one level of
 * undo is forgotten. */
QT_API ComponentResult MCSetMovie(MovieController mc, Movie theMovie, WindowRef movieWindow, Point where);
/* The controller's movie for index 0; null otherwise or without one. */
QT_API Movie MCGetIndMovie(MovieController mc, int16_t index);

/* noErr when the action was done; badComponentSelector for an action the controller does not take,
 * paramErr for a missing answer address, invalidMovie when the controller has no movie. */
QT_API ComponentResult MCDoAction(MovieController mc, int16_t action, void *params);
QT_API ComponentResult MCGetControllerInfo(MovieController mc, int32_t *someFlags);
QT_API ComponentResult MCEnableEditing(MovieController mc, Boolean enabled);
QT_API Boolean MCIsEditingEnabled(MovieController mc);
/* The movie's current time; *scale (when not null) receives the movie's time scale. */
QT_API TimeValue MCGetCurrentTime(MovieController mc, TimeScale *scale);
/* Periodic work: ends playing at the end (or at the selection's end when only the selection plays),
 * and while the window is open, takes its input and redraws it. Playing time moves on without it. */
QT_API ComponentResult MCIdle(MovieController mc);

/* The window: opened when a display can show one, closed otherwise; MCGetVisible says which. */
QT_API ComponentResult MCSetVisible(MovieController mc, Boolean visible);
QT_API Boolean MCGetVisible(MovieController mc);

/* Edit commands on the movie's selection, while editing is enabled; each one (MCCopy aside) can be
 * undone by MCUndo, whose second call redoes. MCCut and MCCopy answer a new movie holding the
 * selection (the caller disposes it), null when nothing was taken. MCPaste pastes srcMovie, or what
 * the scrap holds when it is null. */
QT_API Movie MCCut(MovieController mc);
QT_API Movie MCCopy(MovieController mc);
QT_API ComponentResult MCPaste(MovieController mc, Movie srcMovie);
QT_API ComponentResult MCClear(MovieController mc);
QT_API ComponentResult MCUndo(MovieController mc);
/* Keeps only the selection. */
QT_API ComponentResult MCTrimMovieSegment(MovieController mc);

/* Of this layer: the frame the controller shows now, window or not (32-bit, the size of the movie's
 * box), owned by the controller and valid until its next call; null without a movie or a box. */
QT_API GWorldPtr QTLayerControllerFrame(MovieController mc);

#ifdef __cplusplus
}
#endif

#endif
