// The compressors of the Image Compression Manager: for each QuickTime codec type the libavcodec
// encoder that writes it, the pixel formats it takes by depth, its frame size rules and how spatial
// quality reaches it.
#pragma once

#include <cstdint>

#include "qt/imagecompression.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

namespace qticm {

constexpr uint32_t kRawCodecType = 0x72617720;  // 'raw '

// Frame sizes an encoder accepts; pictures of other sizes are scaled to the nearest that fits.
// Side4: each side at least 4. Rpza: the picture's own size when its worst case fits the encoder's
// packet, else Side4.
enum class SizeRule { Any, EvenWidth, Even, Multiple4, Side4, Rpza, H261, H263, Ntsc, Pal };

// How spatial quality reaches the encoder.
enum class QualityKind {
    None,    // lossless or fixed-rate: quality changes nothing
    QScale,  // quantiser qmax (worst) .. 1 (best), as global and per-frame quality
    Lambda,  // rate-distortion weight as per-frame quality
    Crf      // x264's constant rate factor 51 .. 0
};

// Which sample description extension carries the encoder's set-up bytes.
enum class SetupAtom { None, AvcC, Esds };

struct DepthFormat {
    int16_t depth;  // depth code written in the image description
    AVPixelFormat format;
};

struct Compressor {
    uint32_t codecType;
    const char *encoder;     // libavcodec encoder name
    const char *typeName;    // shown in the codec name list
    DepthFormat formats[5];  // by requested depth; the first is used for any other depth
    SizeRule size;
    QualityKind quality;
    bool intraOnly;  // every frame stands alone, whatever the temporal quality
    SetupAtom setup;
    int16_t descriptionVersion;
};

// The compressor of a codec type whose encoder this machine has, or null. 'raw ' has an entry
// (written by the layer itself in QuickTime's layout).
const Compressor *FindCompressor(uint32_t codecType);
// The entries whose encoder is present, in the order QuickTime lists its codecs.
int AvailableCompressors(const Compressor **list, int capacity);

// The component reference the codec name list gives a compressor, and back (null for values that
// are not ours).
CompressorComponent ComponentOf(const Compressor &compressor);
const Compressor *CompressorOfComponent(CompressorComponent component);

// The encoder format and described depth for a requested depth (0: the source's own depth).
DepthFormat FormatFor(const Compressor &compressor, int16_t depth);
// The coded frame size for a picture of width x height; false when none exists.
bool CodedSize(const Compressor &compressor, int32_t width, int32_t height, int32_t *codedWidth, int32_t *codedHeight);

}  // namespace qticm
