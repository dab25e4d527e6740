/*
 * Puts a stretch of one track into another by adding the needed samples to the destination's media
 * and inserting edits that show them. InsertStretch cuts the source's edits to the stretch, works
 * out which samples they need, appends those range by range, then re-points the edits at where the
 * samples landed. The samples are either copied through SourceFile and a data file writer, or left
 * in place and reached through an added data reference. The destination is changed step by step,
 * so an error or a cancel can leave it half edited.
 */
#include "editing/track_segments.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "core/bytes.h"
#include "core/time_scale.h"
#include "file/file_io.h"
#include "moviefile/timing.h"
#include "movies/data_writer.h"

namespace qtediting {

using qtcore::ScaleTime;
using qtcore::Wide;
using qtmoviefile::SampleInfo;
using qtmovies::TrackRecord;

namespace {

constexpr uint32_t kAliasType = 0x616C6973;  // 'alis'
// Limits how far a block grows, not how large one sample may be: a sample over 8 MiB still travels
// as a block of its own.
constexpr size_t kCopyBlock = 8 << 20;

struct SampleRangeUsed {
    uint32_t first, end;  // samples [first, end)
};

// The destination's description index for a source description, its data reference pointing where
// the samples will lie; an equal one already there is reused.
OSErr MapDescription(const qtmoviefile::SampleDescription &source, uint16_t dataRef, qtmoviefile::Media &media,
                     uint32_t &index) {
    // Works on a copy, because the source's description must keep its own data reference.
    qtmoviefile::SampleDescription description = source;
    // The data reference index sits in bytes 14 and 15, so anything shorter than 16 bytes cannot
    // hold it.
    if (description.raw.size() < 16)
        return invalidSampleDescription;
    description.dataRefIndex = dataRef;
    // The raw bytes must carry the new index as well as the parsed field, since the search below
    // compares raw bytes only.
    qtcore::StoreU16(description.raw.data() + 14, dataRef);
    for (size_t i = 0; i < media.descriptions.entries.size(); ++i)
        if (media.descriptions.entries[i].raw == description.raw) {
            // Description indexes count from 1, so entry 0 is returned as 1.
            index = uint32_t(i + 1);
            return noErr;
        }
    index = qtmoviefile::AddSampleDescription(media, std::move(description));
    return noErr;
}

// The destination's data reference naming `path`, added when it has none.
uint16_t DataRefFor(TrackRecord &destination, qtmoviefile::Media &media, const std::string &path) {
    // A path's position in dataPaths plus one is its data reference index. The two lists must stay
    // parallel, which is why a new path and a new entry are pushed together below.
    for (size_t i = 0; i < destination.dataPaths.size(); ++i)
        if (destination.dataPaths[i] == path)
            return uint16_t(i + 1);
    if (!media.dataRefs)
        media.dataRefs = qtatoms::DataRefs{};
    qtatoms::DataRef ref;
    ref.type = kAliasType;
    ref.flags = 0;  // the record is written with the movie, relative to the file it goes into
    media.dataRefs->entries.push_back(ref);
    destination.dataPaths.push_back(path);
    return uint16_t(destination.dataPaths.size());
}

// Reads blocks from source files, keeping the last one open so that consecutive blocks from the
// same file need no new open. It owns the descriptor and closes it on a change of path or on
// destruction.
class SourceFile {
public:
    ~SourceFile() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool Read(const std::string &path, uint64_t offset, size_t size, qtmoviefile::Bytes &bytes) {
        if (path != path_) {
            if (fd_ >= 0)
                close(fd_);
            fd_ = qtfile::OpenRegularFile(path.c_str(), O_RDONLY);
            // The path is remembered even when the open failed, so further reads of it fail at
            // once without another try.
            path_ = path;
        }
        if (fd_ < 0)
            return false;
        bytes.resize(size);
        size_t done = 0;
        // pread may return fewer bytes than asked, so it is repeated until the block is full.
        // Reaching the end of the file early counts as a failure.
        while (done < size) {
            const ssize_t got = pread(fd_, bytes.data() + done, size - done, off_t(offset + done));
            if (got <= 0)
                return false;
            done += size_t(got);
        }
        return true;
    }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace

Scales ScalesOf(const TrackRecord &track) {
    return Scales{track.movie->model.header.timeScale, qtmovies::TrackModel(track).media.header.timeScale};
}

bool CopiesSamples(const TrackRecord &source, const TrackRecord &destination) {
    return destination.editDepth > 0 || source.movie->temporaryFile;
}

TrackRecord *NewTrackLike(qtmovies::MovieRecord &destination, const qtmoviefile::Track &like) {
    qtmoviefile::Track track;
    track.header = like.header;
    // The ID is chosen before the track joins the model, and the movie's next ID is moved past it.
    track.header.trackId = qtmoviefile::UnusedTrackId(destination.model);
    destination.model.header.nextTrackId = track.header.trackId + 1;
    track.header.duration = 0;
    track.editList = qtatoms::EditList{};
    qtmoviefile::Media &media = track.media;
    media.header = like.media.header;
    media.header.duration = 0;
    media.handler = like.media.handler;
    media.dataHandler = like.media.dataHandler;
    media.videoHeader = like.media.videoHeader;
    media.soundHeader = like.media.soundHeader;
    media.minfLayout = like.media.minfLayout;  // keeps a base media header for other types
    // One data reference entry matches the single path handed to AddTrackRecord, so data reference
    // 1 means the destination movie's own file.
    media.dataRefs = qtatoms::DataRefs{};
    media.dataRefs->entries.push_back(qtatoms::DataRef{});
    destination.model.tracks.push_back(std::move(track));
    return qtmovies::AddTrackRecord(destination, destination.model.tracks.back().header.trackId,
                                    {destination.filePath});
}

OSErr InsertStretch(const TrackRecord &source, TrackRecord &destination, int64_t srcIn, int64_t srcDuration,
                    int64_t dstIn, bool copySamples, ProgressReport &progress) {
    // The source is read from a copy: it may be a track of the destination movie.
    const qtmoviefile::Track sourceTrack = qtmovies::TrackModel(source);
    const std::vector<std::string> sourcePaths = source.dataPaths;
    qtmoviefile::Track &target = qtmovies::TrackModel(destination);
    // Samples can only join media of the same type, for example sound with sound.
    if (sourceTrack.media.handler.subtype != target.media.handler.subtype)
        return paramErr;
    const Scales from = ScalesOf(source), to = ScalesOf(destination);
    if (from.movie <= 0 || from.media <= 0 || to.movie <= 0 || to.media <= 0)
        return paramErr;
    // Making the edit list explicit works on a track it may change, so it gets a scratch copy
    // while sourceTrack stays as the reference for samples and descriptions.
    qtmoviefile::Track scratch = sourceTrack;
    Edits edits = Extract(qtmoviefile::MakeEditListExplicit(scratch, uint32_t(from.movie)), srcIn, srcDuration, from);

    // The samples the stretch shows, from the key frame each edit needs, merged where they overlap.
    const qtmoviefile::SampleTable &table = sourceTrack.media.samples;
    std::vector<SampleRangeUsed> ranges;
    for (qtatoms::Edit &edit : edits) {
        if (edit.mediaTime < 0)
            continue;
        // An edit too short to fill one media unit still counts as one, so it finds the sample it
        // shows.
        const int64_t span = std::max<int64_t>(MediaSpan(int64_t(edit.duration), edit.mediaRate, from), 1);
        // Clipping to the media's end keeps both lookups below inside the table. With a media time
        // of 900, a span of 300 and a total of 1000, end is 1000 and the last sample is the one at
        // 999.
        const int64_t end = std::min<int64_t>(edit.mediaTime + span, table.totalDuration);
        if (edit.mediaTime >= end) {
            edit.mediaTime = -1;  // names media that is not there: plays as empty time
            edit.mediaRate = 0x10000;
            continue;
        }
        const uint32_t first = *qtmoviefile::SampleAtTime(table, edit.mediaTime);
        const uint32_t last = *qtmoviefile::SampleAtTime(table, end - 1);
        // Decoding has to start at a sync sample, so the range reaches back to the one before the
        // first shown sample, or to sample 0 when there is none.
        ranges.push_back({qtmoviefile::PreviousSyncSample(table, first).value_or(0), last + 1});
    }
    // Sorted by first sample, each range need only be compared with the last merged one. Ranges
    // that merely touch are joined too: [0, 10) and [10, 15) become [0, 15), while [4, 8) after
    // [0, 10) leaves the end at 10.
    std::sort(ranges.begin(), ranges.end(),
              [](const SampleRangeUsed &a, const SampleRangeUsed &b) { return a.first < b.first; });
    std::vector<SampleRangeUsed> merged;
    for (const SampleRangeUsed &range : ranges)
        if (!merged.empty() && range.first <= merged.back().end)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);

