// 'tref' (typed lists of referenced track IDs) and 'load' (preload settings) of a track.
#pragma once

#include "atoms/atom.h"

namespace qtatoms {

struct TrackReference {
    uint32_t type = 0;  // 'tmcd', 'chap', 'sync', 'scpt', 'ssrc', 'hint', ...
    std::vector<uint32_t> track_ids;
    Bytes trailing;
};
std::vector<TrackReference> parse_tref(const Atom &tref);
Atom tref_atom(const std::vector<TrackReference> &references);
void dump_track_reference(const uint8_t *payload, size_t size, uint32_t type, std::string &out);

struct LoadSettings {
    int32_t preload_start = 0;
    int32_t preload_duration = 0;
    uint32_t preload_flags = 0;  // 1 always, 2 only if enabled
    uint32_t default_hints = 0;
    Bytes trailing;
};
LoadSettings parse_load(const uint8_t *payload, size_t size);
Bytes write_load(const LoadSettings &settings);
void dump_load(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

}  // namespace qtatoms
