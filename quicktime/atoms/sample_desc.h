// 'stsd': the sample descriptions of a media. Each entry keeps its exact bytes (codec extensions such as
// 'avcC', 'esds', 'chan' ride along untouched) plus the fields this layer reads.
#pragma once

#include "atoms/atom.h"

#include <optional>

namespace qtatoms {

struct VideoFields {
    uint16_t version = 0;
    uint16_t revision = 0;
    uint32_t vendor = 0;
    uint32_t temporal_quality = 0;
    uint32_t spatial_quality = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t horizontal_resolution = 0x00480000;  // 72 dpi, 16.16
    uint32_t vertical_resolution = 0x00480000;
    uint32_t data_size = 0;
    uint16_t frame_count = 1;
    std::string compressor_name;  // at most 31 bytes
    uint16_t depth = 24;
    int16_t color_table_id = -1;
};

struct SoundFields {
    uint16_t version = 0;  // 0, 1 or 2
    uint16_t revision = 0;
    uint32_t vendor = 0;
    uint16_t channels = 1;
    uint16_t sample_size = 16;  // bits
    int16_t compression_id = 0;
    uint16_t packet_size = 0;
    uint32_t sample_rate = 0;  // unsigned 16.16
    // version 1
    uint32_t samples_per_packet = 0;
    uint32_t bytes_per_packet = 0;
    uint32_t bytes_per_frame = 0;
    uint32_t bytes_per_sample = 0;
    // version 2
    uint32_t v2_struct_size = 72;
    double v2_sample_rate = 0;
    uint32_t v2_channels = 0;
    uint32_t v2_bits_per_channel = 0;
    uint32_t v2_format_flags = 0;
    uint32_t v2_bytes_per_packet = 0;
    uint32_t v2_frames_per_packet = 0;
};

struct SampleDescription {
    Bytes raw;  // the whole entry, size and format included
    uint32_t data_format = 0;
    uint16_t data_ref_index = 1;  // 1-based into dref
    std::optional<VideoFields> video;
    std::optional<SoundFields> sound;
};

struct SampleDescriptions {
    uint32_t flags = 0;
    std::vector<SampleDescription> entries;
    Bytes trailing;
};

// `handler` ('vide', 'soun', ...) says which media fields the entries carry.
SampleDescriptions ParseStsd(const uint8_t *payload, size_t size, uint32_t handler);
Bytes WriteStsd(const SampleDescriptions &descriptions);
void DumpStsd(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

// Reads one entry's common and media fields from its raw bytes.
SampleDescription ParseSampleDescription(Bytes raw, uint32_t handler);

// New entries from fields; `extensions` are atoms appended after the fixed part (e.g. 'fiel', 'chan').
SampleDescription MakeVideoDescription(uint32_t format, uint16_t data_ref_index, const VideoFields &fields,
                                       const Bytes &extensions = {});
SampleDescription MakeSoundDescription(uint32_t format, uint16_t data_ref_index, const SoundFields &fields,
                                       const Bytes &extensions = {});

}  // namespace qtatoms
