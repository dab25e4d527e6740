// Media information headers inside 'minf': 'vmhd' for video, 'smhd' for sound. 'gmhd' (base media) is a
// container whose children stay raw.
#pragma once

#include "atoms/atom.h"

namespace qtatoms {

struct VideoMediaHeader {
    uint32_t flags = 1;
    uint16_t graphicsMode = 0x40;  // dither copy
    uint16_t opcolor[3] = {0x8000, 0x8000, 0x8000};
    Bytes trailing;
};
VideoMediaHeader ParseVmhd(const uint8_t *payload, size_t size);
Bytes WriteVmhd(const VideoMediaHeader &header);
void DumpVmhd(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

struct SoundMediaHeader {
    uint32_t flags = 0;
    int16_t balance = 0;  // signed 8.8, 0 = centre
    Bytes trailing;
};
SoundMediaHeader ParseSmhd(const uint8_t *payload, size_t size);
Bytes WriteSmhd(const SoundMediaHeader &header);
void DumpSmhd(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

}  // namespace qtatoms
