// Key frames as the bitstream says, for files that list no sync samples: libavcodec's parser for the
// codec reads each sample's frame type (for H.264, an IDR picture or a recovery point).
#pragma once

#include <memory>

#include "icm/decompress.h"

namespace qticm {

class KeyFrameFinder {
public:
    // Ready only for codecs with difference frames that libavcodec has a parser for.
    explicit KeyFrameFinder(const VideoFormat &format);
    ~KeyFrameFinder();
    bool Ready() const { return state_ != nullptr; }
    // True when the sample is a frame a decoder can start from.
    bool IsKeyFrame(const uint8_t *data, size_t size);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qticm
