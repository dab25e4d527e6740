// Track objects for the tracks of an EditableMovie; each holds its own lock on the movie object.
#include "movie/movie_tracks.h"

#include "movie/editable_movie.h"
#include "qt/movies.h"
#include "track/track.h"

QZObject EditableMovieTrack(QZObject instance, int32_t index) noexcept {
    const EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return nullptr;
    Track track = GetMovieIndTrack(record->movie, index);
    if (track == nullptr)
        return nullptr;
    return NewTrackObject("QTTrack", instance, track);
}
