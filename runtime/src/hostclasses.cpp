/*
 * Describes the host's FolderItem, Movie and UnsupportedFormatException to the runtime and
 * registers them along with the picture, graphics and movie player classes. A FolderItem holds one
 * counted path string; its OpenAsMovie opens the file at that path and hands the movie and file
 * reference to a new Movie instance. From then on the Movie's record owns both, and its destructor
 * gives them back. Getters and destructors reach their data through the record lookups, and a
 * missing record yields nil, zero or no action.
 */
#include "hostclasses.h"

#include <cstring>

#include "classes.h"
#include "graphics.h"
#include "hoststrings.h"
#include "movieplayer.h"
#include "pictures.h"
#include "qt/quicktime.h"

namespace qzruntime {

namespace {

// The record holds one reference to its string: FolderItemSetPath swaps it and the destructor
// drops it.
struct FolderItemRecord {
    QZString path;
};

FolderItemRecord *FolderItemOf(QZObject object) {
    return reinterpret_cast<FolderItemRecord *>(HostRecord(FromPlugin(object), "FolderItem"));
}

// "FolderItem(path As String)".
void FolderItemSetPath(QZObject object, QZString path) {
    FolderItemRecord *record = FolderItemOf(object);
    if (!record)
        return;
    // The copy is made before the old string is released, so setting an item's path to the string
    // it already holds still reads valid text. A null path becomes an empty string here, since
    // StringText gives "" and StringLength 0.
    QZString copy = NewString(StringText(path), StringLength(path));
    UnlockString(record->path);
    record->path = copy;
}

QZString FolderItemPathGetter(QZObject object, int32_t) {
    QZString path = FolderItemPath(FromPlugin(object));
    // FolderItemPath lends the record's string without counting it. The extra reference belongs to
    // the caller, so the text outlives a later path change or the end of the item.
    LockString(path);
    return path;
}

void FolderItemDestructor(QZObject object) {
    if (FolderItemRecord *record = FolderItemOf(object))
        UnlockString(record->path);
}

// The first movie of the file at the path, read-only, with the file left open for its media;
// false with nothing left open when the file holds no movie we read.
bool OpenMovieAt(QZString path, Movie *movie, int16_t *file) {
    // StringText turns null into "", whose length matches, so the null test below is needed to
    // refuse a null path. For the three bytes "a", NUL, "b", strlen gives 1 against a length of 3
    // and the path is refused. EnterMovies comes last and runs only for a path that passed.
    const char *text = StringText(path);
    // A path with a NUL inside would name another file.
    if (!path || std::strlen(text) != size_t(StringLength(path)) || EnterMovies() != noErr)
        return false;
    FSSpec spec;
    if (NativePathNameToFSSpec(text, &spec, 0) != noErr || OpenMovieFile(&spec, file, fsRdPerm) != noErr)
        return false;
    int16_t resourceID = 0;  // the first movie in the file
    if (NewMovieFromFile(movie, *file, &resourceID, nullptr, newMovieActive, nullptr) == noErr && *movie)
        return true;
    // The file did open, so it is closed here; callers may use the file reference only after a
    // true result.
    CloseMovieFile(*file);
    return false;
}

// "OpenAsMovie() As Movie": a host Movie that owns the movie and its file; nil when the file
// holds no movie.
QZObject FolderItemOpenAsMovie(QZObject self) {
    qzh_object *item = FromPlugin(self);
    Movie movie = nullptr;
    int16_t file = 0;
    if (!IsLiveObject(item) || !OpenMovieAt(FolderItemPath(item), &movie, &file))
        return nullptr;
    // The movie and file are already open and have no owner yet. An exception from creating the
    // instance is therefore caught, so that control reaches the cleanup below.
    qzh_object *object = nullptr;
    try {
        if (ClassInfo *cls = FindClass(item->host, "Movie"))
            object = NewInstance(item->host, cls);
    } catch (...) {
        object = nullptr;
    }
    MovieRecord *record = MovieOf(object);
    // With no record to own them, the movie and its file are released here, the movie first
    // because its media lies in the file.
    if (!record) {
        DisposeMovie(movie);
        CloseMovieFile(file);
        return nullptr;
    }
    // Both fields start out the same. The shown movie may be replaced later, while openedMovie
    // keeps the one that MovieDestructor must dispose of.
    record->movie = record->openedMovie = movie;
    record->openedFile = file;
    return ToPlugin(object);
}

// Path has no setter; the path is set through the method named like the class.
PropertyDescription kFolderItemProperties[] = {
    {0, "Path", "String", 0, reinterpret_cast<QZHandler>(FolderItemPathGetter), nullptr, 0, {}},
};
MethodDescription kFolderItemMethods[] = {
    {reinterpret_cast<QZHandler>(FolderItemSetPath), 0, "FolderItem(path As String)", 0},
    {reinterpret_cast<QZHandler>(FolderItemOpenAsMovie), 0, "OpenAsMovie() As Movie", 0},
};

// The 1 and 2 after the tables are their entry counts and must follow any change to
// kFolderItemProperties or kFolderItemMethods.
ClassDescription kFolderItemClass = {QZ_INTERFACE_VERSION,
                                     "FolderItem",
                                     nullptr,
                                     sizeof(FolderItemRecord),
                                     0,
                                     nullptr,
                                     FolderItemDestructor,
                                     kFolderItemProperties,
                                     1,
                                     kFolderItemMethods,
                                     2,
                                     {},
                                     nullptr,
                                     {},
                                     nullptr,
                                     0,
                                     0,
                                     {}};

// The movie the Movie part shows, whoever owns it.
Movie ShownMovie(QZObject object) {
    MovieRecord *record = MovieOf(FromPlugin(object));
    return record ? static_cast<Movie>(record->movie) : nullptr;
}

// Seconds; 0 without a movie.
double MovieDurationGetter(QZObject object, int32_t) {
    Movie movie = ShownMovie(object);
    TimeScale scale = movie ? GetMovieTimeScale(movie) : 0;
    // The duration is in time scale units, so 1500 units at scale 600 give 2.5 seconds; the cast
    // comes first because integer division would give 2. The scale test also keeps a zero scale
    // from being a divisor.
    return scale > 0 ? double(GetMovieDuration(movie)) / scale : 0.0;
}

int32_t MovieTrackCountGetter(QZObject object, int32_t) {
    Movie movie = ShownMovie(object);
    return movie ? GetMovieTrackCount(movie) : 0;
}

// Runs after any plug-in subclass's destructor; only what the part opened itself goes.
void MovieDestructor(QZObject object) {
    MovieRecord *record = MovieOf(FromPlugin(object));
    if (!record)
        return;
    if (record->openedMovie) {
        // The shown movie is cleared only when it is the one about to be disposed of, so no
        // dangling pointer stays behind. A different shown movie belongs to someone else and is
        // left alone.
        if (record->movie == record->openedMovie)
            record->movie = nullptr;
        DisposeMovie(static_cast<Movie>(record->openedMovie));
        record->openedMovie = nullptr;
    }
    // The file goes after the movie that reads its media from it. Zeroing the fields makes a
    // second run do nothing.
    if (record->openedFile) {
        CloseMovieFile(record->openedFile);
        record->openedFile = 0;
    }
}

PropertyDescription kMovieProperties[] = {
    {0, "Duration", "Double", 0, reinterpret_cast<QZHandler>(MovieDurationGetter), nullptr, 0, {}},
    {0, "TrackCount", "Integer", 0, reinterpret_cast<QZHandler>(MovieTrackCountGetter), nullptr, 0, {}},
};

// The record size given here places a subclass's record right after the 32-byte MovieRecord, on
// which the change count's position depends.
ClassDescription kMovieClass = {QZ_INTERFACE_VERSION,
                                "Movie",
                                nullptr,
                                sizeof(MovieRecord),
                                0,
                                nullptr,
                                MovieDestructor,
                                kMovieProperties,
                                2,
                                nullptr,
                                0,
                                {},
                                nullptr,
                                {},
                                nullptr,
                                0,
                                0,
                                {}};

// Has no record and no members: the class name alone tells it apart.
ClassDescription kUnsupportedFormatExceptionClass = {QZ_INTERFACE_VERSION,
                                                     "UnsupportedFormatException",
                                                     nullptr,
                                                     0,
                                                     0,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     0,
                                                     nullptr,
                                                     0,
                                                     {},
                                                     nullptr,
                                                     {},
                                                     nullptr,
                                                     0,
                                                     0,
                                                     {}};

}  // namespace

// LoadHost calls this before the plug-in's HOSKPluginMain, so these classes are registered by the
// time the plug-in adds its own.
void RegisterHostClasses(qzh_host *host) {
    for (ClassDescription *description : {&kFolderItemClass, &kPictureClass, &kGraphicsClass, &kMovieClass,
                                          &kMoviePlayerClass, &kUnsupportedFormatExceptionClass})
        RegisterHostClass(host, description);
}

MovieRecord *MovieOf(qzh_object *object) { return reinterpret_cast<MovieRecord *>(HostRecord(object, "Movie")); }

QZString FolderItemPath(qzh_object *object) {
    FolderItemRecord *record = FolderItemOf(ToPlugin(object));
    return record ? record->path : nullptr;
}

}  // namespace qzruntime
