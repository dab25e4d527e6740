/*
 * Folds the fragments of a fragmented movie file into the sample tables of the movie's tracks.
 * AddFragments goes through the 'moof' atoms in file order and passes the bytes of one at a time
 * to AddFragment, which parses them into pending runs, checks those, and only then changes the
 * tables. The 'mvex' atom among the movie's unknown atoms marks the file as fragmented and holds
 * per-track defaults, so it has to stay until the last fragment is in. FinishFragments then
 * removes it, gives open-ended edits a length and refreshes the durations.
 */
#include "moviefile/fragments.h"

#include <algorithm>

#include "core/time_scale.h"

namespace qtmoviefile {

using qtcore::ByteReader;

namespace {

// A 'moof' lists its samples in 'trun' entries of at most 16 bytes; one beyond this is damaged.
constexpr uint64_t kMaxMoofSize = uint64_t(64) << 20;

// Samples of no bytes a 'trun' may list by its defaults alone.
constexpr uint32_t kMaxEmptyRun = 1 << 16;

// tfhd flags
constexpr uint32_t kBaseDataOffset = 0x1;
constexpr uint32_t kDescriptionIndex = 0x2;
constexpr uint32_t kDefaultDuration = 0x8;
constexpr uint32_t kDefaultSize = 0x10;
constexpr uint32_t kDefaultFlags = 0x20;
constexpr uint32_t kDurationIsEmpty = 0x10000;
constexpr uint32_t kBaseIsMoof = 0x20000;
// trun flags
constexpr uint32_t kDataOffset = 0x1;
constexpr uint32_t kFirstSampleFlags = 0x4;
constexpr uint32_t kSampleDuration = 0x100;
constexpr uint32_t kSampleSize = 0x200;
constexpr uint32_t kSampleFlags = 0x400;
constexpr uint32_t kSampleComposition = 0x800;
// sample flags
constexpr uint32_t kNonSyncSample = 0x10000;

// Values for samples that do not state their own. They come from the track's 'trex', then single
// fields are replaced by the 'tfhd'; the initial values here serve a track that has no 'trex'.
struct TrackDefaults {
    uint32_t trackId = 0;
    uint32_t description = 1;
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
};

struct PendingSample {
    // Absolute position in the file, not relative to the 'moof'.
    uint64_t offset;
    uint32_t size;
    uint32_t duration;
    int32_t composition;
    bool sync;
};

// One track fragment, checked whole before anything is added.
struct PendingRun {
    // Points into movie.tracks, so that vector must not grow or shrink between parsing and Append.
    Track *track;
    uint32_t description;
    // Empty when the fragment has no 'tfdt'; its samples then simply follow the ones already in
    // the table.
    std::optional<uint64_t> decodeTime;
    std::vector<PendingSample> samples;
};

// A view into the parsed bytes, which it does not own: the buffer must outlive it.
struct Box {
    uint32_t type;
    const uint8_t *payload;
    size_t size;
};

// The child atoms filling `size` bytes; a header that does not fit throws.
std::vector<Box> Boxes(const uint8_t *data, size_t size) {
    std::vector<Box> boxes;
    size_t pos = 0;
    // Fewer than 8 bytes left cannot hold an atom header and are ignored as padding.
    while (size - pos >= 8) {
        AtomHeader header = ReadAtomHeader(data + pos, size - pos);
        boxes.push_back({header.type, data + pos + header.headerSize, size_t(header.size) - header.headerSize});
        pos += size_t(header.size);
    }
    return boxes;
}

// The result points into layout.unknown and dangles once FinishFragments erases the atom.
const Atom *MovieExtends(const Movie &movie) {
    for (const Atom &atom : movie.layout.unknown)
        if (atom.type == FourCC("mvex"))
            return &atom;
    return nullptr;
}

std::vector<TrackDefaults> ExtendsDefaults(const Movie &movie) {
    std::vector<TrackDefaults> defaults;
    const Atom *mvex = MovieExtends(movie);
    if (!mvex)
        return defaults;
    // 'mvex' is not a container the atom layer knows, so its children are still bytes.
    Bytes bytes = mvex->container ? Bytes{} : mvex->payload;
    std::vector<Box> boxes;
    try {
        boxes = Boxes(bytes.data(), bytes.size());
    } catch (const FormatError &) {
        // A damaged 'mvex' counts as one without defaults, so fragments that state all their
        // values themselves can still be read.
        return defaults;
    }
    for (const Box &box : boxes) {
        if (box.type != FourCC("trex"))
            continue;
        ByteReader in(box.payload, box.size);
        in.U32();  // version and flags
        TrackDefaults d;
        d.trackId = in.U32();
        d.description = in.U32();
        d.duration = in.U32();
        d.size = in.U32();
        d.flags = in.U32();
        if (!in.Failed())
            defaults.push_back(d);
    }
    return defaults;
}

// Parses one 'traf' into a single pending run, however many 'trun' boxes it has, and leaves the
// movie untouched. False or a FormatError means that the whole 'moof' is refused. On success
// exactly one run has been pushed, possibly without samples, which is why AddFragment may look at
// runs.back().
bool ReadTrackFragment(Movie &movie, const std::vector<TrackDefaults> &trex, const Box &traf, uint64_t moofOffset,
                       uint64_t fileSize, uint64_t &nextBase, bool first, std::vector<PendingRun> &runs) {
    std::vector<Box> boxes = Boxes(traf.payload, traf.size);
    auto tfhd = std::find_if(boxes.begin(), boxes.end(), [](const Box &b) { return b.type == FourCC("tfhd"); });
    if (tfhd == boxes.end())
        return false;
    ByteReader header(tfhd->payload, tfhd->size);
    // The top byte is the version; only the low 24 bits are flags.
    const uint32_t flags = header.U32() & 0xFFFFFF;
    const uint32_t trackId = header.U32();
    TrackDefaults d;
    auto known = std::find_if(trex.begin(), trex.end(), [&](const TrackDefaults &t) { return t.trackId == trackId; });
    if (known != trex.end())
        d = *known;
    // Data offsets count from this base. Without a flag that says otherwise, the first 'traf'
    // counts from the start of the 'moof' and a later one from where the data of the one before it
    // ended.
    uint64_t base = first ? moofOffset : nextBase;
    if (flags & kBaseDataOffset)
        base = header.U64();
    else if (flags & kBaseIsMoof)
        base = moofOffset;
    // The optional fields are stored in this order and the reader only moves forward, so these
    // reads must not be reordered.
    if (flags & kDescriptionIndex)
        d.description = header.U32();
    if (flags & kDefaultDuration)
        d.duration = header.U32();
    if (flags & kDefaultSize)
        d.size = header.U32();
    if (flags & kDefaultFlags)
        d.flags = header.U32();
    if (header.Failed())
        return false;
    Track *track = FindTrack(movie, trackId);
    // Description indexes start at 1, so 0 is as invalid as one past the last entry.
    if (!track || d.description == 0 || d.description > track->media.descriptions.entries.size())
        return false;

    PendingRun run{track, d.description, std::nullopt, {}};
    uint64_t position = base;
    for (const Box &box : boxes) {
        if (box.type == FourCC("tfdt")) {
            ByteReader in(box.payload, box.size);
            const uint8_t version = in.U8();
            in.U24();
            run.decodeTime = version == 1 ? in.U64() : in.U32();
            if (in.Failed())
                return false;
        }
        if (box.type != FourCC("trun") || (flags & kDurationIsEmpty))
            continue;
        ByteReader in(box.payload, box.size);
        const uint8_t version = in.U8();
        const uint32_t runFlags = in.U24();
        // Each per-sample field present takes 4 bytes: run flags 0x300 (duration and size) give 8
        // bytes an entry, 0xF00 gives 16.
        const uint32_t entryBytes =
            4 * uint32_t(((runFlags & kSampleDuration) != 0) + ((runFlags & kSampleSize) != 0) +
                         ((runFlags & kSampleFlags) != 0) + ((runFlags & kSampleComposition) != 0));
        const uint32_t count = in.U32();
        // The offset is signed and counts from the base, not from the previous run. A run without
        // one goes on at the position where the previous run's data ended.
        if (runFlags & kDataOffset) {
            const int64_t start = int64_t(base) + in.S32();
            if (start < 0)
                return false;
            position = uint64_t(start);
        }
        const uint32_t firstFlags = (runFlags & kFirstSampleFlags) ? in.U32() : d.flags;
        // A run of defaults only costs no bytes in the 'trun': its samples' bytes in the file must bound it.
        const uint64_t bytesLeft = position <= fileSize ? fileSize - position : 0;
        // Checks the count before the loop allocates anything for it. With 8-byte entries and 80
        // bytes remaining, at most 10 samples pass; with no entries, a default size of 100 and
        // 1000 bytes left in the file, also at most 10. The test for a size of 0 also keeps the
        // division valid.
        if (in.Failed() || (entryBytes != 0 && count > in.Remaining() / entryBytes) ||
            (entryBytes == 0 && (d.size == 0 ? count > kMaxEmptyRun : count > bytesLeft / d.size)))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            PendingSample sample{};
            sample.duration = (runFlags & kSampleDuration) ? in.U32() : d.duration;
            sample.size = (runFlags & kSampleSize) ? in.U32() : d.size;
            uint32_t sampleFlags = i == 0 ? firstFlags : d.flags;
            // Flags stored per sample win over both the first-sample flags and the defaults.
            if (runFlags & kSampleFlags)
                sampleFlags = in.U32();
            if (runFlags & kSampleComposition) {
                const uint32_t value = in.U32();
                // Version 0 offsets are unsigned; those beyond 2^31 only come from damage.
                if (version == 0 && value > uint32_t(INT32_MAX))
                    return false;
                sample.composition = int32_t(value);
            }
            sample.sync = (sampleFlags & kNonSyncSample) == 0;
            sample.offset = position;
            // The position is compared first because the unsigned subtraction would wrap if it lay
            // past the end of the file.
            if (position > fileSize || sample.size > fileSize - position)
                return false;
            position += sample.size;
            run.samples.push_back(sample);
        }
    }
    nextBase = position;
    runs.push_back(std::move(run));
    return true;
}

// Gives the last sample `extra` more units of duration: a fragment that starts later than the samples
// before it end leaves that gap on the sample shown before it.
void LengthenLastSample(SampleTable &table, uint64_t extra) {
    // Needs at least one time run; Append makes sure of that by checking sampleCount.
    TimeRun &last = table.times.back();
    // A sum that does not fit in 32 bits leaves the table as it is, and the gap is dropped.
    if (uint64_t(last.duration) + extra > UINT32_MAX)
        return;
    if (last.count == 1) {
        last.duration += uint32_t(extra);
    } else {
        // Splits the last sample off its run so that the others keep their duration. Five samples
        // of 100 from sample 10 at time 1000, with 40 extra, become four of 100 and a new run of
        // one sample: number 14, duration 140, time 1400.
        --last.count;
        table.times.push_back({last.firstSample + last.count, 1, uint32_t(last.duration + extra),
                               last.firstTime + int64_t(last.count) * last.duration});
    }
    table.totalDuration += int64_t(extra);
}

// Sets the composition offset of the sample just appended (AppendSample gave it 0).
void SetLastComposition(SampleTable &table, int32_t offset) {
    const uint32_t index = table.sampleCount - 1;
    // An empty list means that every offset so far is 0. The first other value needs a zero run
    // for the samples before it: offsets 0, 0, 0, 512 give the runs {0, 3, 0} and {3, 1, 512}.
    if (table.composition.empty()) {
        if (offset == 0)
            return;
        if (index > 0)
            table.composition.push_back({0, index, 0});
    } else {
        if (offset == 0)
            return;
        // Takes the new sample out of the zero run it was put in, and drops that run if it held
        // nothing else, so that the sample can join an equal run before it.
        CompositionRun &last = table.composition.back();
        if (--last.count == 0)
            table.composition.pop_back();
    }
    if (!table.composition.empty() && table.composition.back().offset == offset)
        ++table.composition.back().count;
    else
        table.composition.push_back({index, 1, offset});
    if (offset < 0)
        table.compositionVersion = 1;
}

void Append(const PendingRun &run) {
    Media &media = run.track->media;
    SampleTable &table = media.samples;
    // Only a decode time beyond the current end has an effect; an earlier one does not move or
    // replace samples. The signed cast keeps the value because AddFragment refuses times above
    // INT64_MAX / 8.
    if (run.decodeTime && table.sampleCount > 0 && int64_t(*run.decodeTime) > table.totalDuration)
        LengthenLastSample(table, uint64_t(*run.decodeTime) - uint64_t(table.totalDuration));
    for (const PendingSample &sample : run.samples) {
        AppendSample(table, sample.offset, sample.size, sample.duration, run.description, sample.sync);
        SetLastComposition(table, sample.composition);
    }
    // The order was for the samples before this run, so it is dropped.
    table.displayOrder.reset();
    media.header.duration = uint64_t(table.totalDuration);
}

}  // namespace

