/* QTVideoTrack objects as the movie's track factories make them. */
#ifndef QZQT_TRACK_VIDEO_TRACK_H
#define QZQT_TRACK_VIDEO_TRACK_H

#include "qz/plugin.h"
#include "track/video_track_record.h"

/* The QTVideoTrack record of a video track object; null for a null object. */
QTVideoTrackRecord *QTVideoTrackOf(QZObject trackObject);

#endif
