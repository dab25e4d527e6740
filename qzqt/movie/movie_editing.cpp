// Editing the movie of an EditableMovie as a whole. No member reports an error: QuickTime's result
// decides only whether the movie counts as changed.
#include "movie/movie_editing.h"

#include "convert/convert.h"
#include "host/host.h"
#include "movierecord/editable_movie.h"
#include "qt/movies.h"

namespace qzmovie {

using namespace qzconvert;
using namespace qzhost;
using namespace qzmovierecord;

namespace {

// Carries out the edits that act on a whole movie: segments, clipboard commands, saved edit states
// and a flattened copy in a new file. Most members find the record with EditableMovieOf and work
// on its movie, while Flatten asks the host for the movie instead. Times given in seconds pass
// through InScaleOf, because QuickTime counts in units of a movie's own time scale. Edits are
// noted in two places, the record's changed flag and the host's change count.
constexpr long kFlattenFlags = flattenAddMovieToDataFork;
// Places the movie resource ahead of the media data, so that a player receiving the file from the
// front can start before all of it has arrived.
constexpr long kFastStartFlags = flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData;
// An existing file at the destination is replaced, and no separate resource file is made, which
// fits the flags above that put the movie into the data fork.
constexpr long kFlattenFileFlags = createMovieFileDeleteCurFile | createMovieFileDontCreateResFile;

const MovieProgressUPP kDefaultProgress = reinterpret_cast<MovieProgressUPP>(intptr_t(-1));

// Installs QuickTime's default progress procedure for good: later long operations show it too.
void ShowProgress(Movie movie, Boolean showProgress) {
    if (showProgress)
        SetMovieProgressProc(movie, kDefaultProgress, 0);
}

TimeValue InScaleOf(Movie movie, double seconds) { return SecondsToTimeValue(seconds, GetMovieTimeScale(movie)); }

// Needs a record that is not null, since the flag is written before CountMovieChange makes its own
// check.
void MarkChanged(EditableMovieRecord *record) {
    record->changed = 1;
    CountMovieChange(record);
}

// The pointer to member picks the undo or the redo slot, so both commands share this code. A slot
// owns at most one state, and the old one is disposed of before it is overwritten, or it would
// leak.
void StoreEditState(EditableMovieRecord *record, MovieEditState EditableMovieRecord::*slot) {
    if (record == nullptr)
        return;
    if (record->*slot != nullptr)
        DisposeMovieEditState(record->*slot);
    record->*slot = NewMovieEditState(record->movie);
}

void RestoreEditState(EditableMovieRecord *record, MovieEditState EditableMovieRecord::*slot) {
    if (record == nullptr)
        return;
    // The state stays in its slot after use, so it can be restored again until a new one is
    // stored.
    if (record->*slot != nullptr)
        UseMovieEditState(record->movie, record->*slot);
    MarkChanged(record);
}

// The source's segment into the movie at `destinationIn`, in the movie's time scale.
void InsertSegmentOf(EditableMovieRecord *record, Movie source, double sourcePosition, double sourceDuration,
                     TimeValue destinationIn, Boolean showProgress) {
    ShowProgress(record->movie, showProgress);
    // The two source times use the source's scale and the destination uses the target's. With
    // scales of 1000 and 600, a position of 2 seconds is 2000 in the source and 1200 in the
    // target.
    InsertMovieSegment(source, record->movie, InScaleOf(source, sourcePosition), InScaleOf(source, sourceDuration),
                       destinationIn);
    CountMovieChange(record);
}

}  // namespace

// Takes both times in the movie's own units and not in seconds, unlike the segment members below.
int32_t EditableMovieDataSize(QZObject instance, int32_t startTime, int32_t durationTime) noexcept {
    const EditableMovieRecord *record = EditableMovieOf(instance);
    return record != nullptr ? GetMovieDataSize(record->movie, startTime, durationTime) : 0;
}

void EditableMovieInsertMovieSegment(QZObject instance, QZObject sourceMovie, double sourcePosition,
                                     double sourceDuration, double destinationPosition, Boolean showProgress) noexcept {
    EditableMovieRecord *record = EditableMovieOf(instance);
    Movie source = sourceMovie != nullptr ? getMovieMovie(sourceMovie) : nullptr;
    if (record == nullptr || source == nullptr)
        return;
    const TimeValue destinationIn = InScaleOf(record->movie, destinationPosition);
    // An empty movie has no time to insert at, so empty time is added up to the destination first.
    // At a scale of 600 and a destination of 2 seconds, units 0 to 1200 become empty and the
    // source starts at 1200.
    if (GetMovieDuration(record->movie) == 0)
        InsertEmptyMovieSegment(record->movie, 0, destinationIn);
    InsertSegmentOf(record, source, sourcePosition, sourceDuration, destinationIn, showProgress);
}

void EditableMovieAppendMovieSegment(QZObject instance, QZObject sourceMovie, double sourcePosition,
                                     double sourceDuration, Boolean showProgress) noexcept {
    EditableMovieRecord *record = EditableMovieOf(instance);
    Movie source = sourceMovie != nullptr ? getMovieMovie(sourceMovie) : nullptr;
    if (record == nullptr || source == nullptr)
        return;
    // The movie's duration is its end and is already in its own scale, so it needs no conversion;
    // for an empty movie it is 0.
    InsertSegmentOf(record, source, sourcePosition, sourceDuration, GetMovieDuration(record->movie), showProgress);
}

void EditableMovieScaleMovieSegment(QZObject instance, double startPosition, double oldDuration, double newDuration,
                                    Boolean showProgress) noexcept {
    EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return;
    const TimeValue start = InScaleOf(record->movie, startPosition);
    const TimeValue oldLength = InScaleOf(record->movie, oldDuration);
    const TimeValue newLength = InScaleOf(record->movie, newDuration);
    ShowProgress(record->movie, showProgress);
    // Stretches or shrinks a span in place: start 1, old 2 and new 4 seconds at a scale of 600
    // become 600, 1200 and 2400, so the span plays at half speed. The changed flag is set only on
    // success, while the change count below moves either way.
    if (ScaleMovieSegment(record->movie, start, oldLength, newLength) == noErr)
        record->changed = 1;
    CountMovieChange(record);
}

void EditableMovieClear(QZObject instance) noexcept {
    EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return;
    ClearMovieSelection(record->movie);
    MarkChanged(record);
}

void EditableMovieCopy(QZObject instance) noexcept {
    const EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return;
    // Copying leaves the movie as it was, so the record is const here and no change is marked.
    if (Movie copy = CopyMovieSelection(record->movie)) {
        PutMovieOnScrap(copy, 0);
        // The scrap holds its own copy: this one is no longer needed.
        DisposeMovie(copy);
    }
}

void EditableMovieCut(QZObject instance) noexcept {
    EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return;
    Movie cut = CutMovieSelection(record->movie);
    // With nothing cut, the scrap keeps its content and the movie is not marked as changed.
    if (cut == nullptr)
        return;
    PutMovieOnScrap(cut, 0);
    DisposeMovie(cut);
    MarkChanged(record);
}

void EditableMoviePaste(QZObject instance) noexcept {
    EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return;
    // Builds a new movie that belongs to this function, which is why it is disposed of once its
    // content has been pasted over the selection.
    Movie pasted = NewMovieFromScrap(0);
    if (pasted == nullptr)
        return;
    PasteMovieSelection(record->movie, pasted);
    DisposeMovie(pasted);
    MarkChanged(record);
}

void EditableMovieSetUndoEditState(QZObject instance) noexcept {
    StoreEditState(EditableMovieOf(instance), &EditableMovieRecord::undoState);
}

void EditableMovieSetRedoEditState(QZObject instance) noexcept {
    StoreEditState(EditableMovieOf(instance), &EditableMovieRecord::redoState);
}

void EditableMovieRestoreUndoEditState(QZObject instance) noexcept {
    RestoreEditState(EditableMovieOf(instance), &EditableMovieRecord::undoState);
}

void EditableMovieRestoreRedoEditState(QZObject instance) noexcept {
    RestoreEditState(EditableMovieOf(instance), &EditableMovieRecord::redoState);
}

void EditableMovieFlatten(QZObject instance, QZObject destination, Boolean, Boolean fastStart,
                          Boolean showProgress) noexcept {
    Movie movie = instance != nullptr ? getMovieMovie(instance) : nullptr;
    if (movie == nullptr)
        return;
    QZString path = HOSKpathFromFolderItem(destination);
    if (path == nullptr)
        return;
    // The path goes to QuickTime in the host string's own encoding.
    FSSpec spec = {};
    // The C string comes from the host string, so the path may be unlocked only after this call;
    // the error is kept so that the unlock happens before either way out.
    const OSErr made = NativePathNameToFSSpec(StringGetCString(path), &spec, 0);
    HOSKUnlockString(path);
    if (made != noErr)
        return;
    ShowProgress(movie, showProgress);
    // The movie read from the new file is not the object's; released at once so it holds nothing.
    DisposeMovie(FlattenMovieData(movie, fastStart ? kFastStartFlags : kFlattenFlags, &spec, kMovieFileCreator, smRoman,
                                  kFlattenFileFlags));
}

}  // namespace qzmovie
