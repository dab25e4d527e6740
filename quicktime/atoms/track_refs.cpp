#include "atoms/track_refs.h"

namespace qtatoms {

static TrackReference parse_reference(uint32_t type, const uint8_t *payload, size_t size) {
    Reader in(payload, size, "tref entry");
    TrackReference reference;
    reference.type = type;
    while (in.Remaining() >= 4)
        reference.track_ids.push_back(in.U32());
    reference.trailing = in.Rest();
    return reference;
}

std::vector<TrackReference> parse_tref(const Atom &tref) {
    std::vector<TrackReference> references;
    for (const Atom &child : tref.children)
        references.push_back(parse_reference(child.type, child.payload.data(), child.payload.size()));
    return references;
}

Atom tref_atom(const std::vector<TrackReference> &references) {
    std::vector<Atom> children;
    for (const TrackReference &reference : references) {
        Bytes payload;
        for (uint32_t id : reference.track_ids)
            PutU32(payload, id);
        PutBytes(payload, reference.trailing);
        children.push_back(make_leaf(reference.type, std::move(payload)));
    }
    return make_container(fourcc("tref"), std::move(children));
}

void dump_track_reference(const uint8_t *payload, size_t size, uint32_t type, std::string &out) {
    TrackReference reference = parse_reference(0, payload, size);
    out += " ids=[";
    for (size_t i = 0; i < reference.track_ids.size(); ++i)
        out += (i ? " " : "") + std::to_string(reference.track_ids[i]);
    out += "]";
}

LoadSettings parse_load(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "load");
    LoadSettings settings;
    settings.preload_start = in.S32();
    settings.preload_duration = in.S32();
    settings.preload_flags = in.U32();
    settings.default_hints = in.U32();
    settings.trailing = in.Rest();
    return settings;
}

Bytes write_load(const LoadSettings &settings) {
    Bytes out;
    PutU32(out, uint32_t(settings.preload_start));
    PutU32(out, uint32_t(settings.preload_duration));
    PutU32(out, settings.preload_flags);
    PutU32(out, settings.default_hints);
    PutBytes(out, settings.trailing);
    return out;
}

void dump_load(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    LoadSettings settings = parse_load(payload, size);
    out += " start=" + std::to_string(settings.preload_start) +
           " duration=" + std::to_string(settings.preload_duration) +
           " flags=" + std::to_string(settings.preload_flags) + " hints=" + std::to_string(settings.default_hints);
}

}  // namespace qtatoms
