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
constexpr size_t kAliasNlvlAt = 130;

std::string FolderOf(const std::string &path) { return std::filesystem::path(path).parent_path().string(); }

std::string Absolute(const std::string &path, const std::string &movieFile) {
    std::filesystem::path p(path);
    if (p.is_relative())
        p = std::filesystem::path(FolderOf(movieFile)) / p;
    return p.lexically_normal().string();
}

struct AliasRecord {
    std::string path;  // its POSIX path field, else its full path
    int nlvlFrom = 0, nlvlTo = 0;
};

// An alias record (version 2): the fixed part, then tagged fields. Readers that ignore the fixed
// part's IDs find the file by the levels up from the movie's folder and down to the file's.
AliasRecord ParseAlias(const qtmoviefile::Bytes &data) {
    AliasRecord alias;
    if (data.size() >= kAliasFixedPart) {
        alias.nlvlFrom = qtcore::LoadU16(&data[kAliasNlvlAt]);
        alias.nlvlTo = qtcore::LoadU16(&data[kAliasNlvlAt + 2]);
    }
    std::string hfsPath;
    size_t at = kAliasFixedPart;
    while (at + 4 <= data.size()) {
        const int16_t tag = int16_t(qtcore::LoadU16(&data[at]));
        const size_t length = qtcore::LoadU16(&data[at + 2]);
        if (tag == -1 || at + 4 + length > data.size())
            break;
        const std::string value(data.begin() + long(at + 4), data.begin() + long(at + 4 + length));
        if (tag == kAliasPosixPathTag) {
            alias.path = value;
            return alias;
        }
        if (tag == kAliasFullPathTag) {
            const size_t colon = value.find(':');  // the volume name comes first
            hfsPath = colon == std::string::npos ? value : value.substr(colon);
            std::replace(hfsPath.begin(), hfsPath.end(), ':', '/');
        }
        at += 4 + length + (length & 1);
    }
    alias.path = hfsPath;
    return alias;
}

// The file the levels name, composed as common readers compose it: the movie's folder, nlvlFrom - 1
// folders up, then the last nlvlTo parts of the path.
std::string RelativeAliasPath(const AliasRecord &alias, const std::string &movieFile) {
    // Deeper than any real folder tree: a damaged record.
    constexpr int kMaxLevels = 256;
    if (alias.nlvlFrom <= 0 || alias.nlvlTo <= 0 || alias.nlvlFrom > kMaxLevels || alias.path.empty())
        return "";
    std::vector<std::string> parts;
    for (const auto &part : std::filesystem::path(alias.path))
        if (part != "/" && !part.empty())
            parts.push_back(part.string());
    if (parts.size() < size_t(alias.nlvlTo))
        return "";
    std::filesystem::path p = std::filesystem::path(movieFile).parent_path();
    for (int i = 1; i < alias.nlvlFrom; ++i)
        p /= "..";
    for (size_t i = parts.size() - size_t(alias.nlvlTo); i < parts.size(); ++i)
        p /= parts[i];
    return p.lexically_normal().string();
}

void PutString(qtmoviefile::Bytes &out, const std::string &text, size_t room) {
    const size_t length = std::min(text.size(), room - 1);
    out.push_back(uint8_t(length));
    out.insert(out.end(), text.begin(), text.begin() + long(length));
    out.resize(out.size() + (room - 1 - length), 0);
}

