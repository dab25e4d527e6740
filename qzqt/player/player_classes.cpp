// The MoviePlayer extension; members join as they are built.
#include "player/player_classes.h"

#include "class/describe.h"
#include "player/qtvr_members.h"

namespace qzplayer {

using namespace qzclass;

namespace {

PropertyDescription kProperties[] = {QZQT_QTVR_PLAYER_PROPERTIES};
MethodDescription kMethods[] = {QZQT_QTVR_PLAYER_METHODS};

}  // namespace

ClassDescription gMoviePlayerExtension = DescribeClass("MoviePlayer", nullptr, 0, kProperties, kMethods);

}  // namespace qzplayer
