// Movie, track and media records: their registration, the data references resolved to files, and
// the model handed to the writer.
#include "movies/movie_records.h"

#include <algorithm>
#include <filesystem>

#include "components/component_instance.h"
#include "core/bytes.h"
#include "core/toolbox.h"
#include "moviefile/timing.h"
#include "movies/alias_records.h"

using qtcore::SetMoviesError;
using qtcore::ToolboxCall;

namespace qtmovies {
namespace {

using qtcore::RefKind;

constexpr uint32_t kAliasType = 0x616C6973;  // 'alis'
constexpr uint32_t kUrlType = 0x75726C20;    // 'url '

std::string FolderOf(const std::string &path) { return std::filesystem::path(path).parent_path().string(); }

// A relative path counts from the movie file's folder, not from the working directory. Normalising
// works on the text alone: "a/../b" becomes "b", and links on disk are not followed.
std::string Absolute(const std::string &path, const std::string &movieFile) {
    std::filesystem::path p(path);
    if (p.is_relative())
        p = std::filesystem::path(FolderOf(movieFile)) / p;
    return p.lexically_normal().string();
}

std::string UrlPath(const qtmoviefile::Bytes &data) {
    std::string url(data.begin(), std::find(data.begin(), data.end(), uint8_t(0)));
    const std::string scheme = "file://";
    if (url.compare(0, scheme.size(), scheme) == 0)
        url = url.substr(scheme.size());
    return url;
}

// Only the data references that descriptions use are written, renumbered in order: common readers
// drop entries they do not read (self references among them) and count the rest from 1, so an
// unused entry ahead of another file's would point them at the wrong file.
void DropUnusedDataRefs(qtmoviefile::Media &media) {
    // Without descriptions no entry would count as used, and the whole table would be emptied.
    if (!media.dataRefs || media.descriptions.entries.empty())
        return;
    auto &entries = media.dataRefs->entries;
    // Indices count from 1, so slot 0 stays unused. The slots first hold a mark for used entries,
    // then their new numbers: with three entries of which 1 and 3 are used, entry 3 becomes 2.
    std::vector<uint16_t> renumbered(entries.size() + 1, 0);
    for (const qtmoviefile::SampleDescription &description : media.descriptions.entries)
        if (description.dataRefIndex == 0 || description.dataRefIndex > entries.size())
            return;  // a damaged index: leave the table as it was found
        else
            renumbered[description.dataRefIndex] = 1;
    std::vector<qtatoms::DataRef> kept;
    for (size_t i = 1; i <= entries.size(); ++i)
        if (renumbered[i] != 0) {
            kept.push_back(entries[i - 1]);
            renumbered[i] = uint16_t(kept.size());
        }
    if (kept.size() == entries.size())
        return;
    entries = std::move(kept);
    for (qtmoviefile::SampleDescription &description : media.descriptions.entries) {
        description.dataRefIndex = renumbered[description.dataRefIndex];
        // The index is held twice, as a field and big-endian at byte 14 of the raw description,
        // and both must agree. Fewer than 16 bytes have no room for it.
        if (description.raw.size() >= 16)
            qtcore::StoreU16(description.raw.data() + 14, description.dataRefIndex);
    }
}

template <class Record>
Record *Checked(RefKind kind, const void *reference, OSErr error) {
    Record *record = qtcore::Lookup<Record>(kind, reference);
    if (record == nullptr)
        SetMoviesError(error);
    return record;
}

// Handler and user data records belong to the registry, so what unregistering returns is deleted
// here. The Track and Media tokens both stand for the TrackRecord itself, which the movie's list
// owns, so it is not deleted.
void UnregisterTrack(TrackRecord &track) {
    if (track.handlerToken != 0)
        delete static_cast<MediaHandlerRecord *>(
            qtcore::UnregisterObject(RefKind::ComponentInstance, track.handlerToken));
    qtcore::UnregisterObject(RefKind::Track, track.token);
    qtcore::UnregisterObject(RefKind::Media, track.mediaToken);
    delete static_cast<UserDataRecord *>(qtcore::UnregisterObject(RefKind::UserData, track.userDataToken));
}

}  // namespace

MovieRecord *CheckMovie(Movie movie) { return Checked<MovieRecord>(RefKind::Movie, movie, invalidMovie); }
TrackRecord *CheckTrack(Track track) { return Checked<TrackRecord>(RefKind::Track, track, invalidTrack); }
// A media has no record of its own: AddTrackRecord registers the same TrackRecord once as Track
// and once as Media.
TrackRecord *CheckMedia(Media media) { return Checked<TrackRecord>(RefKind::Media, media, invalidMedia); }

MediaHandlerRecord *LookupMediaHandler(const void *reference) {
    return qtcomponents::LookupTagged<MediaHandlerRecord>(reference, kMediaHandlerTag);
}

// The record's ID must be present in the model, as the result is dereferenced unchecked. Do not
// keep the reference across adding, removing or reordering tracks: these move the elements of
// model.tracks.
qtmoviefile::Track &TrackModel(const TrackRecord &track) {
    return *qtmoviefile::FindTrack(track.movie->model, track.trackId);
}

namespace {

// The one registered importer; none until the importer's library is loaded.
MovieImporter &RegisteredImporter() {
    static MovieImporter importer;
    return importer;
}

}  // namespace

void SetMovieImporter(const MovieImporter &importer) { RegisteredImporter() = importer; }

const MovieImporter &CurrentMovieImporter() { return RegisteredImporter(); }

// Returns a record the caller must end with DestroyMovieRecord, or null when a reference could not
// be registered.
MovieRecord *CreateMovieRecord(qtmoviefile::Movie model, std::string filePath) {
    auto movie = std::make_unique<MovieRecord>();
    movie->model = std::move(model);
    movie->filePath = std::move(filePath);
    auto userData = std::make_unique<UserDataRecord>();
    userData->movie = movie.get();
    movie->token = qtcore::RegisterObject(RefKind::Movie, movie.get());
    movie->timeBaseToken = qtcore::RegisterObject(RefKind::TimeBase, movie.get());
    movie->userDataToken = qtcore::RegisterObject(RefKind::UserData, userData.get());
    if (movie->token == 0 || movie->timeBaseToken == 0 || movie->userDataToken == 0) {
        // Both records are freed on return, so a token that did get registered would be left
        // pointing at freed memory.
        qtcore::UnregisterObject(RefKind::Movie, movie->token);
        qtcore::UnregisterObject(RefKind::TimeBase, movie->timeBaseToken);
        qtcore::UnregisterObject(RefKind::UserData, movie->userDataToken);
        return nullptr;
    }
    // From here on only the registry holds the user data record; DestroyMovieRecord gets it back
    // from there to delete it.
    userData.release()->token = movie->userDataToken;
    // Records find their track by ID, so a damaged file's duplicate (or zero) IDs get fresh ones.
    std::vector<uint32_t> seen;
    for (qtmoviefile::Track &track : movie->model.tracks) {
        uint32_t &id = track.header.trackId;
        if (id == 0 || std::find(seen.begin(), seen.end(), id) != seen.end()) {
            // The first track with an ID keeps it and later ones change: of IDs 1, 1, 2 only the
            // second track gets a new one.
            id = qtmoviefile::UnusedTrackId(movie->model);
            movie->model.header.nextTrackId = id + 1;
        }
        seen.push_back(id);
    }
    // Runs after the IDs are settled, because each record copies its track's ID.
    for (const qtmoviefile::Track &track : movie->model.tracks)
        if (AddTrackRecord(*movie, track.header.trackId, ResolveDataPaths(track, movie->filePath)) == nullptr) {
            // Tracks added so far are registered already, so the full teardown is needed rather
            // than just freeing the movie.
            DestroyMovieRecord(movie.release());
            return nullptr;
        }
    return movie.release();
}

void DestroyMovieRecord(MovieRecord *movie) {
    if (movie->temporaryFile && !movie->filePath.empty()) {
        // With an error code the removal does not throw when the file cannot be deleted, so the
        // teardown goes on.
        std::error_code ignored;
        std::filesystem::remove(movie->filePath, ignored);
    }
    // Only takes the tracks' references out of the registry; the TrackRecords are freed with the
    // movie at the end.
    for (auto &track : movie->tracks)
        UnregisterTrack(*track);
    qtcore::UnregisterObject(RefKind::Movie, movie->token);
    qtcore::UnregisterObject(RefKind::TimeBase, movie->timeBaseToken);
    delete static_cast<UserDataRecord *>(qtcore::UnregisterObject(RefKind::UserData, movie->userDataToken));
    delete movie;
}

// Adds the record only; the model's track with this ID is the caller's business. The returned
// pointer stays valid as the list grows, since the list holds pointers to the records.
TrackRecord *AddTrackRecord(MovieRecord &movie, uint32_t trackId, std::vector<std::string> dataPaths) {
    auto track = std::make_unique<TrackRecord>();
    auto userData = std::make_unique<UserDataRecord>();
    track->movie = &movie;
    track->trackId = trackId;
    track->hasMedia = true;
    track->dataPaths = std::move(dataPaths);
    userData->movie = &movie;
    userData->trackId = trackId;
    track->token = qtcore::RegisterObject(RefKind::Track, track.get());
    track->mediaToken = qtcore::RegisterObject(RefKind::Media, track.get());
    track->userDataToken = qtcore::RegisterObject(RefKind::UserData, userData.get());
    if (track->token == 0 || track->mediaToken == 0 || track->userDataToken == 0) {
        qtcore::UnregisterObject(RefKind::Track, track->token);
        qtcore::UnregisterObject(RefKind::Media, track->mediaToken);
        qtcore::UnregisterObject(RefKind::UserData, track->userDataToken);
        return nullptr;
    }
    userData.release()->token = track->userDataToken;
    movie.tracks.push_back(std::move(track));
    return movie.tracks.back().get();
}

// The track must belong to this movie, since the search result is erased unchecked. The model goes
// first, while the record can still supply the ID; the last step frees the record, so the caller's
// pointer is dead afterwards.
void RemoveTrackRecord(MovieRecord &movie, TrackRecord *track) {
    auto &models = movie.model.tracks;
    models.erase(std::remove_if(models.begin(), models.end(),
                                [&](const qtmoviefile::Track &t) { return t.header.trackId == track->trackId; }),
                 models.end());
    UnregisterTrack(*track);
    movie.tracks.erase(std::find_if(movie.tracks.begin(), movie.tracks.end(),
                                    [&](const std::unique_ptr<TrackRecord> &t) { return t.get() == track; }));
}

// The result runs parallel to the data references: paths[i] belongs to dataRefIndex i + 1. A media
// without a reference table gets one path, the movie file.
std::vector<std::string> ResolveDataPaths(const qtmoviefile::Track &track, const std::string &movieFile) {
    std::vector<std::string> paths;
    if (!track.media.dataRefs) {
        paths.push_back(movieFile);
        return paths;
    }
    for (const qtatoms::DataRef &ref : track.media.dataRefs->entries) {
        // Stays empty for a reference type not handled below, but is still added so that later
        // paths keep their index.
        std::string path;
        if (qtatoms::IsSelfReference(ref))
            path = movieFile;
        else if (ref.type == kUrlType)
            path = UrlPath(ref.data);
        else if (ref.type == kAliasType) {
            const AliasRecord alias = ParseAlias(ref.data);
            path = alias.path;
            // A file moved with its movie is found where the levels put it.
            std::error_code ignored;
            const std::string relative = RelativeAliasPath(alias, movieFile);
            // The stored path wins while its file exists. The relative one replaces it only if
            // that file is really there; when neither exists, the stored path stays.
            if (!relative.empty() && (path.empty() || !std::filesystem::exists(Absolute(path, movieFile), ignored)) &&
                std::filesystem::exists(relative, ignored))
                path = relative;
        }
        // An empty path must stay empty to mean unresolved; Absolute would turn it into the
        // movie's folder.
        paths.push_back(path.empty() ? path : Absolute(path, movieFile));
    }
    return paths;
}

// Works on a copy, so the open movie keeps its references. They are rewritten for the file being
// written: data in /a/m.mov is a self reference when writing that file, but an alias when writing
// /b/n.mov.
qtmoviefile::Movie ModelForFile(const MovieRecord &movie, const std::string &targetFile) {
    qtmoviefile::Movie model = movie.model;
    for (qtmoviefile::Track &track : model.tracks) {
        const TrackRecord *record = nullptr;
        for (const auto &t : movie.tracks)
            if (t->trackId == track.header.trackId)
                record = t.get();
        if (record == nullptr || !track.media.dataRefs)
            continue;
        auto &entries = track.media.dataRefs->entries;
        for (size_t i = 0; i < entries.size() && i < record->dataPaths.size(); ++i) {
            const std::string &path = record->dataPaths[i];
            if (path.empty())
                continue;  // unresolved: keep the reference as it was found
            qtatoms::DataRef &ref = entries[i];
            if (path == targetFile) {
                ref.flags |= qtatoms::kDataRefSelf;
                ref.data.clear();
            } else {
                // Alias records are what common readers follow to another file.
                ref.type = kAliasType;
                ref.version = 0;
                // With the flag left on, readers would look for the samples in the written file
                // itself.
                ref.flags &= ~qtatoms::kDataRefSelf;
                ref.data = MakeAlias(path, targetFile);
            }
        }
    }
    // Must follow the loop above, which pairs entries with dataPaths by position; dropping entries
    // first would shift them.
    for (qtmoviefile::Track &track : model.tracks)
        DropUnusedDataRefs(track.media);
    qtmoviefile::RefreshDurations(model);
    return model;
}

void TakeSnapshot(const MovieRecord &movie, EditStateRecord &state) {
    state.tracks = movie.model.tracks;
    state.dataPaths.clear();
    for (const qtmoviefile::Track &track : movie.model.tracks) {
        const TrackRecord *record = FindTrackRecord(movie, track.header.trackId);
        // A track without a record still gets an empty list, so that dataPaths[i] goes with
        // tracks[i].
        state.dataPaths.push_back(record ? record->dataPaths : std::vector<std::string>{});
    }
    state.timeScale = movie.model.header.timeScale;
    state.duration = movie.model.header.duration;
    state.selectionTime = movie.model.header.selectionTime;
    state.selectionDuration = movie.model.header.selectionDuration;
    state.nextTrackId = movie.model.header.nextTrackId;
}

// Tracks that still exist keep their records, and so their references; only their contents are
// replaced. Returns false when a returning track's record cannot be registered.
bool RestoreSnapshot(MovieRecord &movie, const EditStateRecord &state) {
    // Tracks made since go; tracks removed since come back with fresh references.
    for (size_t i = movie.tracks.size(); i-- > 0;) {
        // Counting down keeps the remaining indices right while RemoveTrackRecord erases from this
        // list.
        TrackRecord *record = movie.tracks[i].get();
        const bool kept = std::any_of(state.tracks.begin(), state.tracks.end(),
                                      [&](const qtmoviefile::Track &t) { return t.header.trackId == record->trackId; });
        if (!kept)
            RemoveTrackRecord(movie, record);
    }
    for (size_t i = 0; i < state.tracks.size(); ++i) {
        const uint32_t id = state.tracks[i].header.trackId;
        if (qtmoviefile::Track *model = qtmoviefile::FindTrack(movie.model, id))
            *model = state.tracks[i];
        else
            movie.model.tracks.push_back(state.tracks[i]);
        TrackRecord *record = FindTrackRecord(movie, id);
        // The empty paths are only a start; the snapshot's paths are set just below.
        if (record == nullptr && (record = AddTrackRecord(movie, id, {})) == nullptr)
            return false;
        record->dataPaths = state.dataPaths[i];
        record->hasMedia = true;
    }
    // The model keeps the snapshot's track order.
    std::vector<qtmoviefile::Track> ordered;
    // The loop above put every snapshot ID into the model, so each lookup finds its track.
    for (const qtmoviefile::Track &t : state.tracks)
        ordered.push_back(std::move(*qtmoviefile::FindTrack(movie.model, t.header.trackId)));
    movie.model.tracks = std::move(ordered);
    qtmoviefile::MovieHeader &header = movie.model.header;
    header.timeScale = state.timeScale;
    header.selectionTime = state.selectionTime;
    header.selectionDuration = state.selectionDuration;
    // Never goes back, so IDs given out since the snapshot are not used again: a snapshot value of
    // 3 leaves a present 5 alone.
    header.nextTrackId = std::max(header.nextTrackId, state.nextTrackId);
    // The snapshot's duration is not copied back; the durations are refreshed from the restored
    // tracks, so the time scale must be set before.
    qtmoviefile::RefreshDurations(movie.model);
    return true;
}

TrackRecord *FindTrackRecord(const MovieRecord &movie, uint32_t trackId) {
    for (const auto &t : movie.tracks)
        if (t->trackId == trackId)
            return t.get();
    return nullptr;
}

// The longest track counts, not the sum: tracks of 600 and 900 give 900, no tracks give 0. The cap
// keeps the result within a 32-bit TimeValue.
int64_t MovieDuration(const MovieRecord &movie) {
    uint64_t longest = 0;
    for (const qtmoviefile::Track &track : movie.model.tracks)
        longest = std::max(longest, qtmoviefile::TrackDuration(track, movie.model.header.timeScale));
    return int64_t(std::min<uint64_t>(longest, INT32_MAX));
}

}  // namespace qtmovies
