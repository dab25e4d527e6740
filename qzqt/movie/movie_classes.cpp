// EditableMovie and the FolderItem extension: their tables, in the registered order. Members join
// as they are built.
#include "movie/movie_classes.h"

#include "class/describe.h"
#include "movie/movie_editing.h"
#include "movie/movie_files.h"
#include "movie/movie_timing.h"
#include "movie/movie_tracks.h"
#include "movierecord/editable_movie.h"
#include "userdata/userdata_classes.h"

namespace qzmovie {

using namespace qzclass;
using namespace qzmovierecord;
using namespace qzuserdata;

namespace {

// Describes to the host the scripting interface of editable movies and the two calls on a folder
// item that yield one. The tables pair a name or declaration with the function behind it; the
// ClassDescription objects built from them carry this to the host, together with the record size
// and destructor. Static objects in one file are initialised from top to bottom, so the tables
// must stay above the descriptions that use them. The last initialiser passes the EditableMovie
// description on to the shared record code. In this table a null setter marks a read-only
// property.
PropertyDescription kEditableMovieProperties[] = {
    {0, "TrackCount", "Integer", 0, AsHandler(&GetEditableMovieTrackCount), nullptr, 0, {}},
    {0, "Position", "Double", 0, AsHandler(&GetEditableMoviePosition), AsHandler(&SetEditableMoviePosition), 0, {}},
    {0, "Duration", "Double", 0, AsHandler(&GetEditableMovieDuration), nullptr, 0, {}},
    {0, "EOF", "Boolean", 0, AsHandler(&GetEditableMovieEOF), nullptr, 0, {}},
    {0, "Picture", "Picture", 0, AsHandler(&GetEditableMoviePicture), nullptr, 0, {}},
    {0, "Poster", "Picture", 0, AsHandler(&GetEditableMoviePoster), nullptr, 0, {}},
    {0, "UserData", "QTUserData", 0, AsHandler(&GetEditableMovieUserData), nullptr, 0, {}},
    {0, "TimeScale", "Integer", 0, AsHandler(&GetEditableMovieTimeScale), AsHandler(&SetEditableMovieTimeScale), 0, {}},
    {0, "TimeValue", "Integer", 0, AsHandler(&GetEditableMovieTimeValue), AsHandler(&SetEditableMovieTimeValue), 0, {}},
    {0, "TimeDuration", "Integer", 0, AsHandler(&GetEditableMovieTimeDuration), nullptr, 0, {}},
    {0, "Handle", "Integer", 0, AsHandler(&GetEditableMovieHandle), nullptr, 0, {}},
    {0, "SelStart", "Double", 0, AsHandler(&GetEditableMovieSelStart), AsHandler(&SetEditableMovieSelStart), 0, {}},
    {0, "SelLength", "Double", 0, AsHandler(&GetEditableMovieSelLength), AsHandler(&SetEditableMovieSelLength), 0, {}},
    {0,
     "SaveOnClose",
     "Boolean",
     0,
     AsHandler(&GetEditableMovieSaveOnClose),
     AsHandler(&SetEditableMovieSaveOnClose),
     0,
     {}},
};

// The text is what callers see, and the handler must fit it by hand, because AsHandler reduces
// functions of different types to one handler type. The C++ function takes the object first and
// then the declared parameters in order: "DataSize(startTime As Integer, durationTime As Integer)
// As Integer" goes with a function taking a QZObject and two int32_t and returning int32_t.
// NewVideoTrack appears twice and is told apart by its parameters, three in one form and four in
// the other.
MethodDescription kEditableMovieMethods[] = {
    {AsHandler(&EditableMovieTrack), 0, "Track(index As Integer) As QTTrack", 0},
    {AsHandler(&EditableMovieSoundTrack), 0, "SoundTrack(index As Integer) As QTSoundTrack", 0},
    {AsHandler(&EditableMovieVideoTrack), 0, "VideoTrack(index As Integer) As QTVideoTrack", 0},
    {AsHandler(&EditableMovieNewVideoTrackAtRate), 0,
     "NewVideoTrack(width As Integer, height As Integer, frameRate As double) As QTVideoTrack", 0},
    {AsHandler(&EditableMovieNewVideoTrack), 0,
     "NewVideoTrack(width As Integer, height As Integer, timeScale As Integer, frameDuration As Integer) As "
     "QTVideoTrack",
     0},
    {AsHandler(&EditableMovieNewSoundTrack), 0, "NewSoundTrack() As QTSoundTrack", 0},
    {AsHandler(&EditableMovieDataSize), 0, "DataSize(startTime As Integer, durationTime As Integer) As Integer", 0},
    {AsHandler(&EditableMovieInsertMovieSegment), 0,
     "InsertMovieSegment(sourceMovie As Movie, sourcePosition As Double, sourceDuration As Double, "
     "destinationPosition As Double, showProgress As Boolean)",
     0},
    {AsHandler(&EditableMovieAppendMovieSegment), 0,
     "AppendMovieSegment(sourceMovie As Movie, sourcePosition As Double, sourceDuration As Double, showProgress As "
     "Boolean)",
     0},
    {AsHandler(&EditableMovieScaleMovieSegment), 0,
     "ScaleMovieSegment(startPosition As Double, oldDuration As Double, newDuration As Double, showProgress As "
     "Boolean)",
     0},
    {AsHandler(&EditableMovieClear), 0, "Clear()", 0},
    {AsHandler(&EditableMovieCopy), 0, "Copy()", 0},
    {AsHandler(&EditableMovieCut), 0, "Cut()", 0},
    {AsHandler(&EditableMoviePaste), 0, "Paste()", 0},
    {AsHandler(&EditableMovieSetUndoEditState), 0, "SetUndoEditState()", 0},
    {AsHandler(&EditableMovieSetRedoEditState), 0, "SetRedoEditState()", 0},
    {AsHandler(&EditableMovieRestoreUndoEditState), 0, "RestoreUndoEditState()", 0},
    {AsHandler(&EditableMovieRestoreRedoEditState), 0, "RestoreRedoEditState()", 0},
    {AsHandler(&EditableMovieCommitChanges), 0, "CommitChanges() As Boolean", 0},
    {AsHandler(&EditableMovieFlatten), 0,
     "Flatten(Destination As FolderItem, ResourceFork As Boolean, FastStart as Boolean, ShowProgress As Boolean)", 0},
};

// These handlers get the folder item itself as their instance, and the declarations promise an
// EditableMovie as the result.
MethodDescription kFolderItemMethods[] = {
    {AsHandler(&FolderItemCreateMovie), 0, "CreateMovie() As EditableMovie", 0},
    {AsHandler(&FolderItemOpenEditableMovie), 0, "OpenEditableMovie() As EditableMovie", 0},
};

// Naming "Movie" as the base class lets an EditableMovie be passed where a method declares a
// Movie, such as the sourceMovie of InsertMovieSegment. The size given is that of the record the
// members work on, so it must follow the struct.
ClassDescription DescribeEditableMovie() {
    ClassDescription description = DescribeClass("EditableMovie", "Movie", sizeof(EditableMovieRecord),
                                                 kEditableMovieProperties, kEditableMovieMethods);
    // DescribeClass is given no destructor, so it is set here, before the description is copied
    // out and can be used.
    description.destructor = &DestroyEditableMovie;
    return description;
}

}  // namespace

// There must be one object of this description: its address is handed to the shared record code
// below, and the offset that ClassData adds is read from it. A copy made earlier would lack the
// offset the host writes later.
ClassDescription gEditableMovieClass = DescribeEditableMovie();

// Has no base class and a record size of 0: the extension adds methods to a class the host already
// has and keeps no data of its own in the folder item.
ClassDescription gFolderItemExtension = DescribeClass("FolderItem", nullptr, 0, kFolderItemMethods);

namespace {

// Tracks and user data reach the record of their movie through the description registered here.
[[maybe_unused]] const bool kEditableMovieClassNamed = (SetEditableMovieClass(&gEditableMovieClass), true);

}  // namespace

}  // namespace qzmovie
