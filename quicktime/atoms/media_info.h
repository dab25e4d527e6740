// Media information headers inside 'minf': 'vmhd' for video, 'smhd' for sound. 'gmhd' (base media) is a
// container whose children stay raw.
#pragma once

#include "atoms/atom.h"

namespace qtatoms {

struct VideoMediaHeader {
    uint32_t flags = 1;
    uint16_t graphics_mode = 0x40;  // dither copy
    uint16_t opcolor[3] = {0x8000, 0x8000, 0x8000};
    Bytes trailing;
};
VideoMediaHeader parse_vmhd(const uint8_t *payload, size_t size);
Bytes write_vmhd(const VideoMediaHeader &header);
void dump_vmhd(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

struct SoundMediaHeader {
    uint32_t flags = 0;
    int16_t balance = 0;  // signed 8.8, 0 = centre
    Bytes trailing;
};
SoundMediaHeader parse_smhd(const uint8_t *payload, size_t size);
Bytes write_smhd(const SoundMediaHeader &header);
void dump_smhd(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

}  // namespace qtatoms
