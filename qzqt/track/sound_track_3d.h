/* QTSoundTrack's 3D audio methods: a whole QT3DAudio settings object onto the track, or a new one
 * from it, through the track's sound localization settings. */
#pragma once

#include "qz/plugin.h"

namespace qztrack {

/* Set3D(threeDeeAudio As QT3DAudio): nil does nothing. */
void SoundTrackSet3D(QZObject instance, QZObject threeDeeAudio) noexcept;
/* Get3D() As QT3DAudio: nil when the track gives no settings, or a block too short to hold the
 * object's 84 bytes; the object made for the answer is then released. */
QZObject SoundTrackGet3D(QZObject instance) noexcept;

}  // namespace qztrack
