/*
 * Maps movie time to media time through a track's edits, and uses that to find the sample shown,
 * the next or previous point of interest and the bytes behind a stretch of movie. TrackSegments
 * lays the edits end to end from movie time 0, and Mapping converts times within one of them.
 * DisplayOrder lists samples as they are shown; its positions can differ from sample numbers once
 * there are composition offsets. SampleCandidate combines both to search one segment, and
 * NextInterestingTime goes from segment to segment. TrackDataSize works in decode order, straight
 * from the sample table.
 */
#include "moviefile/timing.h"

#include <algorithm>

#include "core/time_scale.h"

namespace qtmoviefile {

using qtcore::Rounding;
using qtcore::ScaleTime;
using qtcore::Wide;

std::vector<EditSegment> TrackSegments(const Track &track, uint32_t movieTimeScale) {
    std::vector<EditSegment> segments;
    // Without an edit list the track plays once from media time 0 at rate 1, which is 0x10000
    // because Mapping divides rates by 65536. A list that is present but empty gives no segments.
    if (!track.editList) {
        int64_t duration = int64_t(TrackDuration(track, movieTimeScale));
        if (duration > 0)
            segments.push_back({0, duration, 0, 0x10000});
        return segments;
    }
    // Damaged lists may hold absurd durations; capping keeps every sum below the 64-bit limit.
    const int64_t limit = INT64_MAX / 4;
    int64_t start = 0;
    for (const Edit &edit : track.editList->edits) {
        // With `start` and the next duration both at most `limit`, no segment ends beyond twice
        // the limit; later edits are dropped.
        if (start > limit)
            break;
        int64_t duration = int64_t(std::min<uint64_t>(edit.duration, uint64_t(limit)));
        segments.push_back({start, duration, edit.mediaTime, edit.mediaRate});
        start += duration;
    }
    return segments;
}

namespace {

// One segment with the scales needed to move between movie and media time.
struct Mapping {
    const EditSegment &segment;
    Wide movieScale;
    Wide mediaScale;

    int64_t End() const { return segment.movieStart + segment.movieDuration; }
    // A negative media time marks an empty edit, which shows nothing. The scale test keeps a zero
    // out of the divisor in ToMovie.
    bool Plays() const { return segment.mediaTime >= 0 && mediaScale > 0; }
    bool Moves() const { return Plays() && segment.mediaRate > 0; }  // a rate of 0 (or below) holds one frame
    int64_t ToMedia(int64_t movieTime) const {
        if (!Moves())
            return segment.mediaTime;
        // With movie scale 600, media scale 30000 and a segment that starts at movie time 600 and
        // media time 1000 with rate 0x10000, movie time 900 gives 1000 + 300 * 30000 / 600 =
        // 16000.
        Wide elapsed = (Wide(movieTime) - segment.movieStart) * segment.mediaRate;
        return segment.mediaTime + ScaleTime(elapsed, mediaScale, Wide(65536) * movieScale);
    }
    // The end, exclusive, of the media time shown before `movieTime`: rounded up, so that a sample
    // shown only in the last unit of movie time still counts; a held frame is one unit long.
    int64_t ToMediaEnd(int64_t movieTime) const {
        if (!Moves())
            return segment.mediaTime + 1;
        Wide elapsed = (Wide(movieTime) - segment.movieStart) * segment.mediaRate;
        return segment.mediaTime + ScaleTime(elapsed, mediaScale, Wide(65536) * movieScale, Rounding::kUp);
    }
    // The first movie time at which media time `mediaTime` is shown.
    int64_t ToMovie(int64_t mediaTime) const {
        // Valid only when Moves() holds, since the rate is in the divisor. With scales 600 and
        // 30000, rate 1 and a segment starting at 0 in both times, media time 1001 is 20.02 movie
        // units in and maps to 21.
        Wide elapsed = (Wide(mediaTime) - segment.mediaTime) * 65536;
        return segment.movieStart + ScaleTime(elapsed, movieScale, Wide(segment.mediaRate) * mediaScale, Rounding::kUp);
    }
};

struct Candidate {
    int64_t time;
    int64_t duration;
};

}  // namespace

std::optional<int64_t> MediaTimeAt(const Track &track, uint32_t movieTimeScale, int64_t movieTime) {
    if (movieTimeScale == 0)
        return std::nullopt;
    for (const EditSegment &segment : TrackSegments(track, movieTimeScale)) {
        Mapping map{segment, movieTimeScale, track.media.header.timeScale};
        // Ends are exclusive, so at a boundary the later segment answers, and segments of length 0
        // are passed over.
        if (movieTime >= segment.movieStart && movieTime < map.End())
            return map.Plays() ? std::optional<int64_t>(map.ToMedia(movieTime)) : std::nullopt;
    }
    return std::nullopt;
}

// The media's samples in the order they are shown: by decode time plus composition offset. Without
// composition offsets that is decode order, answered from the runs; otherwise a sorted list made once
// per table.
class DisplayOrder {
public:
    explicit DisplayOrder(const SampleTable &table) : table_(table) {
        // order_ stays null, which the other methods take to mean decode order.
        if (table.composition.empty() || table.sampleCount == 0)
            return;
        // The list belongs to the table and is shared by later DisplayOrder objects, while order_
        // only points into it. Appending a sample drops the list, so no sample may be added while
        // this object is in use.
        if (!table.displayOrder) {
            auto order = std::make_shared<std::vector<DisplayEntry>>();
            order->reserve(table.sampleCount);
            for (uint32_t i = 0; i < table.sampleCount; ++i) {
                const SampleInfo info = *SampleInfoAt(table, i);
                order->push_back({info.time + info.compositionOffset, i});
            }
            // Stable, so samples shown at the same time stay in decode order. Decode times 0, 100,
            // 200 with offsets 100, 200, 0 give display times 100, 300, 200 and the order 0, 2, 1.
            std::stable_sort(order->begin(), order->end(),
                             [](const DisplayEntry &a, const DisplayEntry &b) { return a.time < b.time; });
            table.displayOrder = std::move(order);
        }
        order_ = table.displayOrder.get();
    }

