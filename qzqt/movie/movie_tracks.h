/* EditableMovie methods that hand out the movie's tracks as track objects. */
#ifndef QZQT_MOVIE_MOVIE_TRACKS_H
#define QZQT_MOVIE_MOVIE_TRACKS_H

#include "qz/plugin.h"

/* Track(index As Integer) As QTTrack: any track, numbered from 1, as a plain QTTrack. */
QZObject EditableMovieTrack(QZObject instance, int32_t index) noexcept;

#endif
