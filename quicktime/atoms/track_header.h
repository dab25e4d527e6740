// 'tkhd': a track's ID, flags, duration in the movie's time scale, layer, group, volume, matrix and
// size.
#pragma once

#include "atoms/atom.h"

namespace qtatoms {

enum TrackFlags : uint32_t {
    kTrackEnabled = 0x1,
    kTrackInMovie = 0x2,
    kTrackInPreview = 0x4,
    kTrackInPoster = 0x8,
};

struct TrackHeader {
    uint8_t version = 0;  // raised to 1 on writing when a value needs 64 bits
    uint32_t flags = kTrackEnabled | kTrackInMovie;
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t trackId = 0;
    uint64_t duration = 0;  // movie time scale
    int16_t layer = 0;
    int16_t alternateGroup = 0;
    int16_t volume = 0;  // 8.8
    int32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    uint32_t width = 0;   // 16.16
    uint32_t height = 0;  // 16.16
    Bytes trailing;
};
TrackHeader ParseTkhd(const uint8_t *payload, size_t size);
Bytes WriteTkhd(const TrackHeader &header);
void DumpTkhd(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

}  // namespace qtatoms
