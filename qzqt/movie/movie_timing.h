/* EditableMovie members that report and move the movie's time and selection, count its tracks and
 * picture it. Handlers follow the host's calling rules (getters and setters take an ignored 32-bit
 * argument after the instance). */
#pragma once

#include "qt/types.h"
#include "qz/plugin.h"

namespace qzmovie {

int32_t GetEditableMovieTrackCount(QZObject instance, int32_t) noexcept;
double GetEditableMoviePosition(QZObject instance, int32_t) noexcept;
void SetEditableMoviePosition(QZObject instance, int32_t, double seconds) noexcept;
double GetEditableMovieDuration(QZObject instance, int32_t) noexcept;
Boolean GetEditableMovieEOF(QZObject instance, int32_t) noexcept;
QZObject GetEditableMoviePicture(QZObject instance, int32_t) noexcept;
QZObject GetEditableMoviePoster(QZObject instance, int32_t) noexcept;
int32_t GetEditableMovieTimeScale(QZObject instance, int32_t) noexcept;
void SetEditableMovieTimeScale(QZObject instance, int32_t, int32_t timeScale) noexcept;
int32_t GetEditableMovieTimeValue(QZObject instance, int32_t) noexcept;
void SetEditableMovieTimeValue(QZObject instance, int32_t, int32_t value) noexcept;
int32_t GetEditableMovieTimeDuration(QZObject instance, int32_t) noexcept;
double GetEditableMovieSelStart(QZObject instance, int32_t) noexcept;
void SetEditableMovieSelStart(QZObject instance, int32_t, double seconds) noexcept;
double GetEditableMovieSelLength(QZObject instance, int32_t) noexcept;
void SetEditableMovieSelLength(QZObject instance, int32_t, double seconds) noexcept;

}  // namespace qzmovie
