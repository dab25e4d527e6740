// Encoder output reshaped for movie files: H.264 from start-code form to length-prefixed samples
// with an 'avcC' record, and MPEG-4 set-up bytes wrapped in an 'esds' descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qticm {

// The NAL units of a start-code (Annex B) stream, without their start codes.
struct NalUnit {
    const uint8_t *data;
    size_t size;
};
std::vector<NalUnit> SplitAnnexB(const uint8_t *data, size_t size);

// Each NAL unit preceded by its 4-byte big-endian length, appended to `out`.
void AppendLengthPrefixed(const std::vector<NalUnit> &units, std::vector<uint8_t> &out);

// An AVC decoder configuration record from the sequence and picture parameter sets found in a
// start-code stream; empty when there is no sequence parameter set.
std::vector<uint8_t> AvcConfiguration(const uint8_t *annexB, size_t size);

// The payload of an 'esds' atom (version and flags included) for MPEG-4 Visual with these
// decoder-specific bytes.
std::vector<uint8_t> EsdsPayload(const uint8_t *setup, size_t size);

}  // namespace qticm
