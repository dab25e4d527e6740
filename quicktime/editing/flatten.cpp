/*
 * Writes a movie and the samples it plays into one self-contained file. PlanTrack picks each
 * track's samples and re-points its edits, WriteFlattened cuts them into pieces and has BuildModel
 * compute the chunk offsets, and the bytes are then copied in that same piece order into a
 * temporary file that is renamed over the target. FlattenMovieData wraps this for callers: once
 * the file is in place it re-points a movie that was reading from it and returns a new movie for
 * the result.
 */
#include "editing/flatten.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "core/registry.h"
#include "core/time_scale.h"
#include "core/toolbox.h"
#include "editing/edit_lists.h"
#include "editing/track_segments.h"
#include "file/file_errors.h"
#include "file/file_io.h"
#include "file/open_files.h"
#include "moviefile/movie_file.h"
#include "moviefile/timing.h"
#include "movies/data_writer.h"

using qtmovies::MovieRecord;
using qtmovies::TrackRecord;

namespace qtediting {
namespace {

constexpr double kInterleaveSeconds = 0.5;
// 32 MiB: both the size at which a run of joined samples stops growing and the least progress
// between two reports.
constexpr uint64_t kProgressStep = 32 << 20;

struct Source {
    uint32_t path;  // index into the path list
    uint64_t offset;
    uint64_t size;
};

// `description` is the one-based index in the new media's description table, not in the source's.
struct FlatSample {
    Source source;
    uint32_t duration, description;
    bool sync;
};

// PlanTrack leaves the model's sample table empty; BuildModel fills it once the offsets are known.
// `samples` and `times` run in parallel.
struct FlatTrack {
    qtmoviefile::Track model;
    std::vector<FlatSample> samples;
    std::vector<int64_t> times;  // media time of each sample in the new media
};

struct Piece {  // one interleaved chunk: samples [first, end) of a track
    size_t track;
    size_t first, end;
    double start;  // seconds
};

// The samples a track plays, each stretch its edits show (from the key frame it needs) laid out once
// in the order the edits first play it, and its edits re-pointed at the new media times.
OSErr PlanTrack(const TrackRecord &record, std::vector<std::string> &paths, FlatTrack &flat) {
    const qtmoviefile::Track &track = qtmovies::TrackModel(record);
    const uint32_t movieScale = record.movie->model.header.timeScale;
    const Scales scales{movieScale, track.media.header.timeScale};
    const qtmoviefile::SampleTable &table = track.media.samples;
    flat.model = track;
    Edits edits = qtmoviefile::MakeEditListExplicit(flat.model, movieScale);

    struct Range {
        uint32_t first, end;
        size_t order;
    };
    std::vector<Range> ranges;
    for (size_t i = 0; i < edits.size(); ++i) {
        qtatoms::Edit &edit = edits[i];
        // Empty time needs no samples and passes through unchanged.
        if (edit.mediaTime < 0 || scales.media <= 0)
            continue;
        // A held frame spans 0 media units, yet its sample must be in the file, so the span is at
        // least 1.
        const int64_t span = std::max<int64_t>(MediaSpan(int64_t(edit.duration), edit.mediaRate, scales), 1);
        const int64_t end = std::min<int64_t>(edit.mediaTime + span, table.totalDuration);
        // Nothing of the media is left to show, so the edit turns into empty time; its duration
        // stays, which keeps later edits in place.
        if (edit.mediaTime >= end) {
            edit.mediaTime = -1;
            edit.mediaRate = 0x10000;
            continue;
        }
        // Both times lie below the table's total duration; `end` is exclusive, so the last sample
        // shown is the one at end - 1.
        const uint32_t first = *qtmoviefile::SampleAtTime(table, edit.mediaTime);
        const uint32_t last = *qtmoviefile::SampleAtTime(table, end - 1);
        // An edit showing samples 37 to 52 with a key frame at 30 gives the range [30, 53).
        // Without an earlier key frame the range starts at sample 0.
        ranges.push_back({qtmoviefile::PreviousSyncSample(table, first).value_or(0), last + 1, i});
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.first < b.first; });
    std::vector<Range> merged;
    // Ranges that overlap or just touch become one, so no sample is written twice: [30, 53) and
    // [40, 70) give [30, 70), with the lower `order` of the two.
    for (const Range &range : ranges)
        if (!merged.empty() && range.first <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, range.end);
            merged.back().order = std::min(merged.back().order, range.order);
        } else {
            merged.push_back(range);
        }
    // Sorting by first sample served only the merge; the file wants the order of play.
    std::stable_sort(merged.begin(), merged.end(), [](const Range &a, const Range &b) { return a.order < b.order; });

