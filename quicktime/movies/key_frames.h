// Sync samples of tracks whose files have no sync sample table although their codec has difference
// frames: read from the samples once, when the movie opens, before any picture is decoded.
#pragma once

#include "movies/movie_records.h"

namespace qtmovies {

void FindKeyFrames(MovieRecord &movie);

}  // namespace qtmovies
