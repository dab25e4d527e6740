/* Class description of the MoviePlayer extension. */
#pragma once

#include "qz/plugin.h"

namespace qzplayer {

extern ClassDescription gMoviePlayerExtension;

}  // namespace qzplayer