bool HasMovieExtends(const Movie &movie) { return MovieExtends(movie) != nullptr; }

// Adds one whole 'moof', given as its bytes and its position in the file. When it returns false
// the movie is unchanged. Call it before FinishFragments, which takes away the defaults that it
// reads from 'mvex'.
bool AddFragment(Movie &movie, const uint8_t *moof, size_t size, uint64_t moofOffset, uint64_t fileSize) {
    std::vector<PendingRun> runs;
    try {
        std::vector<Box> top = Boxes(moof, size);
        if (top.size() != 1 || top[0].type != FourCC("moof"))
            return false;
        const std::vector<TrackDefaults> trex = ExtendsDefaults(movie);
        uint64_t nextBase = moofOffset;
        bool first = true;
        uint64_t total = 0;
        for (const Box &box : Boxes(top[0].payload, top[0].size)) {
            if (box.type != FourCC("traf"))
                continue;
            if (!ReadTrackFragment(movie, trex, box, moofOffset, fileSize, nextBase, first, runs))
                return false;
            first = false;
            total += runs.back().samples.size();
        }
        // All or nothing: check the sample counts before the tables change.
        for (const PendingRun &run : runs)
            if (run.samples.size() > UINT32_MAX - run.track->media.samples.sampleCount || total > UINT32_MAX)
                return false;
        // The durations must stay summable too; a run that would overflow them is refused whole.
        for (const PendingRun &run : runs) {
            uint64_t span = 0;
            for (const PendingSample &s : run.samples)
                span += s.duration;
            if (run.decodeTime && *run.decodeTime > uint64_t(INT64_MAX / 8))
                return false;
            if (span > uint64_t(INT64_MAX / 8) - uint64_t(run.track->media.samples.totalDuration))
                return false;
        }
    } catch (const FormatError &) {
        return false;
    }
    // The first change to the movie; no check can refuse the fragment from here on.
    for (const PendingRun &run : runs)
        Append(run);
    return true;
}

