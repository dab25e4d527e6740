// Where a movie's tracks lie: each track's rectangle through its matrix, the movie's natural bounds,
// and the movie box, which the movie matrix maps those bounds onto. Only scale and translation of
// the matrices are honoured.
#pragma once

#include "moviefile/movie.h"
#include "qt/types.h"

namespace qtmovies {

// The track's rectangle in movie coordinates before the movie matrix; empty for tracks without size.
Rect TrackRect(const qtmoviefile::Track &track);
// The union of the tracks' rectangles (not moved to the origin).
Rect TracksBounds(const qtmoviefile::Movie &movie);
// The box: the tracks' bounds at the origin, through the movie matrix.
Rect MovieBox(const qtmoviefile::Movie &movie);
// Sets the movie matrix so that the box becomes `box`.
void SetMovieBoxMatrix(qtmoviefile::Movie &movie, const Rect &box);
// Where a track's rectangle lands in the movie box, relative to the box's top left corner.
Rect TrackRectInBox(const qtmoviefile::Movie &movie, const qtmoviefile::Track &track);

}  // namespace qtmovies
