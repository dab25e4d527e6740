// EditableMovie and the FolderItem extension: their tables, in the registered order. Members join
// as they are built.
#include "movie/movie_classes.h"

#include "class/describe.h"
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
    {AsHandler(&EditableMovieCommitChanges), 0, "CommitChanges() As Boolean", 0},
};

MethodDescription kFolderItemMethods[] = {
    {AsHandler(&FolderItemCreateMovie), 0, "CreateMovie() As EditableMovie", 0},
    {AsHandler(&FolderItemOpenEditableMovie), 0, "OpenEditableMovie() As EditableMovie", 0},
};

ClassDescription DescribeEditableMovie() {
    ClassDescription description = DescribeClass("EditableMovie", "Movie", sizeof(EditableMovieRecord),
                                                 kEditableMovieProperties, kEditableMovieMethods);
    description.destructor = &DestroyEditableMovie;
    return description;
}

}  // namespace

ClassDescription gEditableMovieClass = DescribeEditableMovie();

ClassDescription gFolderItemExtension = DescribeClass("FolderItem", nullptr, 0, kFolderItemMethods);

namespace {

// Tracks and user data reach the record of their movie through the description registered here.
[[maybe_unused]] const bool kEditableMovieClassNamed = (SetEditableMovieClass(&gEditableMovieClass), true);

}  // namespace

}  // namespace qzmovie
