// PackBits run-length coding as pictures use it, on bytes or on 16-bit words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qtquickdraw {

// Appends the PackBits coding of `count` bytes to `out`.
void PackBytes(const uint8_t *data, size_t count, std::vector<uint8_t> &out);
// The same coding written at `out`, which has room for PackedSizeBound(count) bytes; returns its size.
size_t PackBytes(const uint8_t *data, size_t count, uint8_t *out);
// Each literal packet costs one byte above its data, and only those of 128 bytes or those ending the
// data are not followed by a run that saves at least that much.
inline size_t PackedSizeBound(size_t count) { return count + count / 128 + 1; }

// Decodes `packed` into `count` items of `itemSize` bytes (1 or 2) at `out`; false when the data ends
// before `count` items. With a null `out` the data is only checked.
bool UnpackBits(const uint8_t *packed, size_t packedSize, size_t itemSize, uint8_t *out, size_t count);

}  // namespace qtquickdraw
