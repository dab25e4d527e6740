// H.264 and HEVC in byte-stream form (start codes, as MPEG-TS, AVI and raw streams carry them) made
// into the form movie files hold: NAL units with 4-byte lengths, the parameter sets in 'avcC'/'hvcC'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qtimport {

// True when the bytes start with a start code (00 00 01 or 00 00 00 01).
bool IsByteStream(const uint8_t *data, size_t size);

// The access unit with each NAL unit behind a 4-byte big-endian length instead of a start code.
void ToLengthPrefixed(const uint8_t *data, size_t size, std::vector<uint8_t> &out);

// The configuration record ('avcC' or 'hvcC' payload) from the parameter sets found in a byte stream
// (the stream's set-up or its first key frame); empty when they are not all there.
std::vector<uint8_t> AvcConfiguration(const uint8_t *data, size_t size);
std::vector<uint8_t> HevcConfiguration(const uint8_t *data, size_t size);

}  // namespace qtimport
