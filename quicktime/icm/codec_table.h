// QuickTime video codec types and the libavcodec decoders that read them.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

namespace qticm {

struct CodecEntry {
    uint32_t codecType;  // as stored in sample descriptions
    AVCodecID decoder;
    AVPixelFormat rawFormat;  // the pixel layout for rawvideo types, AV_PIX_FMT_NONE otherwise
};

// The entry for a codec type, matched without regard to letter case as libavcodec does; null when no
// decoder reads it. 'raw ' has no entry: the layer decodes it itself.
const CodecEntry *FindCodec(uint32_t codecType);

}  // namespace qticm
