/* EditableMovie methods that hand out the movie's tracks as track objects and add new tracks.
 * Every call makes a new object holding its own lock on the movie object. */
#pragma once

#include "qz/plugin.h"

namespace qzmovie {

/* Track(index As Integer) As QTTrack: any track, numbered from 1, as a plain QTTrack. */
QZObject EditableMovieTrack(QZObject instance, int32_t index) noexcept;
/* SoundTrack(index As Integer) As QTSoundTrack: nil unless the track has sound media. */
QZObject EditableMovieSoundTrack(QZObject instance, int32_t index) noexcept;
/* VideoTrack(index As Integer) As QTVideoTrack: nil unless the track has video media. */
QZObject EditableMovieVideoTrack(QZObject instance, int32_t index) noexcept;
/* NewVideoTrack(width, height, frameRate As double) As QTVideoTrack */
QZObject EditableMovieNewVideoTrackAtRate(QZObject instance, int32_t width, int32_t height, double frameRate) noexcept;
/* NewVideoTrack(width, height, timeScale, frameDuration) As QTVideoTrack */
QZObject EditableMovieNewVideoTrack(QZObject instance, int32_t width, int32_t height, int32_t timeScale,
                                    int32_t frameDuration) noexcept;
/* NewSoundTrack() As QTSoundTrack: 44.1 kHz, 16 bits, stereo until samples say otherwise. */
QZObject EditableMovieNewSoundTrack(QZObject instance) noexcept;

}  // namespace qzmovie
