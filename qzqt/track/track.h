/* Track objects: how a new one is made for a track of a movie, and the QTTrack record of any. */
#pragma once

#include "qt/types.h"
#include "qz/plugin.h"
#include "track/track_record.h"

namespace qztrack {

/* The QTTrack record of a track object (of any track class); null for a null object. */
QTTrackRecord *QTTrackOf(QZObject trackObject);

/* A new object of the track class for the track, holding a lock on the movie object; nil when
 * the host makes none. */
QZObject NewTrackObject(const char *className, QZObject movieObject, Track track);

}  // namespace qztrack