    uint64_t totalBytes = 0;
    for (const SampleRangeUsed &range : merged)
        totalBytes += qtmoviefile::SampleBytes(table, range.first, range.end);

    qtmoviefile::Media &media = target.media;
    std::shared_ptr<qtmovies::DataFileWriter> writer;
    if (copySamples && !merged.empty()) {
        if (destination.dataPaths.empty() || destination.dataPaths[0].empty())
            return couldNotResolveDataRef;
        // Copied samples go to the first path, which is the file that data reference 1 names.
        const std::string &path = destination.dataPaths[0];
        if (path == destination.movie->filePath && destination.movie->fileReadOnly)
            return wrPermErr;
        // A writer already open on this path is shared; a new one is opened only when there is
        // none or it writes elsewhere.
        writer = destination.writer && destination.writer->path == path ? destination.writer : nullptr;
        if (!writer) {
            const OSErr err = qtmovies::OpenDataFileWriter(path, writer);
            if (err != noErr)
                return err;
        }
    }

    // Where each merged range lands in the destination's media time, from the media's end.
    struct Placed {
        int64_t sourceStart, targetStart;
    };
    std::vector<Placed> placed;
    std::map<uint32_t, uint32_t> descriptions;  // source index to destination index
    SourceFile reader;
    qtmoviefile::Bytes block;
    uint64_t bytesDone = 0;
    for (const SampleRangeUsed &range : merged) {
        const SampleInfo firstInfo = *qtmoviefile::SampleInfoAt(table, range.first);
        // Taken before anything of this range is appended, so it is the time at which the range's
        // first sample will start.
        const int64_t targetStart = media.samples.totalDuration;
        placed.push_back({firstInfo.time, targetStart});
        TableAppender appender{media.samples};
        uint32_t index = range.first;
        while (index < range.end) {
            // A block of samples that lie one after the other in one file under one description.
            const SampleInfo head = *qtmoviefile::SampleInfoAt(table, index);
            uint32_t blockEnd = index + 1;
            uint64_t blockBytes = head.size;
            std::vector<SampleInfo> infos{head};
            while (blockEnd < range.end) {
                const SampleInfo next = *qtmoviefile::SampleInfoAt(table, blockEnd);
                // A block must be one unbroken run of bytes, since it is read and written in one
                // go. After a head at offset 1000 with 200 bytes, the next sample must lie at
                // 1200.
                if (next.description != head.description || next.offset != head.offset + blockBytes ||
                    blockBytes + next.size > kCopyBlock)
                    break;
                blockBytes += next.size;
                infos.push_back(next);
                ++blockEnd;
            }
            if (head.description == 0 || head.description > sourceTrack.media.descriptions.entries.size())
                return invalidSampleDescription;
            const qtmoviefile::SampleDescription &sourceDescription =
                sourceTrack.media.descriptions.entries[head.description - 1];
            const size_t ref = sourceDescription.dataRefIndex;
            if (ref == 0 || ref > sourcePaths.size() || sourcePaths[ref - 1].empty())
                return couldNotResolveDataRef;
            const std::string &sourcePath = sourcePaths[ref - 1];
            // Where the block starts in the file the destination will use: the source offset when
            // samples stay in place, replaced by the writer's offset when they are copied.
            uint64_t base = head.offset;
            uint16_t dataRef = 1;
            if (copySamples) {
                if (!reader.Read(sourcePath, head.offset, size_t(blockBytes), block))
                    return ioErr;
                const OSErr err = writer->Append(block.data(), block.size(), base);
                if (err != noErr)
                    return err;
            } else {
                dataRef = DataRefFor(destination, media, sourcePath);
            }
            // The source description is in the low 16 bits and the data reference above it, so
            // description 2 with reference 3 gives 0x00030002. The lookup saves comparing raw
            // descriptions again for every block.
            const uint32_t key = head.description | uint32_t(dataRef) << 16;
            auto found = descriptions.find(key);
            if (found == descriptions.end()) {
                uint32_t mapped = 0;
                const OSErr err = MapDescription(sourceDescription, dataRef, media, mapped);
                if (err != noErr)
                    return err;
                found = descriptions.emplace(key, mapped).first;
            }
            for (const SampleInfo &info : infos) {
                // Durations follow the rounded ends of the samples, so the total stays exact.
                const int64_t startAt = ScaleTime(Wide(info.time - firstInfo.time), to.media, from.media);
                const int64_t endAt = ScaleTime(Wide(info.time + info.duration - firstInfo.time), to.media, from.media);
                // A sample can shrink to nothing in a coarser time scale, and the table holds
                // durations in 32 bits; either case ends the insertion.
                if (endAt - startAt <= 0 || endAt - startAt > UINT32_MAX)
                    return invalidDuration;
                // A sample keeps its distance from the block's head: with the head at 1000, the
                // sample at 1200 and base 5000, it is recorded at 5200.
                appender.Add(base + (info.offset - head.offset), info.size, uint32_t(endAt - startAt), found->second,
                             info.sync);
            }
            // The appender holds back its last run and does not flush on destruction. Without this
            // the run would be lost, and the next range would start from too small a total
            // duration.
            appender.Flush();
            bytesDone += blockBytes;
            index = blockEnd;
            if (!progress.Update(totalBytes ? double(bytesDone) / double(totalBytes) : 1))
                return userCanceledErr;
        }
        media.header.duration = uint64_t(media.samples.totalDuration);
    }

