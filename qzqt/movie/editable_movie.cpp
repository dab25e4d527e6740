// Shared access to EditableMovie objects for the movie, track and user data classes.
#include "movie/editable_movie.h"

#include "host/host.h"
#include "movie/movie_classes.h"

namespace {

// Where the host keeps its movie's change count, relative to the EditableMovie record.
constexpr ptrdiff_t kChangeCountOffset = -16;

}  // namespace

EditableMovieRecord *EditableMovieOf(QZObject movieObject) {
    return static_cast<EditableMovieRecord *>(ClassData(movieObject, &gEditableMovieClass));
}

void CountMovieChange(EditableMovieRecord *record) {
    if (record == nullptr)
        return;
    auto *changeCount = reinterpret_cast<int32_t *>(reinterpret_cast<char *>(record) + kChangeCountOffset);
    *changeCount += 1;
}

void SetMovieTimeToValue(Movie movie, TimeValue value) {
    TimeRecord time = {};
    time.value.hi = 0;
    time.value.lo = static_cast<uint32_t>(value);
    time.scale = GetMovieTimeScale(movie);
    time.base = GetMovieTimeBase(movie);
    SetMovieTime(movie, &time);
}