void PutTagged(qtmoviefile::Bytes &out, int16_t tag, const std::string &value) {
    qtcore::PutU16(out, uint16_t(tag));
    qtcore::PutU16(out, uint16_t(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    if (value.size() & 1)
        out.push_back(0);
}

qtmoviefile::Bytes MakeAlias(const std::string &target, const std::string &movieFile) {
    const std::filesystem::path to = std::filesystem::path(target).lexically_normal();
    const std::filesystem::path from = std::filesystem::path(movieFile).lexically_normal().parent_path();
    std::vector<std::string> toDirs, fromDirs;
    for (const auto &part : to.parent_path())
        toDirs.push_back(part.string());
    for (const auto &part : from)
        fromDirs.push_back(part.string());
    size_t common = 0;
    while (common < toDirs.size() && common < fromDirs.size() && toDirs[common] == fromDirs[common])
        ++common;
    const int nlvlFrom = int(fromDirs.size() - common) + 1, nlvlTo = int(toDirs.size() - common) + 1;

    qtmoviefile::Bytes out;
    qtcore::PutU32(out, 0);          // application's type
    qtcore::PutU16(out, 0);          // record size, set below
    qtcore::PutU16(out, 2);          // version
    qtcore::PutU16(out, 0);          // a file
    PutString(out, "", 28);          // volume name
    out.resize(out.size() + 12, 0);  // volume date, file system, disk type, parent folder ID
    PutString(out, to.filename().string(), 64);
    out.resize(out.size() + 16, 0);  // file number, date, type, creator
    qtcore::PutU16(out, uint16_t(nlvlFrom));
    qtcore::PutU16(out, uint16_t(nlvlTo));
    out.resize(out.size() + 16, 0);  // volume attributes, file system ID, reserved
    PutTagged(out, 0, to.parent_path().filename().string());
    PutTagged(out, kAliasFullPathTag, to.string());
    PutTagged(out, kAliasPosixPathTag, to.string());
    qtcore::PutU16(out, 0xFFFF);
    qtcore::PutU16(out, 0);
    qtcore::StoreU16(&out[4], uint16_t(std::min<size_t>(out.size(), 0xFFFF)));
    return out;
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
    if (!media.dataRefs || media.descriptions.entries.empty())
        return;
    auto &entries = media.dataRefs->entries;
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
    if (movie->temporaryFile && !movie->filePath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(movie->filePath, ignored);
    }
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
        else if (ref.type == kAliasType) {
            const AliasRecord alias = ParseAlias(ref.data);
            path = alias.path;
            // A file moved with its movie is found where the levels put it.
            std::error_code ignored;
            const std::string relative = RelativeAliasPath(alias, movieFile);
            if (!relative.empty() && (path.empty() || !std::filesystem::exists(Absolute(path, movieFile), ignored)) &&
                std::filesystem::exists(relative, ignored))
                path = relative;
        }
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
            } else {
                // Alias records are what common readers follow to another file.
                ref.type = kAliasType;
                ref.version = 0;
                ref.flags &= ~qtatoms::kDataRefSelf;
                ref.data = MakeAlias(path, targetFile);
            }
        }
    }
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
        state.dataPaths.push_back(record ? record->dataPaths : std::vector<std::string>{});
    }
    state.timeScale = movie.model.header.timeScale;
    state.duration = movie.model.header.duration;
    state.selectionTime = movie.model.header.selectionTime;
    state.selectionDuration = movie.model.header.selectionDuration;
    state.nextTrackId = movie.model.header.nextTrackId;
}

bool RestoreSnapshot(MovieRecord &movie, const EditStateRecord &state) {
    // Tracks made since go; tracks removed since come back with fresh references.
    for (size_t i = movie.tracks.size(); i-- > 0;) {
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
        if (record == nullptr && (record = AddTrackRecord(movie, id, {})) == nullptr)
            return false;
        record->dataPaths = state.dataPaths[i];
        record->hasMedia = true;
    }
    // The model keeps the snapshot's track order.
    std::vector<qtmoviefile::Track> ordered;
    for (const qtmoviefile::Track &t : state.tracks)
        ordered.push_back(std::move(*qtmoviefile::FindTrack(movie.model, t.header.trackId)));
    movie.model.tracks = std::move(ordered);
    qtmoviefile::MovieHeader &header = movie.model.header;
    header.timeScale = state.timeScale;
    header.selectionTime = state.selectionTime;
    header.selectionDuration = state.selectionDuration;
    header.nextTrackId = std::max(header.nextTrackId, state.nextTrackId);
    qtmoviefile::RefreshDurations(movie.model);
    return true;
}

TrackRecord *FindTrackRecord(const MovieRecord &movie, uint32_t trackId) {
    for (const auto &t : movie.tracks)
        if (t->trackId == trackId)
            return t.get();
    return nullptr;
}

int64_t MovieDuration(const MovieRecord &movie) {
    uint64_t longest = 0;
    for (const qtmoviefile::Track &track : movie.model.tracks)
        longest = std::max(longest, qtmoviefile::TrackDuration(track, movie.model.header.timeScale));
    return int64_t(std::min<uint64_t>(longest, INT32_MAX));
}

}  // namespace qtmovies
