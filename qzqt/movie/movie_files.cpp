// Creating and opening movie files, writing the movie resource back, and releasing everything an
// EditableMovie holds.
#include "movie/movie_files.h"

#include "convert/convert.h"
#include "host/host.h"
#include "movierecord/editable_movie.h"
#include "qt/movies.h"

namespace qzmovie {

using namespace qzconvert;
using namespace qzhost;
using namespace qzmovierecord;

namespace {

// Turns a folder item into a movie with an open file, hands both to a new EditableMovie object,
// and later writes the movie back and releases them. Creating and opening both end in
// NewEditableMovieObject, after which the record owns the movie and the file reference. The
// record's newFile flag selects between adding and updating the movie resource, and newFile,
// changed and saveOnClose together decide whether the destructor writes. That write has to come
// before the movie is disposed, and the file is closed last.
constexpr int32_t kCreateMovieFlags = createMovieFileDeleteCurFile | createMovieFileDontCreateResFile | newMovieActive;

// A new EditableMovie for a movie and its open file. When the host makes no object the movie is
// disposed and the file closed, so that nothing stays open without an owner.
QZObject NewEditableMovieObject(Movie movie, int16_t fileRefNum, bool newFile) {
    QZObject object = PluginNewInstance("editableMovie");
    EditableMovieRecord *record = EditableMovieOf(object);
    if (record == nullptr) {
        // The record can be null even if the host made an object, because EditableMovieOf also
        // gives null before the class is named.
        HOSKUnlockObject(object);
        DisposeMovie(movie);
        if (fileRefNum != 0)
            CloseMovieFile(fileRefNum);
        return nullptr;
    }
    record->movie = movie;
    record->fileRefNum = fileRefNum;
    // A created movie counts as changed from the start, so closing it writes it even when nothing
    // was edited.
    record->changed = newFile ? 1 : 0;
    record->newFile = newFile ? 1 : 0;
    record->saveOnClose = 1;
    HOSKSetMovieMovie(object, movie);
    return object;
}

// Empty selection, time 0 and the natural box: the state a movie is written in. The natural box
// goes to *naturalBox.
void PrepareMovieForWriting(Movie movie, Rect *naturalBox) {
    // Only the QuickTime movie is reset. The record's cached time and selection stay untouched,
    // and CommitChanges restores from them.
    SetMovieSelection(movie, 0, 0);
    SetMovieTimeToValue(movie, 0);
    GetMovieNaturalBoundsRect(movie, naturalBox);
    SetMovieBox(movie, naturalBox);
}

// The first write adds the movie to the data fork; later writes replace it there.
OSErr WriteMovieResource(const EditableMovieRecord &record) {
    if (record.newFile) {
        // The call takes the id by address, so it needs a variable. The data fork is the target
        // because the file was created without a resource file.
        int16_t resourceID = movieInDataForkResID;
        return AddMovieResource(record.movie, record.fileRefNum, &resourceID, nullptr);
    }
    return UpdateMovieResource(record.movie, record.fileRefNum, movieInDataForkResID, nullptr);
}

bool SameRect(const Rect &a, const Rect &b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Takes the field's address so that the field itself becomes null and a second call does nothing.
void DisposeEditState(MovieEditState *state) {
    if (*state != nullptr) {
        DisposeMovieEditState(*state);
        *state = nullptr;
    }
}

}  // namespace

OSErr FolderItemToFSSpec(QZObject folderItem, FSSpec *spec) {
    QZString path = HOSKpathFromFolderItem(folderItem);
    QZString converted = HOSKConvertString(path, HOSKGetFontEncoding("System"));
    // The result is held until both strings are unlocked, on failure as on success.
    const OSErr result = HostPathToFSSpec(converted, spec);
    if (path != nullptr)
        HOSKUnlockString(path);
    if (converted != nullptr)
        HOSKUnlockString(converted);
    return result;
}

QZObject FolderItemCreateMovie(QZObject folderItem) noexcept {
    // QuickTime has to be entered before any movie call below; a refusal gives nil.
    if (HOSKenterMovies() == 0)
        return nullptr;
    FSSpec spec = {};
    if (FolderItemToFSSpec(folderItem, &spec) != noErr)
        return nullptr;
    int16_t fileRefNum = 0;
    Movie movie = nullptr;
    // The creation flags delete a file that already exists at this place.
    if (CreateMovieFile(&spec, kMovieFileCreator, smRoman, kCreateMovieFlags, &fileRefNum, &movie) != noErr)
        return nullptr;
    return NewEditableMovieObject(movie, fileRefNum, true);
}

QZObject FolderItemOpenEditableMovie(QZObject folderItem) noexcept {
    int16_t fileRefNum = 0;
    if (HOSKenterMovies() == 0)
        return nullptr;
    FSSpec spec = {};
    if (FolderItemToFSSpec(folderItem, &spec) != noErr)
        return nullptr;
    // Opened for reading and writing because later commits go through this same reference. A file
    // that cannot be opened for writing gives nil.
    if (OpenMovieFile(&spec, &fileRefNum, fsRdWrPerm) != noErr)
        return nullptr;
    Movie movie = nullptr;
    int16_t resourceID = 0;  // the first movie in the file
    if (NewMovieFromFile(&movie, fileRefNum, &resourceID, nullptr, newMovieActive, nullptr) != noErr) {
        // No record owns the file yet, so it is closed here.
        if (fileRefNum != 0)
            CloseMovieFile(fileRefNum);
        return nullptr;
    }
    return NewEditableMovieObject(movie, fileRefNum, false);
}

Boolean EditableMovieCommitChanges(QZObject instance) noexcept {
    EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return 0;
    Rect keptBox = {};
    // Read before PrepareMovieForWriting, which replaces the box with the natural one.
    GetMovieBox(record->movie, &keptBox);
    Rect naturalBox = {};
    PrepareMovieForWriting(record->movie, &naturalBox);
    if (WriteMovieResource(*record) != noErr)
        return 0;
    // The user's view comes back from the cached values, since the movie itself now stands at time
    // 0 with an empty selection.
    SetMovieSelection(record->movie, record->selectionStart, record->selectionDuration);
    SetMovieTimeToValue(record->movie, record->currentTime);
    if (!SameRect(keptBox, naturalBox))
        SetMovieBox(record->movie, &keptBox);
    // With newFile cleared, the next commit updates the resource instead of adding a second one.
    record->changed = 0;
    record->newFile = 0;
    return 1;
}

void DestroyEditableMovie(QZObject instance) noexcept {
    EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return;
    if (record->saveOnClose && (record->newFile || record->changed)) {
        Rect naturalBox = {};
        PrepareMovieForWriting(record->movie, &naturalBox);
        WriteMovieResource(*record);
        record->newFile = 0;
        record->changed = 0;
    }
    DisposeEditState(&record->undoState);
    DisposeEditState(&record->redoState);
    if (record->movie != nullptr) {
        DisposeMovie(record->movie);
        // Every released field is cleared, so running the destructor again on the same record
        // finds nothing to release.
        record->movie = nullptr;
        // The host's Movie part must not keep showing a movie that no longer exists.
        HOSKSetMovieMovie(instance, nullptr);
    }
    if (record->fileRefNum != 0) {
        CloseMovieFile(record->fileRefNum);
        record->fileRefNum = 0;
    }
}

Boolean GetEditableMovieSaveOnClose(QZObject instance, int32_t) noexcept {
    const EditableMovieRecord *record = EditableMovieOf(instance);
    return record != nullptr ? record->saveOnClose : 0;
}

void SetEditableMovieSaveOnClose(QZObject instance, int32_t, Boolean value) noexcept {
    if (EditableMovieRecord *record = EditableMovieOf(instance))
        record->saveOnClose = value;
}

int32_t GetEditableMovieHandle(QZObject instance, int32_t) noexcept {
    const EditableMovieRecord *record = EditableMovieOf(instance);
    return record != nullptr ? static_cast<int32_t>(reinterpret_cast<uintptr_t>(record->movie)) : 0;
}

}  // namespace qzmovie