    qtmoviefile::Media &media = flat.model.media;
    const qtmoviefile::Media &old = track.media;
    // Only the copy in `flat` is cleared; `table` and `old` still refer to the movie's own track
    // and are read below.
    media.samples = qtmoviefile::SampleTable{};
    media.descriptions.entries.clear();
    media.dataRefs = qtatoms::DataRefs{};
    media.dataRefs->entries.push_back(qtatoms::DataRef{});
    // From the source's description index to the new one, so each description is converted once.
    std::map<uint32_t, uint32_t> descriptions;
    std::vector<int64_t> rangeStart(merged.size());
    int64_t now = 0;
    for (size_t r = 0; r < merged.size(); ++r) {
        rangeStart[r] = now;
        // All samples of the range are taken, also those between the key frame and the first one
        // shown, since decoding needs them.
        for (uint32_t i = merged[r].first; i < merged[r].end; ++i) {
            const qtmoviefile::SampleInfo info = *qtmoviefile::SampleInfoAt(table, i);
            if (info.description == 0 || info.description > old.descriptions.entries.size())
                return invalidSampleDescription;
            const qtmoviefile::SampleDescription &description = old.descriptions.entries[info.description - 1];
            // Data reference indexes count from 1. An empty path stands for a reference without a
            // usable file, and one such sample fails the whole flatten.
            const size_t ref = description.dataRefIndex;
            if (ref == 0 || ref > record.dataPaths.size() || record.dataPaths[ref - 1].empty())
                return couldNotResolveDataRef;
            const std::string &path = record.dataPaths[ref - 1];
            // The path list is shared by all tracks and only grows at its end, so indexes stored
            // in earlier samples stay right.
            auto at = std::find(paths.begin(), paths.end(), path);
            if (at == paths.end())
                at = paths.insert(paths.end(), path);
            auto mapped = descriptions.find(info.description);
            if (mapped == descriptions.end()) {
                qtmoviefile::SampleDescription copy = description;
                // The raw bytes carry the data reference index at offset 14, so there must be at
                // least 16 of them; both the field and these bytes have to name the one reference
                // left.
                if (copy.raw.size() < 16)
                    return invalidSampleDescription;
                copy.dataRefIndex = 1;
                qtcore::StoreU16(copy.raw.data() + 14, 1);
                uint32_t index = 0;
                // Descriptions that differed only in their data reference are equal by now and
                // share one entry. Indexes count from 1, so 0 means none was found.
                for (size_t k = 0; k < media.descriptions.entries.size() && index == 0; ++k)
                    if (media.descriptions.entries[k].raw == copy.raw)
                        index = uint32_t(k + 1);
                if (index == 0)
                    index = qtmoviefile::AddSampleDescription(media, std::move(copy));
                mapped = descriptions.emplace(info.description, index).first;
            }
            flat.samples.push_back(
                {{uint32_t(at - paths.begin()), info.offset, info.size}, info.duration, mapped->second, info.sync});
            flat.times.push_back(now);
            now += info.duration;
        }
    }
    for (qtatoms::Edit &edit : edits) {
        if (edit.mediaTime < 0)
            continue;
        for (size_t r = 0; r < merged.size(); ++r) {
            const int64_t from = qtmoviefile::SampleInfoAt(table, merged[r].first)->time;
            const qtmoviefile::SampleInfo last = *qtmoviefile::SampleInfoAt(table, merged[r].end - 1);
            if (edit.mediaTime >= from && edit.mediaTime < last.time + last.duration) {
                // If a range began at old media time 3000 and now begins at 500, an edit at 3700
                // moves to 1200. The lead-in from the key frame is thus in the media but before
                // the edit's start.
                edit.mediaTime = rangeStart[r] + (edit.mediaTime - from);
                break;
            }
        }
    }
    // The list was changed as a copy. It goes back with the same number of edits and the same
    // durations.
    flat.model.editList->edits = edits;
    return noErr;
}

