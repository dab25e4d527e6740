// Media editing: samples appended to a media (their bytes into its data file at once, their place in
// the media's sample table) and stretches of media inserted into the track's edit list.
#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "core/time_scale.h"
#include "core/toolbox.h"
#include "memory/memory_internal.h"
#include "moviefile/timing.h"
#include "movies/data_writer.h"
#include "movies/movie_records.h"
#include "movies/sample_descriptions.h"

using qtcore::SetMoviesError;
using qtcore::ToolboxCall;

using namespace qtmovies;

namespace {

using qtcore::Rounding;
using qtcore::ScaleTime;
using Wide = qtcore::Wide;

// Far below what the sample table accepts, and beyond any real media.
constexpr int64_t kMaxMediaDuration = INT64_MAX / 8;

template <class Body>
OSErr OnEditedMedia(Media media, Body &&body) {
    const OSErr result = ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        TrackRecord *record = CheckMedia(media);
        if (record == nullptr)
            return invalidMedia;
        if (!record->hasMedia)
            return invalidMedia;
        return body(*record, TrackModel(*record));
    });
    SetMoviesError(result);
    return result;
}

// The description in the handle (native fields) as the file stores it, or an error.
OSErr FileDescription(Handle handle, uint32_t mediaType, qtmoviefile::Bytes &bytes) {
    if (!qtmemory::IsLiveHandle(handle))
        return nilHandleErr;
    const Size available = GetHandleSize(handle);
    if (available < 4)
        return invalidSampleDescription;
    int32_t declared = 0;
    std::memcpy(&declared, *handle, sizeof declared);
    if (declared < int32_t(DescriptionFixedSize(mediaType)) || declared > available)
        return invalidSampleDescription;
    bytes.assign(*handle, *handle + declared);
    DescriptionToFile(bytes.data(), bytes.size(), mediaType);
    return noErr;
}

void PutDataRefIndex(qtmoviefile::Bytes &description, uint16_t index) {
    qtcore::StoreU16(description.data() + 14, index);
}

// Media advanced over `movieDuration` of an edit, in media units, rounded down.
int64_t MediaSpan(int64_t movieDuration, int32_t rate, int64_t mediaScale, int64_t movieScale) {
    return ScaleTime(Wide(movieDuration) * rate, mediaScale, Wide(movieScale) * 65536);
}

}  // namespace

