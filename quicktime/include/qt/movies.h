/* Movie Toolbox: version query, start-up, the toolbox's last error, movie files, movies, tracks,
 * media and their timing. Every call that takes a Movie, Track, Media or MovieEditState checks it:
 * a stale or foreign reference sets GetMoviesError to invalidMovie, invalidTrack, invalidMedia or
 * invalidEditState and the call gives 0, null or does nothing. */
#pragma once

#include "qt/components.h" /* userCanceledErr */
#include "qt/files.h"
#include "qt/quickdraw.h"
#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

QT_API OSErr Gestalt(OSType selector, int32_t *response);
QT_API OSErr EnterMovies(void);
/* The result of the last Movie Toolbox call (noErr when it succeeded). */
QT_API OSErr GetMoviesError(void);

/* ---- Time ---- */

typedef int32_t TimeValue; /* a count of 1/scale seconds */
typedef int32_t TimeScale; /* units per second */

/* A 64-bit signed value split into halves. */
typedef struct wide {
    int32_t hi;
    uint32_t lo;
} wide;
typedef wide CompTimeValue;

typedef struct TimeRecord {
    CompTimeValue value; /* in units of `scale` */
    TimeScale scale;     /* 0: the scale of `base` */
    TimeBase base;       /* null: the value stands alone */
} TimeRecord;

/* ---- Result codes ---- */

enum {
    couldNotResolveDataRef = -2000,
    badImageDescription = -2001,
    cantFindHandler = -2003,
    noMediaHandler = -2006,
    invalidSampleTable = -2011,
    invalidDataRef = -2012,
    invalidDuration = -2014,
    invalidTime = -2015,
    badEditList = -2017,
    movieToolboxUninitialized = -2020,
    cantCreateSingleForkFile = -2022,
    invalidEditState = -2023,
    userDataItemNotFound = -2026,
    badTrackIndex = -2028,
    trackIDNotFound = -2029,
    timeNotInTrack = -2031,
    timeNotInMedia = -2032,
    invalidSampleDescIndex = -2039,
    invalidSampleDescription = -2041,
    dataNotOpenForWrite = -2043,
    noMovieFound = -2048,
    badDataRefIndex = -2050
};

/* ---- Movie files ---- */

enum {
    /* CreateMovieFile */
    createMovieFileDeleteCurFile = -2147483647 - 1, /* bit 31: an existing file is deleted first */
    createMovieFileDontCreateMovie = 1 << 30,       /* *newmovie is not made (may be null) */
    createMovieFileDontOpenFile = 1 << 29,          /* *resRefNum is not opened (may be null) */
    createMovieFileDontCreateResFile = 1 << 28,     /* no resource fork: the movie goes in the data fork */
    /* CreateMovieFile and NewMovieFromFile */
    newMovieActive = 1 << 0,
    newMovieDontResolveDataRefs = 1 << 1,
    newMovieDontAskUnresolvedDataRefs = 1 << 2
};

/* The resource ID that stands for the movie resource in the file's data fork. */
enum { movieInDataForkResID = -1 };

/* Creator code of movie files made here. */
enum { kMovieFileCreator = 0x54564F44 /* 'TVOD' */ };

/* Creates the movie file (a File Manager error when it cannot; dupFNErr when it exists and
 * createMovieFileDeleteCurFile is not given), opens it for reading and writing into *resRefNum and
 * makes a new empty movie whose media data will go into that file. The file holds no movie until
 * AddMovieResource. */
QT_API OSErr CreateMovieFile(const FSSpec *fileSpec, OSType creator, ScriptCode scriptTag, int32_t createMovieFileFlags,
                             int16_t *resRefNum, Movie *newmovie);
/* Opens a movie file; *resRefNum (nonzero) names it until CloseMovieFile. permission: fsRdPerm or
 * fsRdWrPerm (fsCurPerm: read and write when allowed, else read). */
QT_API OSErr OpenMovieFile(const FSSpec *fileSpec, int16_t *resRefNum, int8_t permission);
QT_API OSErr CloseMovieFile(int16_t resRefNum);
/* Reads a movie from an open movie file. *resId 0 (or a null resId) asks for the first movie in
 * the file; the ID of the movie found (movieInDataForkResID for the data fork) is written back.
 * resName may be null; when not, it receives an empty Pascal string. *dataRefWasChanged, when
 * given, tells whether a data reference had to be resolved anew. Damaged files give an error,
 * never a partial movie. */
