// Time, selection, track count and pictures of an EditableMovie. The record caches the time and
// the selection as last read or set here; EOF, Picture and CommitChanges use those cached values.
#include "movie/movie_timing.h"

#include "convert/convert.h"
#include "movierecord/editable_movie.h"
#include "qt/movies.h"

namespace qzmovie {

using namespace qzconvert;
using namespace qzmovierecord;

namespace {

// Reads and moves a movie's time and selection, converting between seconds and the movie's own
// units with the time scale fetched on each call. Position and the selection members speak in
// seconds, the TimeValue members in raw units. Time setters store the value in the record and send
// it to the movie in the same call, and the time and selection getters refresh the record on the
// way. Without a record, getters give 0, false or nil and setters do nothing.
double MovieTimeToSeconds(Movie movie, TimeValue value) { return TimeToSeconds(value, GetMovieTimeScale(movie)); }

TimeValue SecondsToMovieTime(Movie movie, double seconds) {
    return SecondsToTimeValue(seconds, GetMovieTimeScale(movie));
}

// Refreshes both cached selection values from the movie.
void ReadSelection(EditableMovieRecord *record) {
    GetMovieSelection(record->movie, &record->selectionStart, &record->selectionDuration);
}

}  // namespace

int32_t GetEditableMovieTrackCount(QZObject instance, int32_t) noexcept {
    const EditableMovieRecord *record = EditableMovieOf(instance);
    return record != nullptr ? GetMovieTrackCount(record->movie) : 0;
}

double GetEditableMoviePosition(QZObject instance, int32_t) noexcept {
    EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return 0.0;
    // The null argument asks for no time record; the returned value is in the movie's scale, the
    // unit the cache is kept in.
    record->currentTime = GetMovieTime(record->movie, nullptr);
    return MovieTimeToSeconds(record->movie, record->currentTime);
}

void SetEditableMoviePosition(QZObject instance, int32_t, double seconds) noexcept {
    EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return;
    TimeValue value = SecondsToMovieTime(record->movie, seconds);
    const TimeValue duration = GetMovieDuration(record->movie);
    // The clamped value is what gets cached. With a duration of 6000 units, a request for 7200 is
    // stored as 6000, and EOF then reads true.
    if (value < 0)
        value = 0;
    else if (value > duration)
        value = duration;
    record->currentTime = value;
    SetMovieTimeToValue(record->movie, value);
    // Raises the host's change count but leaves the changed flag alone, so moving the position
    // does not by itself make the destructor write the movie.
    CountMovieChange(record);
}

double GetEditableMovieDuration(QZObject instance, int32_t) noexcept {
    const EditableMovieRecord *record = EditableMovieOf(instance);
    return record != nullptr ? MovieTimeToSeconds(record->movie, GetMovieDuration(record->movie)) : 0.0;
}

Boolean GetEditableMovieEOF(QZObject instance, int32_t) noexcept {
    const EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return 0;
    // Compares the cached time without asking the movie, so a movie that has moved on since the
    // last read or set is not noticed until Position or TimeValue is read. A movie of duration 0
    // with a cached time of 0 is at its end.
    return record->currentTime >= GetMovieDuration(record->movie) ? 1 : 0;
}

QZObject GetEditableMoviePicture(QZObject instance, int32_t) noexcept {
    const EditableMovieRecord *record = EditableMovieOf(instance);
    // The frame is taken at the cached time, so setting Position first chooses the picture.
    return record != nullptr ? HostPictureFromQuickTimePicture(GetMoviePict(record->movie, record->currentTime))
                             : nullptr;
}

QZObject GetEditableMoviePoster(QZObject instance, int32_t) noexcept {
    const EditableMovieRecord *record = EditableMovieOf(instance);
    return record != nullptr ? HostPictureFromQuickTimePicture(GetMoviePosterPict(record->movie)) : nullptr;
}

int32_t GetEditableMovieTimeScale(QZObject instance, int32_t) noexcept {
    const EditableMovieRecord *record = EditableMovieOf(instance);
    return record != nullptr ? GetMovieTimeScale(record->movie) : 0;
}

void SetEditableMovieTimeScale(QZObject instance, int32_t, int32_t timeScale) noexcept {
    EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return;
    SetMovieTimeScale(record->movie, timeScale);
    // The time scale is part of what is saved, so the destructor must write the movie.
    record->changed = 1;
    CountMovieChange(record);
}

int32_t GetEditableMovieTimeValue(QZObject instance, int32_t) noexcept {
    EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return 0;
    record->currentTime = GetMovieTime(record->movie, nullptr);
    return record->currentTime;
}

void SetEditableMovieTimeValue(QZObject instance, int32_t, int32_t value) noexcept {
    EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return;
    // Taken as movie units and, unlike Position, not clamped here: the cache holds exactly what
    // was passed.
    record->currentTime = value;
    SetMovieTimeToValue(record->movie, value);
    // Unlike Position, this setter also marks the movie for writing on close.
    record->changed = 1;
    CountMovieChange(record);
}

int32_t GetEditableMovieTimeDuration(QZObject instance, int32_t) noexcept {
    const EditableMovieRecord *record = EditableMovieOf(instance);
    return record != nullptr ? GetMovieDuration(record->movie) : 0;
}

// SelStart and SelLength: each reads the selection afresh and sets its own part, sending the other
// part as last cached.
namespace {

using SelectionPart = int32_t EditableMovieRecord::*;

double GetSelectionPart(QZObject instance, SelectionPart part) {
    EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return 0.0;
    // Refreshes both parts, whichever was asked for, so a setter called next sends an up-to-date
    // value for the other part.
    ReadSelection(record);
    return MovieTimeToSeconds(record->movie, record->*part);
}

void SetSelectionPart(QZObject instance, SelectionPart part, double seconds) {
    EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return;
    // Only the named part changes. With a cached start of 600 and length of 300 at scale 600,
    // setting SelStart to 2.0 sends 1200 and 300: the length is kept and the end moves along.
    record->*part = SecondsToMovieTime(record->movie, seconds);
    SetMovieSelection(record->movie, record->selectionStart, record->selectionDuration);
    record->changed = 1;
}

}  // namespace

double GetEditableMovieSelStart(QZObject instance, int32_t) noexcept {
    return GetSelectionPart(instance, &EditableMovieRecord::selectionStart);
}

void SetEditableMovieSelStart(QZObject instance, int32_t, double seconds) noexcept {
    SetSelectionPart(instance, &EditableMovieRecord::selectionStart, seconds);
}

double GetEditableMovieSelLength(QZObject instance, int32_t) noexcept {
    return GetSelectionPart(instance, &EditableMovieRecord::selectionDuration);
}

// The cached start is kept, so a new length moves only the end of the selection.
void SetEditableMovieSelLength(QZObject instance, int32_t, double seconds) noexcept {
    SetSelectionPart(instance, &EditableMovieRecord::selectionDuration, seconds);
}

}  // namespace qzmovie
