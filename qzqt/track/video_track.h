/* QTVideoTrack objects as the movie's track factories make them. */
#pragma once

#include "qz/plugin.h"
#include "track/video_track_record.h"

namespace qztrack {

/* The QTVideoTrack record of a video track object; null for a null object. */
QTVideoTrackRecord *QTVideoTrackOf(QZObject trackObject);

}  // namespace qztrack
