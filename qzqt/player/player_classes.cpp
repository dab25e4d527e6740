// The MoviePlayer extension; members join as they are built.
#include "player/player_classes.h"

#include "plugin/describe.h"

ClassDescription gMoviePlayerExtension = DescribeClass("MoviePlayer", nullptr, 0);
