// The Image Compression Manager's decompression side: a video sample description read into what a
// decoder needs, 'raw ' frames in QuickTime's own layout, and every other codec through libavcodec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
    bool sync = false;    // a frame a decoder can start from (some decoders read others as changes)
};

// Decodes `frames` (decode order, starting at a key frame) and keeps the frame that shows at
// `targetTime`: the latest whose display time is not after it, else the earliest. False when no frame
// could be decoded.
bool DecodeFrames(const VideoFormat &format, const std::vector<EncodedFrame> &frames, int64_t targetTime,
                  qtquickdraw::RgbImage &image);

// The samples of one stream in decode order, read as a track decoder asks for them.
class SampleFeed {
public:
    virtual ~SampleFeed() = default;
    // Sample `index` (its bytes stay valid until the next call); false past the stream's last sample,
    // at a sample of another description and when the sample cannot be read.
    virtual bool Sample(uint32_t index, EncodedFrame &frame) = 0;
    // Where sample `index` lies, so that a changed sample table is never continued.
    virtual uint64_t Mark(uint32_t index) = 0;
};

// One decoder per track, on frame and slice threads, fed ahead in decode order. The frames that come
// out are matched to samples by display time, so that walking a track frame by frame decodes each
// frame once, reordered streams included, and a read ahead of the decoder goes on where it stands.
struct TrackDecoder;
std::shared_ptr<TrackDecoder> NewTrackDecoder();
// The picture of sample `target`, which shows at `displayTime` and whose last key frame is `key`, in
// the stream named `stream` (its description). Goes on from where the decoder stands when the target
// lies ahead of it and no key frame comes between; else flushes it and starts at `key`. False when
// the frame does not come out (the caller then decodes from the key frame on its own). With `dib`,
// a frame that can be is given as a new 24-bit DIB there (see NewRowsDib) instead of in `image`.
bool DecodeTrackPicture(TrackDecoder &decoder, const VideoFormat &format, uint64_t stream, uint32_t key,
                        uint32_t target, int64_t displayTime, SampleFeed &feed, qtquickdraw::RgbImage &image,
                        uint8_t **dib = nullptr);

}  // namespace qticm
