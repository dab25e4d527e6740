/* EditableMovie members that edit the movie as a whole: segments, the clipboard commands, the two
 * edit state slots and Flatten. */
#pragma once

#include "qt/types.h"
#include "qz/plugin.h"

namespace qzmovie {

// Declares the functions that the EditableMovie method table hands to the host. They take the
// object as their first argument and, being noexcept, must not let an exception out to the host.
// Positions and durations given as double are seconds, while the Integer times of
// EditableMovieDataSize are units of the movie's time scale. A parameter changed here has to be
// changed in the table's declaration text too, since the compiler does not compare them.
int32_t EditableMovieDataSize(QZObject instance, int32_t startTime, int32_t durationTime) noexcept;
void EditableMovieInsertMovieSegment(QZObject instance, QZObject sourceMovie, double sourcePosition,
                                     double sourceDuration, double destinationPosition, Boolean showProgress) noexcept;
void EditableMovieAppendMovieSegment(QZObject instance, QZObject sourceMovie, double sourcePosition,
                                     double sourceDuration, Boolean showProgress) noexcept;
void EditableMovieScaleMovieSegment(QZObject instance, double startPosition, double oldDuration, double newDuration,
                                    Boolean showProgress) noexcept;
void EditableMovieClear(QZObject instance) noexcept;
void EditableMovieCopy(QZObject instance) noexcept;
void EditableMovieCut(QZObject instance) noexcept;
void EditableMoviePaste(QZObject instance) noexcept;
void EditableMovieSetUndoEditState(QZObject instance) noexcept;
void EditableMovieSetRedoEditState(QZObject instance) noexcept;
void EditableMovieRestoreUndoEditState(QZObject instance) noexcept;
void EditableMovieRestoreRedoEditState(QZObject instance) noexcept;
void EditableMovieFlatten(QZObject instance, QZObject destination, Boolean resourceFork, Boolean fastStart,
                          Boolean showProgress) noexcept;

}  // namespace qzmovie
