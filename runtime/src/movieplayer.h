// The host's MoviePlayer: a control that shows a host Movie through a movie controller.
#pragma once

#include "host.h"
#include "qt/moviecontroller.h"

namespace qzruntime {

extern ClassDescription kMoviePlayerClass;

// The player's controller, following the movie its Movie shows now; null without a movie (or for
// an object that is no MoviePlayer).
MovieController PlayerController(qzh_object *player);

}  // namespace qzruntime
