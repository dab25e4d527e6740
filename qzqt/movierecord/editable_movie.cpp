// Shared access to EditableMovie objects for the movie, track and user data classes.
#include "movierecord/editable_movie.h"

#include "host/host.h"

namespace qzmovierecord {

namespace {

// Where the host keeps its movie's change count, relative to the EditableMovie record.
constexpr ptrdiff_t kChangeCountOffset = -16;

const ClassDescription *gRegisteredClass = nullptr;

}  // namespace

void SetEditableMovieClass(const ClassDescription *description) { gRegisteredClass = description; }

EditableMovieRecord *EditableMovieOf(QZObject movieObject) {
    return static_cast<EditableMovieRecord *>(qzhost::ClassData(movieObject, gRegisteredClass));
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

}  // namespace qzmovierecord