// The movie with every chunk offset counted from `base`, pieces in file order.
qtmoviefile::Movie BuildModel(const MovieRecord &movie, std::vector<FlatTrack> &tracks,
                              const std::vector<Piece> &pieces, uint64_t base) {
    qtmoviefile::Movie model = movie.model;
    model.tracks.clear();
    // WriteFlattened calls this several times with different bases, so what the previous round
    // appended must go.
    for (FlatTrack &track : tracks)
        track.model.media.samples = qtmoviefile::SampleTable{};
    uint64_t at = base;
    for (const Piece &piece : pieces) {
        FlatTrack &track = tracks[piece.track];
        TableAppender appender{track.model.media.samples};
        for (size_t i = piece.first; i < piece.end; ++i) {
            const FlatSample &sample = track.samples[i];
            // `at` runs on across pieces of different tracks, exactly as the copy loop in
            // WriteFlattened places the bytes.
            appender.Add(at, uint32_t(sample.source.size), sample.duration, sample.description, sample.sync);
            at += sample.source.size;
        }
        // Another track's bytes may follow, so the chunk has to end with the piece.
        appender.Flush();
    }
    // Tracks keep their planned order, whatever order the pieces have.
    for (FlatTrack &track : tracks)
        model.tracks.push_back(track.model);
    qtmoviefile::RefreshDurations(model);
    return model;
}

