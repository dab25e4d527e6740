// QTTrack; members join as they are built.
#include "plugin/describe.h"
#include "track/track_classes.h"
#include "track/track_record.h"

ClassDescription gQTTrackClass = DescribeClass("QTTrack", nullptr, sizeof(QTTrackRecord));
