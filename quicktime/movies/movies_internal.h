// The Movie Toolbox's last error, set by every toolbox call of the layer.
#pragma once

#include "qt/movies.h"

namespace qtmovies {

void SetMoviesError(OSErr error);

}  // namespace qtmovies
