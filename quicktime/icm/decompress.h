// The Image Compression Manager's decompression side: a video sample description read into what a
// decoder needs, 'raw ' frames in QuickTime's own layout, and every other codec through libavcodec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quickdraw/surface.h"

namespace qticm {

struct VideoFormat {
    uint32_t codecType = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 24;                      // 1..32, or 33..40 for grays
    std::vector<qtquickdraw::Rgb8> palette;  // indexed and gray depths: inline table or the default
    std::vector<uint8_t> setup;              // codec set-up bytes (avcC, esds, ...), empty if none
    // The clean aperture ('clap'): the part of a padded frame that is the picture; width 0 when the
    // whole frame is.
    int32_t cleanX = 0, cleanY = 0, cleanWidth = 0, cleanHeight = 0;
};

// Reads a video sample description (the whole entry, size and format included). False when it is too
// short or its size is unusable.
bool ReadVideoFormat(const uint8_t *description, size_t size, VideoFormat &format);

// True when frames of this codec type can be decoded here.
bool CanDecode(uint32_t codecType);

// Bytes of one 'raw ' frame: rows padded to an even length.
int64_t RawFrameBytes(int32_t width, int32_t height, int32_t depth);
// One 'raw ' frame to RGB; false when the data is short or the depth unknown.
bool DecodeRawFrame(const VideoFormat &format, const uint8_t *data, size_t size, qtquickdraw::RgbImage &image);

struct EncodedFrame {
    const uint8_t *data;
    size_t size;
    int64_t displayTime;  // media time at which the frame shows
};

// Decodes `frames` (decode order, starting at a key frame) and keeps the frame that shows at
// `targetTime`: the latest whose display time is not after it, else the earliest. False when no frame
// could be decoded.
bool DecodeFrames(const VideoFormat &format, const std::vector<EncodedFrame> &frames, int64_t targetTime,
                  qtquickdraw::RgbImage &image);

}  // namespace qticm
