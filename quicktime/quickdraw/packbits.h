// PackBits run-length coding as pictures use it, on bytes or on 16-bit words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qtdraw {

// Appends the PackBits coding of `count` bytes to `out`.
void PackBytes(const uint8_t *data, size_t count, std::vector<uint8_t> &out);

// Decodes `packed` into `count` items of `itemSize` bytes (1 or 2) at `out`; false when the data ends
// before `count` items.
bool UnpackBits(const uint8_t *packed, size_t packedSize, size_t itemSize, uint8_t *out, size_t count);

}  // namespace qtdraw