extern "C" {

OSErr BeginMediaEdits(Media theMedia) {
    return OnEditedMedia(theMedia, [](TrackRecord &t, qtmoviefile::Track &) -> OSErr {
        t.editDepth += 1;
        return noErr;
    });
}

OSErr EndMediaEdits(Media theMedia) {
    return OnEditedMedia(theMedia, [](TrackRecord &t, qtmoviefile::Track &) -> OSErr {
        // Closing editing that is not open is harmless: callers end editing on every path out.
        if (t.editDepth > 0)
            t.editDepth -= 1;
        if (t.editDepth == 0)
            t.writer.reset();
        return noErr;
    });
}

OSErr AddMediaSample(Media theMedia, Handle dataIn, int32_t dataOffset, uint32_t size, TimeValue durationPerSample,
                     SampleDescriptionHandle sampleDescriptionH, int32_t numberOfSamples, int16_t sampleFlags,
                     TimeValue *sampleTime) {
    return OnEditedMedia(theMedia, [&](TrackRecord &t, qtmoviefile::Track &track) -> OSErr {
        qtmoviefile::Media &media = track.media;
        if (t.editDepth == 0)
            return dataNotOpenForWrite;
        if (!qtmemory::IsLiveHandle(dataIn))
            return nilHandleErr;
        if (dataOffset < 0 || uint64_t(dataOffset) + size > uint64_t(GetHandleSize(dataIn)))
            return paramErr;
        if (numberOfSamples < 1 || size % uint32_t(numberOfSamples) != 0)
            return paramErr;
        if (durationPerSample <= 0)
            return invalidDuration;
        // Checked before any byte is written: the table must be able to take the samples.
        const qtmoviefile::SampleTable &table = media.samples;
        if (uint32_t(numberOfSamples) > UINT32_MAX - table.sampleCount)
            return paramErr;
        if (int64_t(numberOfSamples) * durationPerSample > kMaxMediaDuration - table.totalDuration)
            return invalidDuration;
        const uint32_t mediaType = media.handler.subtype;

        // New samples go through the media's first data reference.
        constexpr uint16_t kDataRef = 1;
        if (t.dataPaths.empty() || t.dataPaths[kDataRef - 1].empty())
            return couldNotResolveDataRef;
        uint32_t description = uint32_t(media.descriptions.entries.size());
        qtmoviefile::Bytes bytes;
        if (sampleDescriptionH != nullptr) {
            const OSErr err = FileDescription(sampleDescriptionH, mediaType, bytes);
            if (err != noErr)
                return err;
            PutDataRefIndex(bytes, kDataRef);
            if (description == 0 || media.descriptions.entries.back().raw != bytes)
                description = 0;  // a new one, stored once its sample is written
        }
        if (description == 0 && bytes.empty())
            return invalidSampleDescription;
        // The last description may name another file (a stretch referred to there): new bytes go
        // into this media's own, so they need a description of their own.
        if (description != 0 && media.descriptions.entries[description - 1].dataRefIndex != kDataRef) {
            bytes = media.descriptions.entries[description - 1].raw;
            if (bytes.size() < 16)
                return invalidSampleDescription;
            PutDataRefIndex(bytes, kDataRef);
            description = 0;
        }
        std::optional<qtatoms::SampleDescription> added;
        if (description == 0) {
            try {
                added = qtatoms::ParseSampleDescription(bytes, mediaType);
            } catch (const qtmoviefile::FormatError &) {
                return invalidSampleDescription;
            }
        }

        const std::string &path = t.dataPaths[kDataRef - 1];
        if (path == t.movie->filePath && t.movie->fileReadOnly)
            return wrPermErr;
        if (!t.writer || t.writer->path != path) {
            const OSErr err = OpenDataFileWriter(path, t.writer);
            if (err != noErr)
                return err;
        }
        uint64_t offset = 0;
        const OSErr written = t.writer->Append(reinterpret_cast<const uint8_t *>(*dataIn) + dataOffset, size, offset);
        if (written != noErr) {
            // The movie goes on without the sample; its next movie resource write reports the loss.
            t.movie->lostWrite = written;
            return written;
        }

        qtmoviefile::MakeEditListExplicit(track, t.movie->model.header.timeScale);
        if (added)
            description = qtmoviefile::AddSampleDescription(media, std::move(*added));
        const int64_t start = media.samples.totalDuration;
        qtmoviefile::AppendSamples(media.samples, offset, uint32_t(numberOfSamples), size / uint32_t(numberOfSamples),
                                   uint32_t(durationPerSample), description, (sampleFlags & mediaSampleNotSync) == 0);
        media.header.duration = uint64_t(media.samples.totalDuration);
        if (sampleTime)
            *sampleTime = TimeValue(std::min<int64_t>(start, INT32_MAX));
        return noErr;
    });
}

OSErr InsertMediaIntoTrack(Track theTrack, TimeValue trackStart, TimeValue mediaTime, TimeValue mediaDuration,
                           Fixed mediaRate) {
    const OSErr result = ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        TrackRecord *t = CheckTrack(theTrack);
        if (t == nullptr)
            return invalidTrack;
        if (!t->hasMedia)
            return invalidMedia;
        qtmoviefile::Track &track = TrackModel(*t);
        qtmoviefile::Movie &movie = t->movie->model;
        const int64_t movieScale = movie.header.timeScale, mediaScale = track.media.header.timeScale;
        if (mediaRate <= 0 || trackStart < -1 || movieScale <= 0 || mediaScale <= 0)
            return paramErr;
        if (mediaTime < 0 || mediaDuration < 0 ||
            int64_t(mediaTime) + mediaDuration > track.media.samples.totalDuration)
            return timeNotInMedia;
        if (mediaDuration == 0)
            return noErr;
        // Rounded up, so that the edit never ends before the media it shows.
        const int64_t rounded = std::max<int64_t>(
            ScaleTime(Wide(mediaDuration) * movieScale, 65536, Wide(mediaScale) * mediaRate, Rounding::kUp), 1);
        if (rounded > kMaxMediaDuration)
            return invalidDuration;
        const int64_t movieDuration = int64_t(rounded);

        qtmoviefile::MakeEditListExplicit(track, uint32_t(movieScale));
        std::vector<qtatoms::Edit> &edits = track.editList->edits;
        // Edit lists read from files may add up to more than any sum below can hold.
        int64_t end = 0;
        for (const qtatoms::Edit &edit : edits) {
            if (edit.duration > uint64_t(kMaxMediaDuration - end))
                return invalidDuration;
            end += int64_t(edit.duration);
        }
        if (end > kMaxMediaDuration - movieDuration)
            return invalidDuration;
        const int64_t start = trackStart == -1 ? end : trackStart;
        size_t at = edits.size();
        if (start > end) {
            edits.push_back(qtatoms::Edit{uint64_t(start - end), -1, 0x10000});
            at = edits.size();
        } else if (start < end) {
            // Find the edit holding `start` and split it there.
            int64_t position = 0;
            for (at = 0; at < edits.size(); ++at) {
                const int64_t length = int64_t(edits[at].duration);
                if (start < position + length) {
                    if (start > position) {
                        qtatoms::Edit tail = edits[at];
                        const int64_t head = start - position;
                        edits[at].duration = uint64_t(head);
                        tail.duration = uint64_t(length - head);
                        if (tail.mediaTime >= 0 && tail.mediaRate > 0)
                            tail.mediaTime += MediaSpan(head, tail.mediaRate, mediaScale, movieScale);
                        edits.insert(edits.begin() + long(at) + 1, tail);
                        at += 1;
                    }
                    break;
                }
                position += length;
            }
        }
        // A stretch that continues the edit before it exactly extends that edit.
        if (at > 0) {
            qtatoms::Edit &previous = edits[at - 1];
            if (previous.mediaTime >= 0 && previous.mediaRate == mediaRate &&
                Wide(previous.duration) * mediaScale * mediaRate ==
                    Wide(mediaTime - previous.mediaTime) * movieScale * 65536 &&
                Wide(mediaDuration) * movieScale * 65536 == Wide(movieDuration) * mediaScale * mediaRate) {
                previous.duration += uint64_t(movieDuration);
                qtmoviefile::RefreshDurations(movie);
                return noErr;
            }
        }
        edits.insert(edits.begin() + long(at), qtatoms::Edit{uint64_t(movieDuration), mediaTime, mediaRate});
        qtmoviefile::RefreshDurations(movie);
        return noErr;
    });
    SetMoviesError(result);
    return result;
}

}  // extern "C"