QT_API OSErr NewMovieFromFile(Movie *theMovie, int16_t resRefNum, int16_t *resId, StringPtr resName,
                              int16_t newMovieFlags, Boolean *dataRefWasChanged);
/* Writes the movie resource into the file. *resId movieInDataForkResID puts it in the data fork
 * (the only place this layer supports); the ID used is written back. resName may be null. */
QT_API OSErr AddMovieResource(Movie theMovie, int16_t resRefNum, int16_t *resId, ConstStr255Param resName);
/* Replaces the movie resource with the given ID. The new resource is written before the old one
 * is retired, so the file opens as either movie whatever happens in between. */
QT_API OSErr UpdateMovieResource(Movie theMovie, int16_t resRefNum, int16_t resId, ConstStr255Param resName);
/* Disposes the movie with its tracks, media, time base and user data list; null is ignored. */
QT_API void DisposeMovie(Movie theMovie);

/* ---- Movies ---- */

QT_API TimeScale GetMovieTimeScale(Movie theMovie);
/* Movie times already set (duration, edit lists, offsets, selection, poster) are converted. */
QT_API void SetMovieTimeScale(Movie theMovie, TimeScale timeScale);
QT_API TimeValue GetMovieDuration(Movie theMovie);
/* The current time; the whole time record is filled when currentTime is not null. */
QT_API TimeValue GetMovieTime(Movie theMovie, TimeRecord *currentTime);
/* Moves the movie to the record's time, converted from its scale (or its base's) to the movie's;
 * times outside the movie are clamped to 0..duration. */
QT_API void SetMovieTime(Movie theMovie, const TimeRecord *newtime);
QT_API void SetMovieTimeValue(Movie theMovie, TimeValue newtime);
/* The movie's own time base, which lives as long as the movie. */
QT_API TimeBase GetMovieTimeBase(Movie theMovie);
/* Either out pointer may be null. */
QT_API void GetMovieSelection(Movie theMovie, TimeValue *selectionTime, TimeValue *selectionDuration);
QT_API void SetMovieSelection(Movie theMovie, TimeValue selectionTime, TimeValue selectionDuration);
QT_API TimeValue GetMoviePosterTime(Movie theMovie);
QT_API void SetMoviePosterTime(Movie theMovie, TimeValue posterTime);
QT_API Fixed GetMovieRate(Movie theMovie);
/* While the rate (16.16; negative plays backwards) is not 0, the movie's time moves with the clock
 * and stays within 0..duration. */
QT_API void SetMovieRate(Movie theMovie, Fixed rate);
/* StartMovie plays at the preferred rate (1.0 when that is 0); StopMovie sets the rate to 0. */
QT_API void StartMovie(Movie theMovie);
QT_API void StopMovie(Movie theMovie);
QT_API void GoToBeginningOfMovie(Movie theMovie);
QT_API Fixed GetMoviePreferredRate(Movie theMovie);
QT_API void SetMoviePreferredRate(Movie theMovie, Fixed rate);
QT_API int16_t GetMovieVolume(Movie theMovie); /* 8.8 fixed point */
QT_API void SetMovieVolume(Movie theMovie, int16_t volume);
/* The rectangle the movie is drawn into; SetMovieBox scales the movie to it. */
QT_API void GetMovieBox(Movie theMovie, Rect *boxRect);
QT_API void SetMovieBox(Movie theMovie, const Rect *boxRect);
/* The movie's size as its tracks define it, at the origin (0, 0). */
QT_API void GetMovieNaturalBoundsRect(Movie theMovie, Rect *naturalBounds);
/* Bytes of sample data that the movie plays in [startTime, startTime + duration). */
QT_API int32_t GetMovieDataSize(Movie theMovie, TimeValue startTime, TimeValue duration);
/* A new picture of the movie at that time: its enabled visual tracks decoded and drawn into the
 * movie box, over white. Null (GetMoviesError says why) when nothing can be drawn. Released with
 * KillPicture. */
QT_API PicHandle GetMoviePict(Movie theMovie, TimeValue time);
/* GetMoviePict at the poster time. */
QT_API PicHandle GetMoviePosterPict(Movie theMovie);

/* Edit states: a saved copy of the movie's tracks and edits with its duration, selection and time
 * scale, restorable any number of times; later edits that add media leave it valid. */
