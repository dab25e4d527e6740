#include "moviefile/movie.h"

#include <algorithm>

#include "core/time_scale.h"

namespace qtmoviefile {

// Records the children's order; the first child of each `known` type (and every `repeated` one) is the
// caller's to interpret, everything else is kept as it is.
static ChildLayout layout_of(const Atom &parent, std::initializer_list<uint32_t> known, uint32_t repeated = 0) {
    ChildLayout layout;
    std::vector<uint32_t> seen;
    for (const Atom &child : parent.children) {
        layout.order.push_back(child.type);
        bool is_known = std::find(known.begin(), known.end(), child.type) != known.end();
        if (child.type == repeated && repeated != 0)
            continue;
        if (is_known && std::find(seen.begin(), seen.end(), child.type) == seen.end()) {
            seen.push_back(child.type);
            continue;
        }
        layout.unknown.push_back(child);
    }
    return layout;
}

// Puts the generated children (in their usual order) and the kept ones back in the order they were read;
// children new since then follow.
static std::vector<Atom> arrange(std::vector<Atom> known, const ChildLayout &layout) {
    std::vector<Atom> result;
    std::vector<bool> known_used(known.size()), unknown_used(layout.unknown.size());
    auto take = [&](auto &atoms, std::vector<bool> &used, uint32_t type) {
        for (size_t i = 0; i < atoms.size(); ++i)
            if (!used[i] && atoms[i].type == type) {
                used[i] = true;
                result.push_back(atoms[i]);
                return true;
            }
        return false;
    };
    for (uint32_t type : layout.order)
        if (!take(known, known_used, type))
            take(layout.unknown, unknown_used, type);
    for (size_t i = 0; i < known.size(); ++i)
        if (!known_used[i])
            result.push_back(std::move(known[i]));
    for (size_t i = 0; i < layout.unknown.size(); ++i)
        if (!unknown_used[i])
            result.push_back(layout.unknown[i]);
    return result;
}

static const Atom &required_child(const Atom &parent, uint32_t type) {
    const Atom *child = find_child(parent, type);
    if (!child)
        throw FormatError("'" + fourcc_text(parent.type) + "' lacks '" + fourcc_text(type) + "'");
    return *child;
}

// The dispatch table fixes which types are containers, so the atoms handed here are always leaves.
template <typename Parse>
static auto parse_leaf(const Atom &atom, Parse parse) {
    return parse(atom.payload.data(), atom.payload.size());
}

static const Atom empty_container = make_container(0, {});

static void parse_stbl(const Atom &stbl, Media &media) {
    media.stbl_layout = layout_of(stbl, {fourcc("stsd"), fourcc("stts"), fourcc("ctts"), fourcc("stss"), fourcc("stsc"),
                                         fourcc("stsz"), fourcc("stco"), fourcc("co64")});
    if (const Atom *stsd = find_child(stbl, fourcc("stsd")))
        media.descriptions = parse_stsd(stsd->payload.data(), stsd->payload.size(), media.handler.subtype);
    SampleTableAtoms atoms;
    if (const Atom *a = find_child(stbl, fourcc("stts")))
        atoms.stts = parse_leaf(*a, parse_stts);
    if (const Atom *a = find_child(stbl, fourcc("ctts")))
        atoms.ctts = parse_leaf(*a, parse_ctts);
    if (const Atom *a = find_child(stbl, fourcc("stss")))
        atoms.stss = parse_leaf(*a, parse_stss);
    if (const Atom *a = find_child(stbl, fourcc("stsc")))
        atoms.stsc = parse_leaf(*a, parse_stsc);
    if (const Atom *a = find_child(stbl, fourcc("stsz")))
        atoms.stsz = parse_leaf(*a, parse_stsz);
    if (const Atom *a = find_child(stbl, fourcc("stco")))
        atoms.chunk_offsets = parse_leaf(*a, parse_stco);
    else if (const Atom *a = find_child(stbl, fourcc("co64")))
        atoms.chunk_offsets = parse_leaf(*a, parse_co64);
    media.samples = build_sample_table(atoms, media.descriptions.entries.size());
}

static Media parse_mdia(const Atom &mdia) {
    Media media;
    media.mdia_layout = layout_of(mdia, {fourcc("mdhd"), fourcc("hdlr"), fourcc("minf")});
    media.header = parse_leaf(required_child(mdia, fourcc("mdhd")), parse_mdhd);
    media.handler = parse_leaf(required_child(mdia, fourcc("hdlr")), parse_hdlr);
    const Atom *minf = find_child(mdia, fourcc("minf"));
    if (!minf)
        minf = &empty_container;
    media.minf_layout =
        layout_of(*minf, {fourcc("vmhd"), fourcc("smhd"), fourcc("hdlr"), fourcc("dinf"), fourcc("stbl")});
    if (const Atom *a = find_child(*minf, fourcc("vmhd")))
        media.video_header = parse_leaf(*a, parse_vmhd);
    if (const Atom *a = find_child(*minf, fourcc("smhd")))
        media.sound_header = parse_leaf(*a, parse_smhd);
    if (const Atom *a = find_child(*minf, fourcc("hdlr")))
        media.data_handler = parse_leaf(*a, parse_hdlr);
    if (const Atom *dinf = find_child(*minf, fourcc("dinf"))) {
        media.dinf_layout = layout_of(*dinf, {fourcc("dref")});
        if (const Atom *a = find_child(*dinf, fourcc("dref")))
            media.data_refs = parse_leaf(*a, parse_dref);
    }
    const Atom *stbl = find_child(*minf, fourcc("stbl"));
    parse_stbl(stbl ? *stbl : empty_container, media);
    return media;
}

static Track parse_trak(const Atom &trak) {
    Track track;
    track.layout = layout_of(
        trak, {fourcc("tkhd"), fourcc("tref"), fourcc("edts"), fourcc("load"), fourcc("mdia"), fourcc("udta")});
    track.header = parse_leaf(required_child(trak, fourcc("tkhd")), parse_tkhd);
    if (const Atom *edts = find_child(trak, fourcc("edts"))) {
        track.edts_layout = layout_of(*edts, {fourcc("elst")});
        if (const Atom *elst = find_child(*edts, fourcc("elst")))
            track.edit_list = parse_leaf(*elst, parse_elst);
    }
    if (const Atom *tref = find_child(trak, fourcc("tref")))
        track.references = parse_tref(*tref);
    if (const Atom *load = find_child(trak, fourcc("load")))
        track.load = parse_leaf(*load, parse_load);
    if (const Atom *udta = find_child(trak, fourcc("udta")))
        track.user_data = parse_udta(*udta);
    track.media = parse_mdia(required_child(trak, fourcc("mdia")));
    return track;
}

Movie parse_movie(const uint8_t *moov, size_t size) {
    std::vector<Atom> atoms = parse_atoms(moov, size);
    if (atoms.size() != 1 || atoms[0].type != fourcc("moov"))
        throw FormatError("expected one 'moov' atom");
    const Atom &root = atoms[0];
    if (find_child(root, fourcc("cmov")))
        throw FormatError("compressed movie resources are not supported");
    Movie movie;
    movie.layout = layout_of(root, {fourcc("mvhd"), fourcc("udta")}, fourcc("trak"));
    movie.header = parse_leaf(required_child(root, fourcc("mvhd")), parse_mvhd);
    if (const Atom *udta = find_child(root, fourcc("udta")))
        movie.user_data = parse_udta(*udta);
    for (const Atom &child : root.children)
        if (child.type == fourcc("trak"))
            movie.tracks.push_back(parse_trak(child));
    return movie;
}

static Atom stbl_atom(const Media &media) {
    SampleTableAtoms tables = sample_table_atoms(media.samples);
    std::vector<Atom> children;
    // A media without descriptions (a new track with no samples yet) leaves 'stsd' out: common readers
    // refuse the whole file over an empty one, but skip a track that lacks it.
    if (!media.descriptions.entries.empty() || !media.descriptions.trailing.empty())
        children.push_back(make_leaf(fourcc("stsd"), write_stsd(media.descriptions)));
    children.push_back(make_leaf(fourcc("stts"), write_stts(tables.stts)));
    if (tables.stss)
        children.push_back(make_leaf(fourcc("stss"), write_stss(*tables.stss)));
    if (tables.ctts)
        children.push_back(make_leaf(fourcc("ctts"), write_ctts(*tables.ctts)));
    children.push_back(make_leaf(fourcc("stsc"), write_stsc(tables.stsc)));
    children.push_back(make_leaf(fourcc("stsz"), write_stsz(tables.stsz)));
    children.push_back(chunk_offsets_atom(tables.chunk_offsets));
    return make_container(fourcc("stbl"), arrange(std::move(children), media.stbl_layout));
}

static Atom mdia_atom(const Media &media) {
    std::vector<Atom> minf;
    if (media.video_header)
        minf.push_back(make_leaf(fourcc("vmhd"), write_vmhd(*media.video_header)));
    if (media.sound_header)
        minf.push_back(make_leaf(fourcc("smhd"), write_smhd(*media.sound_header)));
    if (media.data_handler)
        minf.push_back(make_leaf(fourcc("hdlr"), write_hdlr(*media.data_handler)));
    if (media.data_refs || !media.dinf_layout.order.empty()) {
        std::vector<Atom> dinf;
        if (media.data_refs)
            dinf.push_back(make_leaf(fourcc("dref"), write_dref(*media.data_refs)));
        minf.push_back(make_container(fourcc("dinf"), arrange(std::move(dinf), media.dinf_layout)));
    }
    minf.push_back(stbl_atom(media));
    std::vector<Atom> mdia;
    mdia.push_back(make_leaf(fourcc("mdhd"), write_mdhd(media.header)));
    mdia.push_back(make_leaf(fourcc("hdlr"), write_hdlr(media.handler)));
    mdia.push_back(make_container(fourcc("minf"), arrange(std::move(minf), media.minf_layout)));
    return make_container(fourcc("mdia"), arrange(std::move(mdia), media.mdia_layout));
}

static Atom trak_atom(const Track &track) {
    std::vector<Atom> children;
    children.push_back(make_leaf(fourcc("tkhd"), write_tkhd(track.header)));
    if (track.references)
        children.push_back(tref_atom(*track.references));
    if (track.edit_list || !track.edts_layout.order.empty()) {
        std::vector<Atom> edts;
        if (track.edit_list)
            edts.push_back(make_leaf(fourcc("elst"), write_elst(*track.edit_list)));
        children.push_back(make_container(fourcc("edts"), arrange(std::move(edts), track.edts_layout)));
    }
    if (track.load)
        children.push_back(make_leaf(fourcc("load"), write_load(*track.load)));
    children.push_back(mdia_atom(track.media));
    if (track.user_data)
        children.push_back(udta_atom(*track.user_data));
    return make_container(fourcc("trak"), arrange(std::move(children), track.layout));
}

Atom movie_atom(const Movie &movie) {
    std::vector<Atom> children;
    children.push_back(make_leaf(fourcc("mvhd"), write_mvhd(movie.header)));
    for (const Track &track : movie.tracks)
        children.push_back(trak_atom(track));
    if (movie.user_data)
        children.push_back(udta_atom(*movie.user_data));
    return make_container(fourcc("moov"), arrange(std::move(children), movie.layout));
}

Bytes write_movie(const Movie &movie) { return atom_bytes(movie_atom(movie)); }

Movie new_movie(uint32_t time_scale) {
    Movie movie;
    movie.header.time_scale = time_scale;
    return movie;
}

static Handler make_handler(uint32_t component_type, uint32_t subtype, const char *name) {
    Handler handler;
    handler.component_type = component_type;
    handler.subtype = subtype;
    handler.manufacturer = fourcc("appl");
    handler.name = name;
    return handler;
}

uint32_t unused_track_id(const Movie &movie) {
    // The header's next ID is only a hint: files from elsewhere may hold it too low, or 0.
    uint64_t id = std::max<uint64_t>(movie.header.next_track_id, 1);
    for (const Track &track : movie.tracks)
        id = std::max<uint64_t>(id, uint64_t(track.header.track_id) + 1);
    if (id <= UINT32_MAX)
        return uint32_t(id);
    std::vector<uint32_t> used;
    for (const Track &track : movie.tracks)
        used.push_back(track.header.track_id);
    std::sort(used.begin(), used.end());
    uint32_t free_id = 1;
    for (uint32_t taken : used)
        if (taken == free_id)
            ++free_id;
        else if (taken > free_id)
            break;
    return free_id;
}

Track &new_track(Movie &movie, uint32_t handler_type, uint32_t media_time_scale) {
    Track track;
    track.header.track_id = unused_track_id(movie);
    movie.header.next_track_id = track.header.track_id + 1;
    Media &media = track.media;
    media.header.time_scale = media_time_scale;
    if (handler_type == fourcc("vide")) {
        media.handler = make_handler(fourcc("mhlr"), handler_type, "VideoHandler");
        media.video_header = VideoMediaHeader{};
    } else if (handler_type == fourcc("soun")) {
        track.header.volume = 0x100;
        media.handler = make_handler(fourcc("mhlr"), handler_type, "SoundHandler");
        media.sound_header = SoundMediaHeader{};
    } else {
        media.handler = make_handler(fourcc("mhlr"), handler_type, "MediaHandler");
        // Base media information: graphics mode dither copy, grey opcolor, centred balance.
        Bytes gmin;
        put_version_flags(gmin, 0, 0);
        PutU16(gmin, 0x40);
        for (int i = 0; i < 3; ++i)
            PutU16(gmin, 0x8000);
        PutZeros(gmin, 4);
        media.minf_layout.order.push_back(fourcc("gmhd"));
        media.minf_layout.unknown.push_back(make_container(fourcc("gmhd"), {make_leaf(fourcc("gmin"), gmin)}));
    }
    media.data_handler = make_handler(fourcc("dhlr"), fourcc("alis"), "DataHandler");
    media.data_refs = DataRefs{};
    media.data_refs->entries.push_back(DataRef{});
    movie.tracks.push_back(std::move(track));
    return movie.tracks.back();
}

Track *find_track(Movie &movie, uint32_t track_id) {
    for (Track &track : movie.tracks)
        if (track.header.track_id == track_id)
            return &track;
    return nullptr;
}

uint32_t add_sample_description(Media &media, SampleDescription description) {
    media.descriptions.entries.push_back(std::move(description));
    return uint32_t(media.descriptions.entries.size());
}

void append_media_sample(Media &media, uint64_t offset, uint32_t size, uint32_t duration, uint32_t description,
                         bool sync) {
    if (description == 0 || description > media.descriptions.entries.size())
        throw FormatError("sample description " + std::to_string(description) + " does not exist");
    append_sample(media.samples, offset, size, duration, description, sync);
    media.header.duration = uint64_t(media.samples.total_duration);
}

uint64_t track_duration(const Track &track, uint32_t movie_time_scale) {
    if (track.edit_list) {
        uint64_t total = 0;
        for (const Edit &edit : track.edit_list->edits)
            total += edit.duration;
        return total;
    }
    uint32_t media_scale = track.media.header.time_scale;
    if (media_scale == 0)
        return 0;
    // Rounded up, so that the track never ends before its last sample.
    return uint64_t(
        qtcore::ScaleTime(track.media.header.duration, movie_time_scale, media_scale, qtcore::Rounding::kUp));
}

void refresh_durations(Movie &movie) {
    uint64_t longest = 0;
    for (Track &track : movie.tracks) {
        track.media.header.duration = uint64_t(track.media.samples.total_duration);
        track.header.duration = track_duration(track, movie.header.time_scale);
        longest = std::max(longest, track.header.duration);
    }
    movie.header.duration = longest;
}

}  // namespace qtmoviefile
