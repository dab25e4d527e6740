// 'tref' (typed lists of referenced track IDs) and 'load' (preload settings) of a track.
#pragma once

#include "atoms/atom.h"

namespace qtatoms {

struct TrackReference {
    uint32_t type = 0;  // 'tmcd', 'chap', 'sync', 'scpt', 'ssrc', 'hint', ...
    std::vector<uint32_t> trackIds;
    Bytes trailing;
};
std::vector<TrackReference> ParseTref(const Atom &tref);
Atom TrefAtom(const std::vector<TrackReference> &references);
void DumpTrackReference(const uint8_t *payload, size_t size, uint32_t type, std::string &out);

struct LoadSettings {
    int32_t preloadStart = 0;
    int32_t preloadDuration = 0;
    uint32_t preloadFlags = 0;  // 1 always, 2 only if enabled
    uint32_t defaultHints = 0;
    Bytes trailing;
};
LoadSettings ParseLoad(const uint8_t *payload, size_t size);
Bytes WriteLoad(const LoadSettings &settings);
void DumpLoad(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

}  // namespace qtatoms
