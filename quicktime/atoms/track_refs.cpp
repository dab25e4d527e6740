/*
 * Converts the track reference lists and the preload settings to and from atoms. A 'tref' is a
 * container whose children each hold one list, so it is handled as an atom tree, while 'load' is a
 * flat payload.
 */
#include "atoms/track_refs.h"

namespace qtatoms {

// No count is stored, so the payload size decides: 10 bytes give two IDs and two trailing bytes.
// At most three bytes can remain.
static TrackReference ParseReference(uint32_t type, const uint8_t *payload, size_t size) {
    Reader in(payload, size, "tref entry");
    TrackReference reference;
    reference.type = type;
    while (in.Remaining() >= 4)
        reference.trackIds.push_back(in.U32());
    reference.trailing = in.Rest();
    return reference;
}

// The child's atom type becomes the reference type. Order is kept, and two children of the same
// type stay separate.
std::vector<TrackReference> ParseTref(const Atom &tref) {
    std::vector<TrackReference> references;
    for (const Atom &child : tref.children)
        references.push_back(ParseReference(child.type, child.payload.data(), child.payload.size()));
    return references;
}

Atom TrefAtom(const std::vector<TrackReference> &references) {
    std::vector<Atom> children;
    for (const TrackReference &reference : references) {
        Bytes payload;
        for (uint32_t id : reference.trackIds)
            PutU32(payload, id);
        // Trailing bytes follow the IDs, so four or more of them would be read back as another ID.
        PutBytes(payload, reference.trailing);
        children.push_back(MakeLeaf(reference.type, std::move(payload)));
    }
    return MakeContainer(FourCC("tref"), std::move(children));
}

void DumpTrackReference(const uint8_t *payload, size_t size, uint32_t type, std::string &out) {
    TrackReference reference = ParseReference(0, payload, size);
    out += " ids=[";
    for (size_t i = 0; i < reference.trackIds.size(); ++i)
        out += (i ? " " : "") + std::to_string(reference.trackIds[i]);
    out += "]";
}

// The four settings take 16 bytes; anything after them is kept for WriteLoad.
LoadSettings ParseLoad(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "load");
    LoadSettings settings;
    settings.preloadStart = in.S32();
    settings.preloadDuration = in.S32();
    settings.preloadFlags = in.U32();
    settings.defaultHints = in.U32();
    settings.trailing = in.Rest();
    return settings;
}

Bytes WriteLoad(const LoadSettings &settings) {
    Bytes out;
    // The casts keep the bit pattern, so -1 goes out as 0xFFFFFFFF and reads back as -1.
    PutU32(out, uint32_t(settings.preloadStart));
    PutU32(out, uint32_t(settings.preloadDuration));
    PutU32(out, settings.preloadFlags);
    PutU32(out, settings.defaultHints);
    PutBytes(out, settings.trailing);
    return out;
}

void DumpLoad(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    LoadSettings settings = ParseLoad(payload, size);
    out += " start=" + std::to_string(settings.preloadStart) + " duration=" + std::to_string(settings.preloadDuration) +
           " flags=" + std::to_string(settings.preloadFlags) + " hints=" + std::to_string(settings.defaultHints);
}

}  // namespace qtatoms