// umask can only be read by setting it, so it is set to 0 and put back at once.
mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// A file in the target's own folder, so that the rename stays within one file system. For "a.mov"
// the name starts with ".a.mov." and mkostemp replaces the six X in place. Unless Keep was called,
// the destructor deletes the file, which cleans up on every early return.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string &beside) {
        const std::filesystem::path p(beside);
        path_ = (p.parent_path() / ("." + p.filename().string() + ".XXXXXX")).string();
        fd_ = mkostemp(path_.data(), O_CLOEXEC);
    }
    ~TemporaryFile() {
        if (fd_ >= 0)
            close(fd_);
        if (!kept_ && fd_ >= 0)
            unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    const std::string &path() const { return path_; }
    void Keep() { kept_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

}  // namespace

bool CopyFileData(int from, int to, uint64_t size) { return qtfile::CopyAll(from, 0, to, 0, size); }

OSErr WriteFlattened(MovieRecord &movie, const std::string &path, const FlattenOptions &options,
                     ProgressReport &progress, qtmoviefile::Movie &written) {
    std::vector<std::string> paths;
    std::vector<FlatTrack> tracks;
    for (const auto &record : movie.tracks) {
        if (!record->hasMedia)
            continue;
        const qtmoviefile::Track &model = qtmovies::TrackModel(*record);
        // Bit 0 of the track header's flags marks an enabled track.
        if (options.activeOnly && (model.header.flags & 1) == 0)
            continue;
        tracks.emplace_back();
        const OSErr err = PlanTrack(*record, paths, tracks.back());
        if (err != noErr)
            return err;
    }
    // Pieces of about half a second, in the order they play.
    std::vector<Piece> pieces;
    uint64_t totalBytes = 0;
    for (size_t t = 0; t < tracks.size(); ++t) {
        const FlatTrack &track = tracks[t];
        const double scale = std::max<uint32_t>(track.model.media.header.timeScale, 1);
        const int64_t step = std::max<int64_t>(int64_t(kInterleaveSeconds * scale), 1);
        size_t first = 0;
        // Goes one step past the last sample so that the final piece is closed by the same code.
        for (size_t i = 0; i <= track.samples.size(); ++i) {
            if (i < track.samples.size())
                totalBytes += track.samples[i].source.size;
            // Pieces are cut where the media time enters another half-second slot: at scale 600
            // the step is 300, so samples at 0, 200 and 400 fall into slots 0, 0 and 1 and the
            // third starts a new piece.
            if (i == track.samples.size() || (i > first && track.times[i] / step != track.times[first] / step)) {
                if (i > first)
                    pieces.push_back({t, first, i, double(track.times[first]) / scale});
                first = i;
            }
        }
    }
    // Stable, so pieces that start together keep the order of their tracks. Without interleaving
    // each track's data stays in one stretch.
    if (options.interleave)
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const Piece &a, const Piece &b) { return a.start < b.start; });

    const qtmoviefile::Bytes ftyp =
        qtatoms::AtomBytes(qtatoms::MakeLeaf(qtatoms::FourCC("ftyp"), qtatoms::WriteFtyp(qtatoms::FileType{})));
    // The atom's size counts its own 8-byte header and has 32 bits; beyond that the 16-byte header
    // with a 64-bit size is needed.
    const bool large = totalBytes + 8 > UINT32_MAX;
    const uint64_t mdatHeader = large ? 16 : 8;
    // The movie's size depends on the offsets it holds (32 or 64 bits): settle it.
    qtmoviefile::Bytes moov;
    uint64_t base = ftyp.size() + mdatHeader;
    // The first guess leaves no room for the movie and is right at once when the movie comes last.
    // With the movie first, a 20-byte ftyp and a 1000-byte moov shift the base from 28 to 1028,
    // and the next round keeps that if the moov still takes 1000 bytes.
    for (int round = 0; round < 4; ++round) {
        written = BuildModel(movie, tracks, pieces, base);
        moov = qtmoviefile::WriteMovie(written);
        const uint64_t wanted = ftyp.size() + (options.movieFirst ? moov.size() : 0) + mdatHeader;
        if (wanted == base)
            break;
        base = wanted;
    }
    if (base != ftyp.size() + (options.movieFirst ? moov.size() : 0) + mdatHeader)
        return paramErr;

    TemporaryFile temporary(path);
    if (temporary.fd() < 0)
        return qtfile::FileError(errno);
    const int out = temporary.fd();
    // mkostemp creates the file for its owner alone, so the wanted mode has to be set explicitly.
    if (fchmod(out, options.mode & ~(options.applyUmask ? CurrentUmask() : 0)) != 0)
        return qtfile::FileError(errno);
    // The whole file's blocks at once: no allocation left to do page by page while copying, nor
    // when the rename replaces an existing file.
    const uint64_t fileSize = base + totalBytes + (options.movieFirst ? 0 : moov.size());
    // Only a full disk counts as failure; a file system that cannot reserve blocks just gets them
    // while writing.
    if (fallocate(out, 0, 0, off_t(fileSize)) != 0 && errno == ENOSPC)
        return dskFulErr;
    qtmoviefile::Bytes head = ftyp;
    if (options.movieFirst)
        qtmoviefile::PutBytes(head, moov);
    qtatoms::PutAtomHeader(head, qtatoms::FourCC("mdat"), totalBytes, large);
    if (!qtfile::WriteAll(out, head.data(), head.size(), 0))
        return qtfile::FileError(errno);

    // The bytes in file order, joined into runs wherever the source is sequential too.
    std::vector<int> files(paths.size(), -1);
    // Closes the source files on every way out; entries still at -1 were never opened.
    struct Closer {
        std::vector<int> &fds;
        ~Closer() {
            for (int fd : fds)
                if (fd >= 0)
                    close(fd);
        }
    } closer{files};
    // Every source is opened before any sample is copied. One of them may be the very file being
    // replaced: its descriptor goes on reading the old contents, as the target's name changes only
    // with the rename.
    for (size_t i = 0; i < paths.size(); ++i)
        if ((files[i] = qtfile::OpenRegularFile(paths[i].c_str(), O_RDONLY)) < 0)
            return couldNotResolveDataRef;
    uint64_t at = base, done = 0, reported = 0;
    Source run{0, 0, 0};
    // Copies the pending run to `at` and empties it; with nothing pending it does nothing, which
    // covers the first sample.
    auto flush = [&]() -> OSErr {
        if (run.size == 0)
            return noErr;
        // A failed copy that left errno at 0 has no system error to translate and is reported as
        // ioErr.
        if (!qtfile::CopyAll(files[run.path], run.offset, out, at, run.size))
            return errno == ENOSPC ? OSErr(dskFulErr) : errno == 0 ? OSErr(ioErr) : qtfile::FileError(errno);
        at += run.size;
        done += run.size;
        run.size = 0;
        if (done - reported >= kProgressStep || done == totalBytes) {
            reported = done;
            // Cancelling only abandons the temporary file; whatever stood at the target is
            // untouched.
            if (!progress.Update(totalBytes ? double(done) / double(totalBytes) : 1))
                return userCanceledErr;
        }
        return noErr;
    };
    if (!progress.Update(0))
        return userCanceledErr;
    // Must walk the pieces as BuildModel did, because the offsets already written into the movie
    // rely on this order.
    for (const Piece &piece : pieces)
        for (size_t i = piece.first; i < piece.end; ++i) {
            const Source &source = tracks[piece.track].samples[i].source;
            // 200 bytes at offset 1000 followed by 50 at 1200 of the same file become one copy of
            // 250 bytes.
            if (run.size > 0 && source.path == run.path && source.offset == run.offset + run.size &&
                run.size < kProgressStep) {
                run.size += source.size;
                continue;
            }
            const OSErr err = flush();
            if (err != noErr)
                return err;
            run = source;
        }
    // The last run is still pending after the loop; once it is written, `at` is the end of the
    // sample data, where a movie that comes last goes.
    if (const OSErr err = flush(); err != noErr)
        return err;
    if (!options.movieFirst && !qtfile::WriteAll(out, moov.data(), moov.size(), at))
        return errno == ENOSPC ? OSErr(dskFulErr) : qtfile::FileError(errno);
    // Synced before the rename and the folder after it: the name moves only to a complete file, and
    // the movie survives a crash right after the call on any file system, not only those that flush
    // a file renamed over another.
    if (fsync(out) != 0)
        return errno == ENOSPC ? OSErr(dskFulErr) : qtfile::FileError(errno);
    if (rename(temporary.path().c_str(), path.c_str()) != 0)
        return qtfile::FileError(errno);
    // The temporary name is gone after the rename, so the destructor must not try to delete it.
    temporary.Keep();
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // Failing to open the folder is no error, since the finished file already has its name.
    if (const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return noErr;
}

}  // namespace qtediting

