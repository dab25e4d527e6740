/* QTSoundTrack objects as the movie's track factories make them. */
#pragma once

#include "qt/movies.h"
#include "qz/plugin.h"
#include "track/sound_track_record.h"

namespace qztrack {

/* The QTSoundTrack record of a sound track object; null for a null object. */
QTSoundTrackRecord *QTSoundTrackOf(QZObject trackObject);

/* Copies the format of the media's first sample description into the record; true when there was
 * one. Without one (a media that has no samples yet) the record keeps what it holds. */
bool ReadSoundFormat(Media media, QTSoundTrackRecord *record);

/* Refreshes balance, bass and treble from the media's handler, when it has one. */
void ReadSoundLevels(Media media, QTSoundTrackRecord *record);

}  // namespace qztrack