QT_API MovieEditState NewMovieEditState(Movie theMovie);
QT_API OSErr UseMovieEditState(Movie theMovie, MovieEditState toState);
QT_API OSErr DisposeMovieEditState(MovieEditState state);

/* ---- Movie editing ----
 * Edits change edit lists only; samples are never re-encoded. A track's stretch inserted into
 * another track while that track's media editing is open has its samples copied into the media
 * (their bytes appended to its data file); while it is closed, the new edit refers to the source's
 * samples where they lie, through a data reference to their file. Times are in the time scale of the
 * movie they belong to. A failed or cancelled edit leaves the movie as it was. */

/* Progress procedures: called with movieProgressOpen, then movieProgressUpdatePercent with the
 * fraction done (16.16, 0 to 1), then movieProgressClose; a non-zero answer to open or update cancels
 * the operation (userCanceledErr). */
enum { movieProgressOpen = 0, movieProgressUpdatePercent = 1, movieProgressClose = 2 };
enum {
    progressOpFlatten = 1,
    progressOpInsertTrackSegment = 2,
    progressOpInsertMovieSegment = 3,
    progressOpPaste = 4,
    progressOpAddMovieSelection = 5,
    progressOpCopy = 6,
    progressOpCut = 7
};
typedef OSErr (*MovieProgressProcPtr)(Movie theMovie, int16_t message, int16_t whatOperation, Fixed percentDone,
                                      long refcon);
typedef MovieProgressProcPtr MovieProgressUPP;
/* The procedure (MovieProgressUPP)-1 is the default one: a progress bar on stderr when it is a
 * terminal, nothing otherwise. Null removes the procedure. */
QT_API void SetMovieProgressProc(Movie theMovie, MovieProgressUPP p, long refcon);

/* srcDuration of srcMovie from srcIn goes into dstMovie at dstIn (past its end: after empty time).
 * Each source track goes into the first destination track of its media type not yet used, or into a
 * new track; destination tracks that get nothing get empty time. The source may not be the
 * destination (paramErr). */
QT_API OSErr InsertMovieSegment(Movie srcMovie, Movie dstMovie, TimeValue srcIn, TimeValue srcDuration,
                                TimeValue dstIn);
/* Empty time in every track that reaches dstIn. */
QT_API OSErr InsertEmptyMovieSegment(Movie dstMovie, TimeValue dstIn, TimeValue dstDuration);
QT_API OSErr DeleteMovieSegment(Movie theMovie, TimeValue startTime, TimeValue duration);
/* The stretch [startTime, startTime + oldDuration) plays in newDuration: its edits' rates change. */
QT_API OSErr ScaleMovieSegment(Movie theMovie, TimeValue startTime, TimeValue oldDuration, TimeValue newDuration);

/* The selection commands. Copy and cut give a new movie of the selection (null for an empty one)
 * that refers to this movie's samples; paste replaces the selection with the whole of src. */
QT_API Movie CutMovieSelection(Movie theMovie);
QT_API Movie CopyMovieSelection(Movie theMovie);
QT_API void PasteMovieSelection(Movie theMovie, Movie src);
QT_API void ClearMovieSelection(Movie theMovie);

/* Tracks of the same media type; the source track may not be the destination (paramErr). */
QT_API OSErr InsertTrackSegment(Track srcTrack, Track dstTrack, TimeValue srcIn, TimeValue srcDuration,
                                TimeValue dstIn);
QT_API OSErr InsertEmptyTrackSegment(Track dstTrack, TimeValue dstIn, TimeValue dstDuration);
QT_API OSErr DeleteTrackSegment(Track theTrack, TimeValue startTime, TimeValue duration);
QT_API OSErr ScaleTrackSegment(Track theTrack, TimeValue startTime, TimeValue oldDuration, TimeValue newDuration);

/* ---- The scrap ----
 * One movie shared by the processes of one user: a self-contained movie file in the user's runtime
 * folder ($XDG_RUNTIME_DIR, else a folder of the user's own under the temporary folder), readable
 * by that user alone. A scrap owned by someone else, reached through a link or damaged gives no
 * movie. */
QT_API OSErr PutMovieOnScrap(Movie theMovie, long movieScrapFlags);
/* Null (and GetMoviesError) when the scrap holds no movie. */
QT_API Movie NewMovieFromScrap(long newMovieFlags);

/* ---- Flatten ---- */

