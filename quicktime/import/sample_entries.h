// Sample descriptions for streams that libavformat demuxes: the QuickTime type and the set-up atoms
// ('esds', 'avcC', 'hvcC', 'dOps', ...) each codec carries, made from the stream's codec parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "atoms/sample_desc.h"

extern "C" {
#include <libavcodec/codec_par.h>
}

namespace qtimport {

// How the packets of a stream become samples.
enum class SampleLayout {
    kPackets,  // one packet, one sample
    kFrames,   // uncompressed sound: one sample per frame of all channels
};

struct SampleEntry {
    qtatoms::SampleDescription description;
    uint32_t mediaType = 0;  // 'vide' or 'soun'
    uint32_t timeScale = 0;  // the media's units per second; 0: the stream's own
    SampleLayout layout = SampleLayout::kPackets;
    uint32_t bytesPerFrame = 0;  // kFrames: bytes of one frame of all channels
    bool adts = false;           // packets start with an ADTS header that is no part of the sample
    bool byteStream = false;     // H.264 or HEVC packets with start codes, to be given lengths
};

// The entry for a stream, or nothing with the reason in *why. `firstPacket` is the stream's first
// packet, for codecs whose set-up is only found there (ADTS headers).
std::optional<SampleEntry> MakeSampleEntry(const AVCodecParameters &codec, const uint8_t *firstPacket,
                                           size_t firstPacketSize, std::string *why);

}  // namespace qtimport
