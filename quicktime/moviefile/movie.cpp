/*
 * Turns a 'moov' atom into the movie model and back. Reading goes down the tree, from ParseMovie
 * through ParseTrak and ParseMdia to ParseStbl, and at each container LayoutOf notes the order of
 * the children and keeps those the model has no field for. Writing starts at movieAtom, which
 * generates children from the model's fields and lets Arrange merge them with the kept ones in the
 * noted order. The rest builds movies and tracks in memory and derives durations from the samples.
 * The writer takes the headers as they stand, so RefreshDurations has to run after edits that
 * change a length.
 */
#include "moviefile/movie.h"

#include <algorithm>

#include "core/time_scale.h"

namespace qtmoviefile {

// Records the children's order; the first child of each `known` type (and every `repeated` one) is the
// caller's to interpret, everything else is kept as it is.
static ChildLayout LayoutOf(const Atom &parent, std::initializer_list<uint32_t> known, uint32_t repeated = 0) {
    ChildLayout layout;
    std::vector<uint32_t> seen;
    for (const Atom &child : parent.children) {
        layout.order.push_back(child.type);
        bool isKnown = std::find(known.begin(), known.end(), child.type) != known.end();
        // A `repeated` of 0 means that no type repeats, so a child whose type really is 0 is still
        // kept as unknown.
        if (child.type == repeated && repeated != 0)
            continue;
        // The model holds one child of each known type, so a second one is kept unread. Children
        // 'tkhd', 'free', 'tkhd', 'mdia' give an order of all four and leave 'free' and the second
        // 'tkhd' in `unknown`.
        if (isKnown && std::find(seen.begin(), seen.end(), child.type) == seen.end()) {
            seen.push_back(child.type);
            continue;
        }
        layout.unknown.push_back(child);
    }
    return layout;
}

// Puts the generated children (in their usual order) and the kept ones back in the order they were read;
// children new since then follow.
static std::vector<Atom> Arrange(std::vector<Atom> known, const ChildLayout &layout) {
    // With an order of 'tkhd', 'free', 'mdia', generated atoms 'tkhd', 'edts', 'mdia' and a kept
    // 'free', the result is 'tkhd', 'free', 'mdia', 'edts'.
    std::vector<Atom> result;
    std::vector<bool> knownUsed(known.size()), unknownUsed(layout.unknown.size());
    // Hands out the first unused atom of a type. The flags let several atoms of one type, such as
    // the tracks, fill their places one after another without any being written twice.
    auto take = [&](auto &atoms, std::vector<bool> &used, uint32_t type) {
        for (size_t i = 0; i < atoms.size(); ++i)
            if (!used[i] && atoms[i].type == type) {
                used[i] = true;
                result.push_back(atoms[i]);
                return true;
            }
        return false;
    };
    // Generated atoms go before kept ones of the same type, as LayoutOf gave the first occurrence
    // to the model and the later ones to `unknown`. A type found in neither list, such as an
    // optional child removed since reading, leaves no gap.
    for (uint32_t type : layout.order)
        if (!take(known, knownUsed, type))
            take(layout.unknown, unknownUsed, type);
    for (size_t i = 0; i < known.size(); ++i)
        if (!knownUsed[i])
            result.push_back(std::move(known[i]));
    // Kept atoms are left over here only if they were added to `unknown` without an entry in
    // `order`.
    for (size_t i = 0; i < layout.unknown.size(); ++i)
        if (!unknownUsed[i])
            result.push_back(layout.unknown[i]);
    return result;
}

// For the children a model cannot do without; anything else is looked up with FindChild and may be
// absent.
static const Atom &RequiredChild(const Atom &parent, uint32_t type) {
    const Atom *child = FindChild(parent, type);
    if (!child)
        throw FormatError("'" + FourCCText(parent.type) + "' lacks '" + FourCCText(type) + "'");
    return *child;
}

// The dispatch table fixes which types are containers, so the atoms handed here are always leaves.
template <typename Parse>
static auto ParseLeaf(const Atom &atom, Parse parse) {
    return parse(atom.payload.data(), atom.payload.size());
}

// Stands in for a missing 'minf' or 'stbl', so that the same code runs and finds no children. Its
// type 0 never reaches a file, because the writer makes its own containers.
static const Atom emptyContainer = MakeContainer(0, {});

// Collects the raw tables first and builds the samples from all of them together, since none
// describes a sample alone. Needs media.handler to be set, and the descriptions to be read before
// the samples, which are built with their count.
static void ParseStbl(const Atom &stbl, Media &media) {
    media.stblLayout = LayoutOf(stbl, {FourCC("stsd"), FourCC("stts"), FourCC("ctts"), FourCC("stss"), FourCC("stsc"),
                                       FourCC("stsz"), FourCC("stco"), FourCC("co64")});
    if (const Atom *stsd = FindChild(stbl, FourCC("stsd")))
        media.descriptions = ParseStsd(stsd->payload.data(), stsd->payload.size(), media.handler.subtype);
    SampleTableAtoms atoms;
    if (const Atom *a = FindChild(stbl, FourCC("stts")))
        atoms.stts = ParseLeaf(*a, ParseStts);
    if (const Atom *a = FindChild(stbl, FourCC("ctts")))
        atoms.ctts = ParseLeaf(*a, ParseCtts);
    if (const Atom *a = FindChild(stbl, FourCC("stss")))
        atoms.stss = ParseLeaf(*a, ParseStss);
    if (const Atom *a = FindChild(stbl, FourCC("stsc")))
        atoms.stsc = ParseLeaf(*a, ParseStsc);
    if (const Atom *a = FindChild(stbl, FourCC("stsz")))
        atoms.stsz = ParseLeaf(*a, ParseStsz);
    // Chunk offsets come as 32-bit 'stco' or 64-bit 'co64'; 'stco' wins if both are there.
    if (const Atom *a = FindChild(stbl, FourCC("stco")))
        atoms.chunkOffsets = ParseLeaf(*a, ParseStco);
    else if (const Atom *a = FindChild(stbl, FourCC("co64")))
        atoms.chunkOffsets = ParseLeaf(*a, ParseCo64);
    media.samples = BuildSampleTable(atoms, media.descriptions.entries.size());
}

static Media ParseMdia(const Atom &mdia) {
    Media media;
    media.mdiaLayout = LayoutOf(mdia, {FourCC("mdhd"), FourCC("hdlr"), FourCC("minf")});
    media.header = ParseLeaf(RequiredChild(mdia, FourCC("mdhd")), ParseMdhd);
    // Must precede ParseStbl, which reads the sample descriptions according to this handler's
    // subtype.
    media.handler = ParseLeaf(RequiredChild(mdia, FourCC("hdlr")), ParseHdlr);
    const Atom *minf = FindChild(mdia, FourCC("minf"));
    if (!minf)
        minf = &emptyContainer;
    media.minfLayout =
        LayoutOf(*minf, {FourCC("vmhd"), FourCC("smhd"), FourCC("hdlr"), FourCC("dinf"), FourCC("stbl")});
    if (const Atom *a = FindChild(*minf, FourCC("vmhd")))
        media.videoHeader = ParseLeaf(*a, ParseVmhd);
    if (const Atom *a = FindChild(*minf, FourCC("smhd")))
        media.soundHeader = ParseLeaf(*a, ParseSmhd);
    // This 'hdlr' inside 'minf' is the data handler, apart from the media handler directly under
    // 'mdia'.
    if (const Atom *a = FindChild(*minf, FourCC("hdlr")))
        media.dataHandler = ParseLeaf(*a, ParseHdlr);
    if (const Atom *dinf = FindChild(*minf, FourCC("dinf"))) {
        // Even without a 'dref', a nonempty order here makes MdiaAtom write the 'dinf' again with
        // its kept children.
        media.dinfLayout = LayoutOf(*dinf, {FourCC("dref")});
        if (const Atom *a = FindChild(*dinf, FourCC("dref")))
            media.dataRefs = ParseLeaf(*a, ParseDref);
    }
    const Atom *stbl = FindChild(*minf, FourCC("stbl"));
    ParseStbl(stbl ? *stbl : emptyContainer, media);
    return media;
}

static Track ParseTrak(const Atom &trak) {
    Track track;
    track.layout = LayoutOf(
        trak, {FourCC("tkhd"), FourCC("tref"), FourCC("edts"), FourCC("load"), FourCC("mdia"), FourCC("udta")});
    track.header = ParseLeaf(RequiredChild(trak, FourCC("tkhd")), ParseTkhd);
    if (const Atom *edts = FindChild(trak, FourCC("edts"))) {
        track.edtsLayout = LayoutOf(*edts, {FourCC("elst")});
        if (const Atom *elst = FindChild(*edts, FourCC("elst")))
            track.editList = ParseLeaf(*elst, ParseElst);
    }
    // 'tref' and 'udta' have children of their own, so their parsers take the atom and not just a
    // payload.
    if (const Atom *tref = FindChild(trak, FourCC("tref")))
        track.references = ParseTref(*tref);
    if (const Atom *load = FindChild(trak, FourCC("load")))
        track.load = ParseLeaf(*load, ParseLoad);
    if (const Atom *udta = FindChild(trak, FourCC("udta")))
        track.userData = ParseUdta(*udta);
    track.media = ParseMdia(RequiredChild(trak, FourCC("mdia")));
    return track;
}

// Refuses anything but exactly one 'moov'. An 'mvex' is not among the known types and so stays in
// movie.layout.unknown.
Movie ParseMovie(const uint8_t *moov, size_t size) {
    std::vector<Atom> atoms = ParseAtoms(moov, size);
    if (atoms.size() != 1 || atoms[0].type != FourCC("moov"))
        throw FormatError("expected one 'moov' atom");
    const Atom &root = atoms[0];
    // Checked before 'mvhd' is required: a compressed movie has its real header packed inside
    // 'cmov', and the error would otherwise blame a missing 'mvhd'.
    if (FindChild(root, FourCC("cmov")))
        throw FormatError("compressed movie resources are not supported");
    Movie movie;
    // As the repeated type, each 'trak' gets a place in the order but none is kept as unknown,
    // since all of them become tracks below.
    movie.layout = LayoutOf(root, {FourCC("mvhd"), FourCC("udta")}, FourCC("trak"));
    movie.header = ParseLeaf(RequiredChild(root, FourCC("mvhd")), ParseMvhd);
    if (const Atom *udta = FindChild(root, FourCC("udta")))
        movie.userData = ParseUdta(*udta);
    for (const Atom &child : root.children)
        if (child.type == FourCC("trak"))
            movie.tracks.push_back(ParseTrak(child));
    return movie;
}

// Regenerates the tables from media.samples, so changes to the samples need no other bookkeeping
// to be written.
static Atom StblAtom(const Media &media) {
    SampleTableAtoms tables = SampleTableAtomsOf(media.samples);
    std::vector<Atom> children;
    // A media without descriptions (a new track with no samples yet) leaves 'stsd' out: common readers
    // refuse the whole file over an empty one, but skip a track that lacks it.
    if (!media.descriptions.entries.empty() || !media.descriptions.trailing.empty())
        children.push_back(MakeLeaf(FourCC("stsd"), WriteStsd(media.descriptions)));
    children.push_back(MakeLeaf(FourCC("stts"), WriteStts(tables.stts)));
    // Absence has a meaning for readers: no 'stss' says that every sample is a sync sample, no
    // 'ctts' that composition times equal decode times.
    if (tables.stss)
        children.push_back(MakeLeaf(FourCC("stss"), WriteStss(*tables.stss)));
    if (tables.ctts)
        children.push_back(MakeLeaf(FourCC("ctts"), WriteCtts(*tables.ctts)));
    children.push_back(MakeLeaf(FourCC("stsc"), WriteStsc(tables.stsc)));
    children.push_back(MakeLeaf(FourCC("stsz"), WriteStsz(tables.stsz)));
    children.push_back(ChunkOffsetsAtom(tables.chunkOffsets));
    return MakeContainer(FourCC("stbl"), Arrange(std::move(children), media.stblLayout));
}

static Atom MdiaAtom(const Media &media) {
    std::vector<Atom> minf;
    if (media.videoHeader)
        minf.push_back(MakeLeaf(FourCC("vmhd"), WriteVmhd(*media.videoHeader)));
    if (media.soundHeader)
        minf.push_back(MakeLeaf(FourCC("smhd"), WriteSmhd(*media.soundHeader)));
    if (media.dataHandler)
        minf.push_back(MakeLeaf(FourCC("hdlr"), WriteHdlr(*media.dataHandler)));
    if (media.dataRefs || !media.dinfLayout.order.empty()) {
        std::vector<Atom> dinf;
        if (media.dataRefs)
            dinf.push_back(MakeLeaf(FourCC("dref"), WriteDref(*media.dataRefs)));
        minf.push_back(MakeContainer(FourCC("dinf"), Arrange(std::move(dinf), media.dinfLayout)));
    }
    // Written even when the media was read without a 'stbl'; the same goes for the 'minf' around
    // it.
    minf.push_back(StblAtom(media));
    std::vector<Atom> mdia;
    mdia.push_back(MakeLeaf(FourCC("mdhd"), WriteMdhd(media.header)));
    mdia.push_back(MakeLeaf(FourCC("hdlr"), WriteHdlr(media.handler)));
    mdia.push_back(MakeContainer(FourCC("minf"), Arrange(std::move(minf), media.minfLayout)));
    return MakeContainer(FourCC("mdia"), Arrange(std::move(mdia), media.mdiaLayout));
}

static Atom TrakAtom(const Track &track) {
    std::vector<Atom> children;
    children.push_back(MakeLeaf(FourCC("tkhd"), WriteTkhd(track.header)));
    if (track.references)
        children.push_back(TrefAtom(*track.references));
    // As with 'dinf', the container is written for an edit list or for children that were kept
    // from reading.
    if (track.editList || !track.edtsLayout.order.empty()) {
        std::vector<Atom> edts;
        if (track.editList)
            edts.push_back(MakeLeaf(FourCC("elst"), WriteElst(*track.editList)));
        children.push_back(MakeContainer(FourCC("edts"), Arrange(std::move(edts), track.edtsLayout)));
    }
    if (track.load)
        children.push_back(MakeLeaf(FourCC("load"), WriteLoad(*track.load)));
    children.push_back(MdiaAtom(track.media));
    if (track.userData)
        children.push_back(UdtaAtom(*track.userData));
    return MakeContainer(FourCC("trak"), Arrange(std::move(children), track.layout));
}

// Durations are not recomputed here. Tracks are generated in model order and fill the 'trak'
// places in turn.
Atom movieAtom(const Movie &movie) {
    std::vector<Atom> children;
    children.push_back(MakeLeaf(FourCC("mvhd"), WriteMvhd(movie.header)));
    for (const Track &track : movie.tracks)
        children.push_back(TrakAtom(track));
    if (movie.userData)
        children.push_back(UdtaAtom(*movie.userData));
    return MakeContainer(FourCC("moov"), Arrange(std::move(children), movie.layout));
}

Bytes WriteMovie(const Movie &movie) { return AtomBytes(movieAtom(movie)); }

Movie NewMovie(uint32_t timeScale) {
    Movie movie;
    movie.header.timeScale = timeScale;
    return movie;
}

static Handler MakeHandler(uint32_t componentType, uint32_t subtype, const char *name) {
    Handler handler;
    handler.componentType = componentType;
    handler.subtype = subtype;
    handler.manufacturer = FourCC("appl");
    handler.name = name;
    return handler;
}

// With a next ID of 0 and tracks 1 and 5, the result goes from 1 to 2 to 6.
uint32_t UnusedTrackId(const Movie &movie) {
    // The header's next ID is only a hint: files from elsewhere may hold it too low, or 0.
    uint64_t id = std::max<uint64_t>(movie.header.nextTrackId, 1);
    // Counted in 64 bits: a track with ID 4294967295 gives 4294967296, which leads to the search
    // below, where 32 bits would wrap to 0.
    for (const Track &track : movie.tracks)
        id = std::max<uint64_t>(id, uint64_t(track.header.trackId) + 1);
    if (id <= UINT32_MAX)
        return uint32_t(id);
    std::vector<uint32_t> used;
    for (const Track &track : movie.tracks)
        used.push_back(track.header.trackId);
    // Sorting lets one pass find the lowest gap: 1, 2, 4294967295 gives 3. Duplicates and an ID of
    // 0 lie below `freeId` and are passed over.
    std::sort(used.begin(), used.end());
    uint32_t freeId = 1;
    for (uint32_t taken : used)
        if (taken == freeId)
            ++freeId;
        else if (taken > freeId)
            break;
    return freeId;
}

// The returned reference points into movie.tracks, so adding another track may invalidate it.
Track &NewTrack(Movie &movie, uint32_t handlerType, uint32_t mediaTimeScale) {
    Track track;
    track.header.trackId = UnusedTrackId(movie);
    // After ID 4294967295 this wraps to 0, which UnusedTrackId treats as 1.
    movie.header.nextTrackId = track.header.trackId + 1;
    Media &media = track.media;
    media.header.timeScale = mediaTimeScale;
    if (handlerType == FourCC("vide")) {
        media.handler = MakeHandler(FourCC("mhlr"), handlerType, "VideoHandler");
        media.videoHeader = VideoMediaHeader{};
    } else if (handlerType == FourCC("soun")) {
        // 1.0 in 8.8 fixed point, which is full volume.
        track.header.volume = 0x100;
        media.handler = MakeHandler(FourCC("mhlr"), handlerType, "SoundHandler");
        media.soundHeader = SoundMediaHeader{};
    } else {
        media.handler = MakeHandler(FourCC("mhlr"), handlerType, "MediaHandler");
        // Base media information: graphics mode dither copy, grey opcolor, centred balance.
        Bytes gmin;
        PutVersionFlags(gmin, 0, 0);
        PutU16(gmin, 0x40);
        for (int i = 0; i < 3; ++i)
            PutU16(gmin, 0x8000);
        PutZeros(gmin, 4);
        // The model has no field for 'gmhd', so it is entered as if it had been read. The entry in
        // `order` puts it first in 'minf'; without one it would follow 'stbl'.
        media.minfLayout.order.push_back(FourCC("gmhd"));
        media.minfLayout.unknown.push_back(MakeContainer(FourCC("gmhd"), {MakeLeaf(FourCC("gmin"), gmin)}));
    }
    media.dataHandler = MakeHandler(FourCC("dhlr"), FourCC("alis"), "DataHandler");
    media.dataRefs = DataRefs{};
    media.dataRefs->entries.push_back(DataRef{});
    movie.tracks.push_back(std::move(track));
    return movie.tracks.back();
}

// Returns the first match, or null if there is none. The pointer lasts until the track list
// changes.
Track *FindTrack(Movie &movie, uint32_t trackId) {
    for (Track &track : movie.tracks)
        if (track.header.trackId == trackId)
            return &track;
    return nullptr;
}

// New entries go to the end, so the indices that samples already use stay valid.
uint32_t AddSampleDescription(Media &media, SampleDescription description) {
    media.descriptions.entries.push_back(std::move(description));
    return uint32_t(media.descriptions.entries.size());
}

void AppendMediaSample(Media &media, uint64_t offset, uint32_t size, uint32_t duration, uint32_t description,
                       bool sync) {
    // Indices start at 1. The check comes before the append, so a refused sample leaves the media
    // unchanged.
    if (description == 0 || description > media.descriptions.entries.size())
        throw FormatError("sample description " + std::to_string(description) + " does not exist");
    AppendSample(media.samples, offset, size, duration, description, sync);
    // Only the media's duration is kept up here; those of the track and the movie wait for
    // RefreshDurations.
    media.header.duration = uint64_t(media.samples.totalDuration);
}

uint64_t TrackDuration(const Track &track, uint32_t movieTimeScale) {
    // Edit durations are already in movie time and need no conversion. A list without edits gives
    // 0, not the media's length.
    if (track.editList) {
        uint64_t total = 0;
        for (const Edit &edit : track.editList->edits)
            total += edit.duration;
        return total;
    }
    // A media of 1001 units at scale 30000 in a movie of scale 600 lasts 20.02 units, so the
    // result is 21. Without a scale no conversion is possible, and the track counts as empty.
    uint32_t mediaScale = track.media.header.timeScale;
    if (mediaScale == 0)
        return 0;
    // Rounded up, so that the track never ends before its last sample.
    return uint64_t(qtcore::ScaleTime(track.media.header.duration, movieTimeScale, mediaScale, qtcore::Rounding::kUp));
}

// Works from the inside out, because TrackDuration reads the media duration set just before it. A
// movie without tracks gets 0.
void RefreshDurations(Movie &movie) {
    uint64_t longest = 0;
    for (Track &track : movie.tracks) {
        track.media.header.duration = uint64_t(track.media.samples.totalDuration);
        track.header.duration = TrackDuration(track, movie.header.timeScale);
        longest = std::max(longest, track.header.duration);
    }
    movie.header.duration = longest;
}

}  // namespace qtmoviefile