    // Each edit now names the destination's media time of what it shows.
    for (qtatoms::Edit &edit : edits) {
        if (edit.mediaTime < 0)
            continue;
        // Merged ranges do not overlap, so at most one holds the edit's time.
        for (size_t i = 0; i < merged.size(); ++i) {
            const int64_t startTime = qtmoviefile::SampleInfoAt(table, merged[i].first)->time;
            const SampleInfo lastInfo = *qtmoviefile::SampleInfoAt(table, merged[i].end - 1);
            if (edit.mediaTime >= startTime && edit.mediaTime < lastInfo.time + lastInfo.duration) {
                // With a range starting at 1000 in the source and 5000 in the target, an edit at
                // 1200 going from scale 600 to 300 becomes 5000 + 100 = 5100. The search must stop
                // here, because the edit now holds a destination time that could match a later
                // source range.
                edit.mediaTime = placed[i].targetStart +
                                 ScaleTime(Wide(edit.mediaTime - placed[i].sourceStart), to.media, from.media);
                break;
            }
        }
    }
    // The rates stay: a media time scale and a movie time scale both measure seconds.
    Edits converted = ToMovieScale(edits, from.movie, to.movie);
    Insert(qtmoviefile::MakeEditListExplicit(target, uint32_t(to.movie)), dstIn, converted, to);
    // Comes last, once both the media and the edit list have their final contents.
    qtmoviefile::RefreshDurations(destination.movie->model);
    return noErr;
}

}  // namespace qtediting
