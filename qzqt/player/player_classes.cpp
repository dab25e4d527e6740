// The MoviePlayer extension; members join as they are built.
#include "player/player_classes.h"

#include "class/describe.h"

namespace qzplayer {

using namespace qzclass;

ClassDescription gMoviePlayerExtension = DescribeClass("MoviePlayer", nullptr, 0);

}  // namespace qzplayer
