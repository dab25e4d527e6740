// Movie, track and media records: their registration, the data references resolved to files, and
// the model handed to the writer.
#include "movies/movie_records.h"

#include <algorithm>
#include <filesystem>

#include "components/component_instance.h"
#include "core/bytes.h"
#include "core/toolbox.h"
#include "moviefile/timing.h"

using qtcore::SetMoviesError;
using qtcore::ToolboxCall;

namespace qtmovies {
namespace {

using qtcore::RefKind;

constexpr uint32_t kAliasType = 0x616C6973;  // 'alis'
constexpr uint32_t kUrlType = 0x75726C20;    // 'url '
constexpr size_t kAliasFixedPart = 150;
constexpr int16_t kAliasPosixPathTag = 18;
constexpr int16_t kAliasFullPathTag = 2;

std::string FolderOf(const std::string &path) { return std::filesystem::path(path).parent_path().string(); }

std::string Absolute(const std::string &path, const std::string &movieFile) {
    std::filesystem::path p(path);
    if (p.is_relative())
        p = std::filesystem::path(FolderOf(movieFile)) / p;
    return p.lexically_normal().string();
}

// The path an alias record names: its POSIX path field, else its full HFS path.
std::string AliasPath(const qtmoviefile::Bytes &data) {
    std::string hfsPath;
    size_t at = kAliasFixedPart;
    while (at + 4 <= data.size()) {
        const int16_t tag = int16_t(qtcore::LoadU16(&data[at]));
        const size_t length = qtcore::LoadU16(&data[at + 2]);
        if (tag == -1 || at + 4 + length > data.size())
            break;
        const std::string value(data.begin() + long(at + 4), data.begin() + long(at + 4 + length));
        if (tag == kAliasPosixPathTag)
            return value;
        if (tag == kAliasFullPathTag) {
            const size_t colon = value.find(':');  // the volume name comes first
            hfsPath = colon == std::string::npos ? value : value.substr(colon);
            std::replace(hfsPath.begin(), hfsPath.end(), ':', '/');
        }
        at += 4 + length + (length & 1);
    }
    return hfsPath;
}

std::string UrlPath(const qtmoviefile::Bytes &data) {
    std::string url(data.begin(), std::find(data.begin(), data.end(), uint8_t(0)));
    const std::string scheme = "file://";
    if (url.compare(0, scheme.size(), scheme) == 0)
        url = url.substr(scheme.size());
    return url;
}

template <class Record>
Record *Checked(RefKind kind, const void *reference, OSErr error) {
    Record *record = qtcore::Lookup<Record>(kind, reference);
    if (record == nullptr)
        SetMoviesError(error);
    return record;
}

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
TrackRecord *CheckMedia(Media media) { return Checked<TrackRecord>(RefKind::Media, media, invalidMedia); }

MediaHandlerRecord *LookupMediaHandler(const void *reference) {
    return qtcomponents::LookupTagged<MediaHandlerRecord>(reference, kMediaHandlerTag);
}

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
        qtcore::UnregisterObject(RefKind::Movie, movie->token);
        qtcore::UnregisterObject(RefKind::TimeBase, movie->timeBaseToken);
        qtcore::UnregisterObject(RefKind::UserData, movie->userDataToken);
        return nullptr;
    }
    userData.release()->token = movie->userDataToken;
    // Records find their track by ID, so a damaged file's duplicate (or zero) IDs get fresh ones.
    std::vector<uint32_t> seen;
    for (qtmoviefile::Track &track : movie->model.tracks) {
        uint32_t &id = track.header.trackId;
        if (id == 0 || std::find(seen.begin(), seen.end(), id) != seen.end()) {
            id = qtmoviefile::UnusedTrackId(movie->model);
            movie->model.header.nextTrackId = id + 1;
        }
        seen.push_back(id);
    }
    for (const qtmoviefile::Track &track : movie->model.tracks)
        if (AddTrackRecord(*movie, track.header.trackId, ResolveDataPaths(track, movie->filePath)) == nullptr) {
            DestroyMovieRecord(movie.release());
            return nullptr;
        }
    return movie.release();
}

void DestroyMovieRecord(MovieRecord *movie) {
    for (auto &track : movie->tracks)
        UnregisterTrack(*track);
    qtcore::UnregisterObject(RefKind::Movie, movie->token);
    qtcore::UnregisterObject(RefKind::TimeBase, movie->timeBaseToken);
    delete static_cast<UserDataRecord *>(qtcore::UnregisterObject(RefKind::UserData, movie->userDataToken));
    delete movie;
}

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

void RemoveTrackRecord(MovieRecord &movie, TrackRecord *track) {
    auto &models = movie.model.tracks;
    models.erase(std::remove_if(models.begin(), models.end(),
                                [&](const qtmoviefile::Track &t) { return t.header.trackId == track->trackId; }),
                 models.end());
    UnregisterTrack(*track);
    movie.tracks.erase(std::find_if(movie.tracks.begin(), movie.tracks.end(),
                                    [&](const std::unique_ptr<TrackRecord> &t) { return t.get() == track; }));
}

std::vector<std::string> ResolveDataPaths(const qtmoviefile::Track &track, const std::string &movieFile) {
    std::vector<std::string> paths;
    if (!track.media.dataRefs) {
        paths.push_back(movieFile);
        return paths;
    }
    for (const qtatoms::DataRef &ref : track.media.dataRefs->entries) {
        std::string path;
        if (qtatoms::IsSelfReference(ref))
            path = movieFile;
        else if (ref.type == kUrlType)
            path = UrlPath(ref.data);
        else if (ref.type == kAliasType)
            path = AliasPath(ref.data);
        paths.push_back(path.empty() ? path : Absolute(path, movieFile));
    }
    return paths;
}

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
            } else if (qtatoms::IsSelfReference(ref) || ref.type == kUrlType) {
                const std::string url = "file://" + path;
                ref.type = kUrlType;
                ref.flags &= ~qtatoms::kDataRefSelf;
                ref.data.assign(url.begin(), url.end());
                ref.data.push_back(0);
            }
        }
    }
    qtmoviefile::RefreshDurations(model);
    return model;
}

int64_t MovieDuration(const MovieRecord &movie) {
    uint64_t longest = 0;
    for (const qtmoviefile::Track &track : movie.model.tracks)
        longest = std::max(longest, qtmoviefile::TrackDuration(track, movie.model.header.timeScale));
    return int64_t(std::min<uint64_t>(longest, INT32_MAX));
}

}  // namespace qtmovies
