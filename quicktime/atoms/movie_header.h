// 'mvhd': the movie's time scale, duration, playback defaults and the preview, poster, selection and
// current times.
#pragma once

#include "atoms/atom.h"

namespace qtatoms {

struct MovieHeader {
    uint8_t version = 0;  // raised to 1 on writing when a value needs 64 bits
    uint32_t flags = 0;
    uint64_t creationTime = 0;  // seconds since 1904
    uint64_t modificationTime = 0;
    uint32_t timeScale = 600;
    uint64_t duration = 0;
    int32_t rate = 0x10000;  // 16.16
    int16_t volume = 0x100;  // 8.8
    int32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    int32_t previewTime = 0;
    int32_t previewDuration = 0;
    int32_t posterTime = 0;
    int32_t selectionTime = 0;
    int32_t selectionDuration = 0;
    int32_t currentTime = 0;
    uint32_t nextTrackId = 1;
    Bytes trailing;
};
MovieHeader ParseMvhd(const uint8_t *payload, size_t size);
Bytes WriteMvhd(const MovieHeader &header);
void DumpMvhd(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

}  // namespace qtatoms
