// QTSoundTrack; members join as they are built.
#include "plugin/describe.h"
#include "track/sound_track_record.h"
#include "track/track_classes.h"

ClassDescription gQTSoundTrackClass = DescribeClass("QTSoundTrack", "QTTrack", kQTSoundTrackDataSize);
