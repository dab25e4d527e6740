// What the editing calls share: movie stretches moved between movies.
#pragma once

#include "editing/progress.h"
#include "movies/movie_records.h"

namespace qtediting {

// Every track's stretch into the destination (see InsertMovieSegment); the caller restores the
// destination on failure.
OSErr InsertMovieStretch(qtmovies::MovieRecord &source, qtmovies::MovieRecord &destination, int64_t srcIn,
                         int64_t srcDuration, int64_t dstIn, ProgressReport &progress);
OSErr DeleteMovieStretch(qtmovies::MovieRecord &movie, int64_t start, int64_t duration);
qtmovies::MovieRecord *CopyOfStretch(qtmovies::MovieRecord &movie, int64_t start, int64_t duration, OSErr &error);

}  // namespace qtediting