    uint32_t Count() const { return table_.sampleCount; }

    // The position of the sample shown at media time `t`, or nothing outside the shown range.
    std::optional<uint32_t> At(int64_t t) const {
        if (!order_)
            return SampleAtTime(table_, t);
        if (Count() == 0 || t < order_->front().time || t >= End(Count() - 1))
            return std::nullopt;
        auto it = std::upper_bound(order_->begin(), order_->end(), t,
                                   [](int64_t time, const DisplayEntry &e) { return time < e.time; });
        return uint32_t(it - order_->begin() - 1);
    }
    int64_t Start(uint32_t k) const { return order_ ? (*order_)[k].time : SampleInfoAt(table_, k)->time; }
    // Until the next sample shows; the last one for its own duration.
    int64_t End(uint32_t k) const {
        // Table durations are spacings in decode order, so a reordered sample lasts until its
        // successor on display starts.
        if (order_ && k + 1 < Count())
            return (*order_)[k + 1].time;
        const SampleInfo info = *SampleInfoAt(table_, order_ ? (*order_)[k].sample : k);
        return (order_ ? (*order_)[k].time : info.time) + info.duration;
    }
    bool Sync(uint32_t k) const { return IsSyncSample(table_, order_ ? (*order_)[k].sample : k); }
    std::optional<uint32_t> NextSync(uint32_t k) const {
        if (!order_)
            return NextSyncSample(table_, k);
        // Sync stretches are kept in decode order, so display positions are tried one by one.
        for (; k < Count(); ++k)
            if (Sync(k))
                return k;
        return std::nullopt;
    }
    std::optional<uint32_t> PreviousSync(uint32_t k) const {
        if (!order_)
            return PreviousSyncSample(table_, k);
        // Visits k down to 0: the test sees `i` before the decrement, the body after it. The
        // 64-bit counter keeps k + 1 from wrapping.
        for (uint64_t i = uint64_t(k) + 1; i-- > 0;)
            if (Sync(uint32_t(i)))
                return uint32_t(i);
        return std::nullopt;
    }

private:
    const SampleTable &table_;
    const std::vector<DisplayEntry> *order_ = nullptr;
};

std::optional<uint32_t> SampleShownAt(const SampleTable &table, int64_t mediaTime) {
    const DisplayOrder shown(table);
    const std::optional<uint32_t> k = shown.At(mediaTime);
    if (!k)
        return std::nullopt;
    return table.displayOrder ? (*table.displayOrder)[*k].sample : *k;
}

// How long the sample at display position `k`, starting to show at `start`, stays in this segment.
static int64_t ShownDuration(const Mapping &map, const DisplayOrder &shown, uint32_t k, int64_t start) {
    // A held frame stays to the end of the segment, and ToMovie cannot be used without a positive
    // rate.
    if (!map.Moves())
        return map.End() - start;
    int64_t end = std::min(map.ToMovie(shown.End(k)), map.End());
    return std::max<int64_t>(end - start, 0);
}

static std::optional<Candidate> SampleCandidate(const Mapping &map, const DisplayOrder &shown, int64_t limit, bool edge,
                                                bool sync, bool backward) {
    if (!map.Plays() || shown.Count() == 0)
        return std::nullopt;
    const EditSegment &seg = map.segment;
    // The sample showing at the segment's media time may begin earlier in the media, but it first
    // appears at movieStart. The start of a segment therefore counts as a sample start, apart from
    // the samples that begin inside it.
    std::optional<uint32_t> firstShown = shown.At(seg.mediaTime);
    auto startQualifies = [&] { return firstShown && (!sync || shown.Sync(*firstShown)); };
    if (!backward) {
        int64_t from = limit;
        bool strict = !edge;
        if (seg.movieStart > limit || (edge && seg.movieStart == limit)) {
            if (startQualifies())
                return Candidate{seg.movieStart, ShownDuration(map, shown, *firstShown, seg.movieStart)};
            from = seg.movieStart;  // the start is not a sync sample: look further into the segment
            strict = true;
        }
        if (!map.Moves())
            return std::nullopt;
        std::optional<uint32_t> current = shown.At(map.ToMedia(from));
        if (!current)
            return std::nullopt;
        uint32_t next = *current;
        // The current sample counts only if it begins exactly at `from` and `strict` is off. With
        // starts at 0, 20 and 40, `from` 20 gives 20, or 40 when strict; 25 gives 40 both ways.
        if (strict || map.ToMovie(shown.Start(next)) != from)
            next += 1;
        if (next >= shown.Count())
            return std::nullopt;
        std::optional<uint32_t> found = sync ? shown.NextSync(next) : std::optional<uint32_t>(next);
        if (!found || *found >= shown.Count())
            return std::nullopt;
        int64_t time = map.ToMovie(shown.Start(*found));
        // A sample that would begin at or after the segment's end is not shown in it. The other
        // tests keep the result from falling before `from`, or on it when strict.
        if (time >= map.End() || time < from || (time == from && strict))
            return std::nullopt;
        return Candidate{time, ShownDuration(map, shown, *found, time)};
    }
    // Backward: the latest start at or before `latest`.
    int64_t latest = (edge && limit < map.End()) ? limit : std::min(limit, map.End()) - 1;
    // The segment's end is exclusive and, without `edge`, so is the limit. In a segment ending at
    // 600, limit 300 makes `latest` 300 with `edge` and 299 without; limit 900 makes it 599 either
    // way.
    if (latest < seg.movieStart)
        return std::nullopt;
    if (map.Moves()) {
        // Where the media runs out before the segment does, no sample shows at `latest`, and the
        // search goes back from the last one.
        std::optional<uint32_t> current = shown.At(map.ToMedia(latest));
        if (!current)
            current = shown.Count() - 1;
        std::optional<uint32_t> found = sync ? shown.PreviousSync(*current) : current;
        if (found) {
            int64_t time = map.ToMovie(shown.Start(*found));
            // A sample that begins before the segment maps to a time before movieStart; the
            // segment's own start is then tried below.
            if (time >= seg.movieStart)
                return Candidate{time, ShownDuration(map, shown, *found, time)};
        }
    }
    if (startQualifies())
        return Candidate{seg.movieStart, ShownDuration(map, shown, *firstShown, seg.movieStart)};
    return std::nullopt;
}

std::optional<InterestingTime> NextInterestingTime(const Track &track, uint32_t movieTimeScale, int64_t movieTime,
                                                   uint32_t flags, bool backward) {
    if (movieTimeScale == 0)
        return std::nullopt;
    bool edge = flags & kInterestingEdgeOk;
    bool sync = flags & kInterestingSyncSample;
    bool samples = flags & (kInterestingMediaSample | kInterestingStep | kInterestingSyncSample);
    bool edits = flags & (kInterestingTrackEdit | kInterestingMediaEdit);
    std::vector<EditSegment> segments = TrackSegments(track, movieTimeScale);
    const DisplayOrder shown(track.media.samples);
    // Segments do not overlap and are visited in search direction, so the first one with a
    // candidate holds the nearest and ends the loop.
    if (backward)
        std::reverse(segments.begin(), segments.end());
    for (const EditSegment &segment : segments) {
        Mapping map{segment, movieTimeScale, track.media.header.timeScale};
        std::optional<Candidate> best;
        auto consider = [&](std::optional<Candidate> c) {
            // The comparison is strict, so at equal times the first candidate stays. That is the
            // sample: where a sample and an edit start together, the sample's duration is
            // reported.
            if (c && (!best || (backward ? c->time > best->time : c->time < best->time)))
                best = c;
        };
        if (samples)
            consider(SampleCandidate(map, shown, movieTime, edge, sync, backward));
        if (edits) {
            bool after = segment.movieStart > movieTime || (edge && segment.movieStart == movieTime);
            bool before = segment.movieStart < movieTime || (edge && segment.movieStart == movieTime);
            if (backward ? before : after)
                consider(Candidate{segment.movieStart, segment.movieDuration});
        }
        if (best)
            return InterestingTime{best->time, best->duration};
    }
    return std::nullopt;
}

uint64_t TrackDataSize(const Track &track, uint32_t movieTimeScale, int64_t start, int64_t duration) {
    const SampleTable &table = track.media.samples;
    if (movieTimeScale == 0 || duration <= 0 || table.sampleCount == 0)
        return 0;
    int64_t end = start > INT64_MAX - duration ? INT64_MAX : start + duration;
    uint64_t total = 0;
    for (const EditSegment &segment : TrackSegments(track, movieTimeScale)) {
        Mapping map{segment, movieTimeScale, track.media.header.timeScale};
        // Each segment adds its own share, so media shown by two edits counts twice.
        int64_t from = std::max(start, segment.movieStart), to = std::min(end, map.End());
        if (!map.Plays() || from >= to)
            continue;
        const int64_t mediaFrom = map.ToMedia(from);
        std::optional<uint32_t> first = SampleAtTime(table, mediaFrom);
        if (!first)
            continue;
        // ToMediaEnd is exclusive, so one less is the last media time shown: for media time 100 to
        // 400 the sample at 399 is the last. If there is none, the media ends first and the count
        // runs through the last sample.
        std::optional<uint32_t> last = SampleAtTime(table, std::max(map.ToMediaEnd(to), mediaFrom + 1) - 1);
        uint32_t stop = last ? *last + 1 : table.sampleCount;
        total += SampleBytes(table, *first, std::max(stop, *first + 1));
    }
    return total;
}

// Gives callers a list they can change; one that exists already is returned as it is. The
// reference points into the track and lasts only as long as its edit list. Afterwards
// TrackSegments reads the durations stored here and no longer asks TrackDuration.
std::vector<qtatoms::Edit> &MakeEditListExplicit(Track &track, uint32_t movieTimeScale) {
    if (!track.editList) {
        // The segments of the implicit edit, taken before the list exists (an empty list plays nothing).
        const std::vector<EditSegment> segments = TrackSegments(track, movieTimeScale);
        track.editList = qtatoms::EditList{};
        for (const EditSegment &segment : segments)
            track.editList->edits.push_back(
                qtatoms::Edit{uint64_t(segment.movieDuration), segment.mediaTime, segment.mediaRate});
    }
    return track.editList->edits;
}

}  // namespace qtmoviefile