enum {
    flattenAddMovieToDataFork = 1 << 0,
    flattenActiveTracksOnly = 1 << 2,
    flattenDontInterleaveFlatten = 1 << 3,
    flattenForceMovieResourceBeforeMovieData = 1 << 6
};
/* A new file holding every sample the movie uses (interleaved by about half a second, no reference
 * to another file) and the movie, before the data with flattenForceMovieResourceBeforeMovieData. The
 * file replaces an existing one (createMovieFileDeleteCurFile, else dupFNErr) only once complete, so
 * a failed or cancelled flatten leaves it untouched; the movie's own file may be the destination.
 * Gives the movie read from the new file (the caller disposes it), or null. */
QT_API Movie FlattenMovieData(Movie theMovie, long movieFlattenFlags, const FSSpec *theFile, OSType creator,
                              ScriptCode scriptTag, long createMovieFileFlags);

/* ---- Tracks ---- */

QT_API int32_t GetMovieTrackCount(Movie theMovie);
/* Tracks are numbered from 1 in the movie's order; null (badTrackIndex) outside 1..count. */
QT_API Track GetMovieIndTrack(Movie theMovie, int32_t index);
/* By track ID; null (trackIDNotFound) when none has it. */
QT_API Track GetMovieTrack(Movie theMovie, int32_t trackID);
QT_API Movie GetTrackMovie(Track theTrack);
QT_API int32_t GetTrackID(Track theTrack);
/* A new track at the end of the movie; width and height in 16.16, volume in 8.8. */
QT_API Track NewMovieTrack(Movie theMovie, Fixed width, Fixed height, int16_t trackVolume);
/* Removes the track and its media from the movie; the reference turns stale. */
QT_API void DisposeMovieTrack(Track theTrack);
/* The track's length in movie time: its edits, or its media when it has no edit list. */
QT_API TimeValue GetTrackDuration(Track theTrack);
QT_API Boolean GetTrackEnabled(Track theTrack);
QT_API void SetTrackEnabled(Track theTrack, Boolean isEnabled);
/* Where the track starts in movie time (the leading empty edit). */
QT_API TimeValue GetTrackOffset(Track theTrack);
QT_API void SetTrackOffset(Track theTrack, TimeValue movieOffsetTime);
QT_API void GetTrackDimensions(Track theTrack, Fixed *width, Fixed *height);
QT_API void SetTrackDimensions(Track theTrack, Fixed width, Fixed height);
QT_API int16_t GetTrackLayer(Track theTrack);
QT_API void SetTrackLayer(Track theTrack, int16_t layer);
QT_API int16_t GetTrackVolume(Track theTrack); /* 8.8 fixed point */
QT_API void SetTrackVolume(Track theTrack, int16_t volume);
/* Bytes of sample data that the track plays in [startTime, startTime + duration) of movie time. */
QT_API int32_t GetTrackDataSize(Track theTrack, TimeValue startTime, TimeValue duration);

/* GetTrackNextInterestingTime flags. */
enum {
    nextTimeMediaSample = 1 << 0,         /* the start of the next sample */
    nextTimeMediaEdit = 1 << 1,           /* the next edit of the media */
    nextTimeTrackEdit = 1 << 2,           /* the next edit of the track */
    nextTimeSyncSample = 1 << 3,          /* the next key frame */
    nextTimeStep = 1 << 4,                /* the next frame the track would show */
    nextTimeEdgeOK = 1 << 14,             /* a time exactly at `time` counts */
    nextTimeIgnoreActiveSegment = 1 << 15 /* search the whole movie, not the active segment */
};

/* The next time after `time` (in movie time; searching backwards for a negative rate) at which
 * something the flags name happens in the track. *interestingTime is -1 when there is none (no
 * error); *interestingDuration, when not null, receives how long that sample or edit lasts.
 * GetMoviesError tells failure. */
QT_API void GetTrackNextInterestingTime(Track theTrack, int16_t interestingTimeFlags, TimeValue time, Fixed rate,
                                        TimeValue *interestingTime, TimeValue *interestingDuration);

/* ---- Media ---- */

enum {
    VideoMediaType = 0x76696465, /* 'vide' */
    SoundMediaType = 0x736F756E, /* 'soun' */
    TextMediaType = 0x74657874,  /* 'text' */
    BaseMediaType = 0x676E7263   /* 'gnrc' */
};

