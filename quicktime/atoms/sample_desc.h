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
    uint32_t temporalQuality = 0;
    uint32_t spatialQuality = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t horizontalResolution = 0x00480000;  // 72 dpi, 16.16
    uint32_t verticalResolution = 0x00480000;
    uint32_t dataSize = 0;
    uint16_t frameCount = 1;
    std::string compressorName;  // at most 31 bytes
    uint16_t depth = 24;
    int16_t colorTableId = -1;
};

struct SoundFields {
    uint16_t version = 0;  // 0, 1 or 2
    uint16_t revision = 0;
    uint32_t vendor = 0;
    uint16_t channels = 1;
    uint16_t sampleSize = 16;  // bits
    int16_t compressionId = 0;
    uint16_t packetSize = 0;
    uint32_t sampleRate = 0;  // unsigned 16.16
    // version 1
    uint32_t samplesPerPacket = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t bytesPerSample = 0;
    // version 2
    uint32_t v2StructSize = 72;
    double v2SampleRate = 0;
    uint32_t v2Channels = 0;
    uint32_t v2BitsPerChannel = 0;
    uint32_t v2FormatFlags = 0;
    uint32_t v2BytesPerPacket = 0;
    uint32_t v2FramesPerPacket = 0;
};

struct SampleDescription {
    Bytes raw;  // the whole entry, size and format included
    uint32_t dataFormat = 0;
    uint16_t dataRefIndex = 1;  // 1-based into dref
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
SampleDescription MakeVideoDescription(uint32_t format, uint16_t dataRefIndex, const VideoFields &fields,
                                       const Bytes &extensions = {});
SampleDescription MakeSoundDescription(uint32_t format, uint16_t dataRefIndex, const SoundFields &fields,
                                       const Bytes &extensions = {});

}  // namespace qtatoms
