// Depth codes of image descriptions and pixel formats: 1, 2, 4, 8 indexed colour, 16, 24, 32 direct
// colour, and 32 plus 1, 2, 4 or 8 for grays of that many bits.
#pragma once

#include <cstdint>

namespace qtcore {

inline bool IsGrayDepth(int32_t depth) { return depth == 33 || depth == 34 || depth == 36 || depth == 40; }

inline bool IsIndexedDepth(int32_t depth) {
    return depth == 1 || depth == 2 || depth == 4 || depth == 8 || IsGrayDepth(depth);
}

// Bits per stored pixel of a depth code, 0 for unknown codes.
inline int32_t BitsOfDepth(int32_t depth) {
    switch (depth) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: return depth;
    case 33: return 1;
    case 34: return 2;
    case 36: return 4;
    case 40: return 8;
    default: return 0;
    }
}

// Bytes of one row of a 'raw ' frame: padded to an even length.
inline int32_t RawRowBytes(int32_t width, int32_t depth) {
    return int32_t((int64_t(width) * BitsOfDepth(depth) + 15) / 16 * 2);
}

}  // namespace qtcore
