// The MoviePlayer extension; members join as they are built.
#include "player/player_classes.h"

#include "player/qtvr_members.h"
#include "plugin/describe.h"

namespace {

PropertyDescription kProperties[] = {QZQT_QTVR_PLAYER_PROPERTIES};
MethodDescription kMethods[] = {QZQT_QTVR_PLAYER_METHODS};

ClassDescription Describe() {
    ClassDescription description = DescribeClass("MoviePlayer", nullptr, 0);
    description.properties = kProperties;
    description.propertyCount = CountOf(kProperties);
    description.methods = kMethods;
    description.methodCount = CountOf(kMethods);
    return description;
}

}  // namespace

ClassDescription gMoviePlayerExtension = Describe();
