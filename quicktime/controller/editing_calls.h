// The movie editing calls the edit commands stand on. They are weak: until the layer has them, each
// is null and the command gives its neutral result.
#pragma once

#include "qt/movies.h"

#define QT_CONTROLLER_WEAK __attribute__((weak, visibility("default")))

extern "C" {
QT_CONTROLLER_WEAK Movie CutMovieSelection(Movie theMovie);
QT_CONTROLLER_WEAK Movie CopyMovieSelection(Movie theMovie);
QT_CONTROLLER_WEAK void PasteMovieSelection(Movie theMovie, Movie src);
QT_CONTROLLER_WEAK void ClearMovieSelection(Movie theMovie);
QT_CONTROLLER_WEAK OSErr UseMovieEditState(Movie theMovie, MovieEditState toState);
QT_CONTROLLER_WEAK Movie NewMovieFromScrap(int32_t newMovieFlags);
QT_CONTROLLER_WEAK OSErr PutMovieOnScrap(Movie theMovie, int32_t movieScrapFlags);
}