// Call once after the last fragment. A second call does nothing, since the 'mvex' it looks for is
// gone.
void FinishFragments(Movie &movie) {
    if (!HasMovieExtends(movie))
        return;
    auto &unknown = movie.layout.unknown;
    unknown.erase(
        std::remove_if(unknown.begin(), unknown.end(), [](const Atom &a) { return a.type == FourCC("mvex"); }),
        unknown.end());
    auto &order = movie.layout.order;
    order.erase(std::remove(order.begin(), order.end(), FourCC("mvex")), order.end());
    for (Track &track : movie.tracks) {
        // In a fragmented file an edit of duration 0 runs to the end of the media, which only the
        // fragments tell.
        if (!track.editList || track.editList->edits.empty())
            continue;
        Edit &last = track.editList->edits.back();
        const uint32_t mediaScale = track.media.header.timeScale;
        const int64_t mediaEnd = track.media.samples.totalDuration;
        // Leaves alone edits that have a length, empty edits (negative media time) and edits that
        // start at or after the end of the media.
        if (last.duration != 0 || last.mediaTime < 0 || mediaScale == 0 || last.mediaTime >= mediaEnd)
            continue;
        // Edit durations are in the movie's time scale. With a media scale of 1000 and a movie
        // scale of 600, 4001 remaining media units are 2400.6 movie units, rounded up to 2401 so
        // that the end of the media is not cut off.
        const int64_t rest =
            qtcore::ScaleTime(mediaEnd - last.mediaTime, movie.header.timeScale, mediaScale, qtcore::Rounding::kUp);
        last.duration = uint64_t(rest);
    }
    // Comes after the loop because the edits have their final lengths only now.
    RefreshDurations(movie);
}

// Stops at the first fragment that is too large or refused: what earlier ones added stays, later
// ones are not tried, and the movie is still finished.
void AddFragments(Movie &movie, const std::vector<TopLevelAtom> &atoms,
                  const std::function<Bytes(uint64_t, uint64_t)> &readBytes) {
    if (!HasMovieExtends(movie))
        return;
    // Taken as the end of the furthest top-level atom; sample data beyond it is refused.
    uint64_t fileSize = 0;
    for (const TopLevelAtom &atom : atoms)
        fileSize = std::max(fileSize, atom.offset + atom.size);
    for (const TopLevelAtom &atom : atoms) {
        if (atom.type != FourCC("moof"))
            continue;
        if (atom.size > kMaxMoofSize)
            break;
        Bytes bytes = readBytes(atom.offset, atom.size);
        if (!AddFragment(movie, bytes.data(), bytes.size(), atom.offset, fileSize))
            break;
    }
    FinishFragments(movie);
}

}  // namespace qtmoviefile