/* Every sample description starts with these fields; the rest depends on the media type. In the
 * handles of GetMediaSampleDescription and AddMediaSample the fixed fields of the media's record
 * (SampleDescription, ImageDescription, SoundDescription with its version 1 or 2 extension) are in
 * native byte order; the bytes after them (extension atoms, colour tables) are as files store them,
 * big-endian. descSize counts them all. */
typedef struct SampleDescription {
    int32_t descSize;
    OSType dataFormat;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
} SampleDescription;
typedef Handle SampleDescriptionHandle;

QT_API Media GetTrackMedia(Track theTrack);
QT_API Track GetMediaTrack(Media theMedia);
/* A new, empty media for a track that has none. dataRef null: its samples go into the movie's
 * own file; otherwise a handle holding an absolute path or a file:// URL (NUL-terminated), of type
 * 'url ' or 'alis', names the file they go into (created when missing). Its samples join the track
 * only through InsertMediaIntoTrack: until then the track's duration stays 0. */
QT_API Media NewTrackMedia(Track theTrack, OSType mediaType, TimeScale timeScale, Handle dataRef, OSType dataRefType);
QT_API TimeScale GetMediaTimeScale(Media theMedia);
QT_API void SetMediaTimeScale(Media theMedia, TimeScale timeScale);
QT_API TimeValue GetMediaDuration(Media theMedia);
/* The media type ('vide', 'soun', ...), the handler's name as a Pascal string and its maker. Each
 * out pointer may be null. */
QT_API void GetMediaHandlerDescription(Media theMedia, OSType *mediaType, Str255 creatorName,
                                       OSType *creatorManufacturer);
QT_API int32_t GetMediaSampleDescriptionCount(Media theMedia);
/* Resizes descH and copies the index-th (from 1) sample description into it; on error descH is
 * left at size 0. */
QT_API void GetMediaSampleDescription(Media theMedia, int32_t index, SampleDescriptionHandle descH);
QT_API int32_t GetMediaSampleCount(Media theMedia);
/* Bytes of sample data in [startTime, startTime + duration) of media time. */
QT_API int32_t GetMediaDataSize(Media theMedia, TimeValue startTime, TimeValue duration);

/* ---- Media editing ---- */

/* AddMediaSample flags. */
enum {
    mediaSampleNotSync = 1 << 0 /* the sample is no key frame */
};

/* Opens and closes editing of a media; samples may be added only while it is open (otherwise
 * AddMediaSample gives dataNotOpenForWrite). Nested calls are counted. */
QT_API OSErr BeginMediaEdits(Media theMedia);
QT_API OSErr EndMediaEdits(Media theMedia);
/* Appends numberOfSamples samples of durationPerSample (> 0) media time each, taking size bytes
 * from dataIn at dataOffset (locked or not); size is split evenly among the samples. The bytes are
 * written to the media's data file at once; the sample description (native fields, see
 * SampleDescription) is copied, and a description equal to the last one is not stored again. A null
 * description repeats the last one. sampleTime, when not null, receives the media time of the first
 * sample added. Nothing is added on error: paramErr for bytes outside the handle or a size that does
 * not split, invalidDuration, invalidSampleDescription, or the File Manager's error. */
QT_API OSErr AddMediaSample(Media theMedia, Handle dataIn, int32_t dataOffset, uint32_t size,
                            TimeValue durationPerSample, SampleDescriptionHandle sampleDescriptionH,
                            int32_t numberOfSamples, int16_t sampleFlags, TimeValue *sampleTime);
/* Inserts [mediaTime, mediaTime + mediaDuration) of the track's media into the track at trackStart
 * (movie time; -1: the end of the track; past the end an empty edit fills the gap), played at
 * mediaRate (16.16, > 0). The track's and the movie's durations grow by the inserted stretch;
 * timeNotInMedia when the stretch is not all in the media. */
QT_API OSErr InsertMediaIntoTrack(Track theTrack, TimeValue trackStart, TimeValue mediaTime, TimeValue mediaDuration,
                                  Fixed mediaRate);

/* ---- Media handlers ---- */

typedef ComponentInstance MediaHandler;
/* The media's handler; the sound media handler serves the sound calls, other media give a handler
 * that refuses them. Null (and GetMoviesError) for an invalid media. */
QT_API MediaHandler GetMediaHandler(Media theMedia);

#ifdef __cplusplus
}
#endif
