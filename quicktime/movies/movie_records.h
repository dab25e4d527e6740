// The records behind Movie, Track, Media, TimeBase and MovieEditState references: a movie holds its
// model (as the movie file core reads and writes it) and one record per track. Tracks are found in
// the model by their ID, which stays fixed while tracks come and go.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/registry.h"
#include "moviefile/movie.h"
#include "qt/movies.h"
#include "qt/userdata.h"

namespace qticm {
struct TrackDecoder;
}

namespace qtimport {
struct ImportState;
}

namespace qtmovies {

struct MovieRecord;
struct DataFileWriter;

struct TrackRecord {
    uint32_t token = 0;
    uint32_t mediaToken = 0;
    uint32_t userDataToken = 0;
    MovieRecord *movie = nullptr;
    uint32_t trackId = 0;
    bool hasMedia = false;
    // One absolute path per data reference of the media (empty when it could not be resolved).
    std::vector<std::string> dataPaths;
    // Media editing: open sessions (BeginMediaEdits less EndMediaEdits) and, once a sample was
    // added, the writer of the data file the samples go to.
    int editDepth = 0;
    std::shared_ptr<DataFileWriter> writer;
    uint32_t handlerToken = 0;  // the media handler, registered on first request
    // The decoder of the last picture read, kept for the next read (reading leaves the track as it was).
    mutable std::shared_ptr<qticm::TrackDecoder> decoder;
};

// The media handler behind a MediaHandler reference. Component instances of other kinds share the
// reference kind, so the record starts with a tag that tells it apart.
constexpr uint32_t kMediaHandlerTag = 0x6D686E64;  // 'mhnd'
struct MediaHandlerRecord {
    uint32_t tag = kMediaHandlerTag;
    uint32_t token = 0;
    TrackRecord *track = nullptr;
};
// The handler behind a reference, or null when it is none of ours.
MediaHandlerRecord *LookupMediaHandler(const void *reference);

struct MovieRecord {
    uint32_t token = 0;  // first: time base records made by NewTimeBase start with a tag instead
    uint32_t timeBaseToken = 0;
    uint32_t userDataToken = 0;
    qtmoviefile::Movie model;
    std::vector<std::unique_ptr<TrackRecord>> tracks;  // in the model's order
    std::string filePath;                              // the file the movie's own media data lives in
    bool fileReadOnly = false;                         // opened for reading only: no samples are written into it
    Fixed rate = 0;                                    // the playing rate: 0 while stopped
    MovieProgressUPP progressProc = nullptr;           // (MovieProgressUPP)-1: the default one
    long progressRefcon = 0;
    // A private copy (the scrap's) that goes with the movie: its samples are copied, never referred to.
    bool temporaryFile = false;
    OSErr lostWrite = noErr;  // a sample write that failed since the last movie resource write
    // While the rate is not 0, the header's current time is the time at this moment of the clock.
    std::chrono::steady_clock::time_point rateAnchor{};
    std::shared_ptr<qtimport::ImportState> import;  // set for a movie imported from another format
};

// Which list a UserData reference names: the movie's, or one track's.
struct UserDataRecord {
    uint32_t token = 0;
    MovieRecord *movie = nullptr;
    uint32_t trackId = 0;  // 0: the movie's own list
};

struct EditStateRecord {
    uint32_t token = 0;
    std::vector<qtmoviefile::Track> tracks;
    std::vector<std::vector<std::string>> dataPaths;
    uint32_t timeScale = 0;
    uint64_t duration = 0;
    int32_t selectionTime = 0, selectionDuration = 0;
    uint32_t nextTrackId = 0;
};

// Live records for references; null (and GetMoviesError set to the matching error) otherwise.
MovieRecord *CheckMovie(Movie movie);
TrackRecord *CheckTrack(Track track);
TrackRecord *CheckMedia(Media media);

qtmoviefile::Track &TrackModel(const TrackRecord &track);

// A new movie record with its time base and user data list; `filePath` names its own file.
MovieRecord *CreateMovieRecord(qtmoviefile::Movie model, std::string filePath);
void DestroyMovieRecord(MovieRecord *movie);
// Registers a record for a track already in the model.
TrackRecord *AddTrackRecord(MovieRecord &movie, uint32_t trackId, std::vector<std::string> dataPaths);

// Takes the track out of the model and the movie; its references turn stale.
void RemoveTrackRecord(MovieRecord &movie, TrackRecord *track);

// Resolves every track's data references against the movie's file.
std::vector<std::string> ResolveDataPaths(const qtmoviefile::Track &track, const std::string &movieFile);
// The model as it must be written into `targetFile`: data references rewritten so that media in that
// file are self references and media elsewhere name their file, durations brought up to date.
qtmoviefile::Movie ModelForFile(const MovieRecord &movie, const std::string &targetFile);

TrackRecord *FindTrackRecord(const MovieRecord &movie, uint32_t trackId);

// Edit states: the tracks with their data files, the time scale, duration and selection; restoring
// puts back tracks removed since (with new references) and removes those made since. False when
// no reference was left for a track.
void TakeSnapshot(const MovieRecord &movie, EditStateRecord &state);
bool RestoreSnapshot(MovieRecord &movie, const EditStateRecord &state);

// The movie's length: that of its longest track, in the movie's time scale.
int64_t MovieDuration(const MovieRecord &movie);

// How files of other container formats become movies. The importer sits above this manager and
// registers itself here, so that opening a movie file reaches it without an include upward.
struct MovieImporter {
    // A movie record for the file, or nullptr when the importer cannot read it.
    MovieRecord *(*open)(const std::string &path) = nullptr;
    // Readies an imported movie to be written into the open file `fd` at `path`.
    OSErr (*prepareForWrite)(MovieRecord &movie, int fd, const std::string &path) = nullptr;
};
void SetMovieImporter(const MovieImporter &importer);
const MovieImporter &CurrentMovieImporter();

}  // namespace qtmovies