using namespace qtediting;

extern "C" {

Movie FlattenMovieData(Movie theMovie, long movieFlattenFlags, const FSSpec *theFile, OSType, ScriptCode,
                       long createMovieFileFlags) {
    return qtcore::ToolboxCall(Movie(nullptr), [&]() -> Movie {
        MovieRecord *movie = qtmovies::CheckMovie(theMovie);
        if (movie == nullptr)
            return nullptr;
        if (!qtfile::ValidSpec(theFile)) {
            qtcore::SetMoviesError(paramErr);
            return nullptr;
        }
        // Normalised so that it can be compared with the paths stored in the movie and its tracks.
        const std::string path = std::filesystem::path(theFile->path).lexically_normal().string();
        struct stat info;
        // lstat does not follow links, so even a link that leads nowhere counts as an existing
        // file.
        if ((createMovieFileFlags & createMovieFileDeleteCurFile) == 0 && lstat(path.c_str(), &info) == 0) {
            qtcore::SetMoviesError(dupFNErr);
            return nullptr;
        }
        FlattenOptions options;
        options.movieFirst = (movieFlattenFlags & flattenForceMovieResourceBeforeMovieData) != 0;
        options.interleave = (movieFlattenFlags & flattenDontInterleaveFlatten) == 0;
        options.activeOnly = (movieFlattenFlags & flattenActiveTracksOnly) != 0;
        qtmoviefile::Movie written;
        OSErr err;
        {
            // The inner scope destroys the report before the error is set and the movie is
            // changed.
            ProgressReport progress(movie, nullptr, progressOpFlatten);
            err = WriteFlattened(*movie, path, options, progress, written);
        }
        if (err != noErr) {
            qtcore::SetMoviesError(err);
            return nullptr;
        }
        // A file replaced under a movie that reads from it: the movie now reads the new file, whose
        // samples it knows from the flatten, and descriptors open on it follow.
        bool ownFile = movie->filePath == path;
        // The file counts as the movie's own if the movie came from it or if any data reference of
        // any track reads it.
        for (const auto &track : movie->tracks)
            ownFile =
                ownFile || std::find(track->dataPaths.begin(), track->dataPaths.end(), path) != track->dataPaths.end();
        if (ownFile && !options.activeOnly) {
            for (const qtmoviefile::Track &flat : written.tracks) {
                *qtmoviefile::FindTrack(movie->model, flat.header.trackId) = flat;
                // A flattened track has a single data reference, so its list of paths shrinks to
                // this one file.
                qtmovies::FindTrackRecord(*movie, flat.header.trackId)->dataPaths = {path};
            }
            movie->filePath = path;
            qtmoviefile::RefreshDurations(movie->model);
        }
        // After a rename, descriptors opened earlier still refer to the replaced file until they
        // are opened again.
        qtfile::ReopenOpenFiles(path);
        qtmovies::ReopenDataFileWriters(path);
        // Moves `written` away, so this must come after the loop that copies its tracks.
        MovieRecord *result = qtmovies::CreateMovieRecord(std::move(written), path);
        if (result == nullptr) {
            qtcore::SetMoviesError(memFullErr);
            return nullptr;
        }
        return qtcore::ReferenceOf<Movie>(result->token);
    });
}

}  // extern "C"
