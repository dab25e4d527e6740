/* Track segment editing: stretches of another track of the same kind copied or referred to, empty
 * time in sound tracks, and stretches deleted from any track. A nil source track returns at once. */
#pragma once

#include "qt/types.h"
#include "qz/plugin.h"

namespace qztrack {

void InsertVideoTrackSegment(QZObject instance, QZObject sourceTrack, double sourcePosition, double sourceDuration,
                             double destinationPosition, Boolean copyMedia, Boolean showProgress) noexcept;
void AppendVideoTrackSegment(QZObject instance, QZObject sourceTrack, double sourcePosition, double sourceDuration,
                             Boolean copyMedia, Boolean showProgress) noexcept;
void InsertSoundTrackSegment(QZObject instance, QZObject sourceTrack, double sourcePosition, double sourceDuration,
                             double destinationPosition, Boolean copyMedia, Boolean showProgress) noexcept;
void InsertEmptySoundTrackSegment(QZObject instance, double thePosition, double theDuration) noexcept;
void AppendSoundTrackSegment(QZObject instance, QZObject sourceTrack, double sourcePosition, double sourceDuration,
                             Boolean copyMedia, Boolean showProgress) noexcept;
void DeleteTrackSegment(QZObject instance, double startTime, double duration) noexcept;

}  // namespace qztrack
