// Movie time against media time: a track's edits as segments of movie time, the media time shown at a
// movie time, and the search for the next interesting time (sample, sync sample, edit boundary).
#pragma once

#include "moviefile/movie.h"

#include <optional>

namespace qtmoviefile {

// The movie model is written in terms of atoms: its names reach the atom layer's.
using namespace qtatoms;
// Names the QuickTime API also declares at global scope.
using qtatoms::SampleDescription;
using qtatoms::UserData;

struct EditSegment {
    int64_t movieStart;     // movie time scale
    int64_t movieDuration;  // movie time scale
    int64_t mediaTime;      // media time scale; -1 = empty
    int32_t mediaRate;      // 16.16
};
// The track's edits laid end to end; a track without an edit list plays its media once from time 0.
std::vector<EditSegment> TrackSegments(const Track &track, uint32_t movieTimeScale);

// A track read without an edit list plays its media once from time 0; edits need that made explicit.
// Gives the track's edits, now explicit.
std::vector<qtatoms::Edit> &MakeEditListExplicit(Track &track, uint32_t movieTimeScale);

// The media time shown at `movieTime`, or nothing in an empty edit or outside the track.
std::optional<int64_t> MediaTimeAt(const Track &track, uint32_t movieTimeScale, int64_t movieTime);

// The sample shown at a media time, by display time (decode time plus composition offset); nothing
// outside the times the media shows.
std::optional<uint32_t> SampleShownAt(const SampleTable &table, int64_t mediaTime);

// What counts as interesting; the bit values match the movie toolbox's flags.
enum InterestingTimeFlags : uint32_t {
    kInterestingMediaSample = 1 << 0,
    kInterestingMediaEdit = 1 << 1,
    kInterestingTrackEdit = 1 << 2,
    kInterestingSyncSample = 1 << 3,
    kInterestingStep = 1 << 4,
    kInterestingEdgeOk = 1 << 14,
};
struct InterestingTime {
    int64_t time;      // movie time scale
    int64_t duration;  // of the sample or edit found, movie time scale
};
// The first interesting time after `movieTime` (before it when `backward`); with
// kInterestingEdgeOk `movieTime` itself counts. Nothing when there is none.
std::optional<InterestingTime> NextInterestingTime(const Track &track, uint32_t movieTimeScale, int64_t movieTime,
                                                   uint32_t flags, bool backward);

// Bytes of the samples shown in [start, start + duration) of movie time, a sample shown in part of a
// unit of movie time included; a sample shown by two edits counts twice.
uint64_t TrackDataSize(const Track &track, uint32_t movieTimeScale, int64_t start, int64_t duration);

}  // namespace qtmoviefile
