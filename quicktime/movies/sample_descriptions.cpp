#include "movies/sample_descriptions.h"
#include "core/bytes.h"

#include <algorithm>
#include <vector>

namespace qtmovies {
namespace {

constexpr uint32_t kVideoType = 0x76696465;
constexpr uint32_t kSoundType = 0x736F756E;

// Field widths in order; 0 marks bytes that have no byte order (a Pascal string).
constexpr int kCommonFields[] = {4, 4, 4, 2, 2};
constexpr int kImageFields[] = {2, 2, 4, 4, 4, 2, 2, 4, 4, 4, 2, -32, 2, 2};
constexpr int kSoundFields[] = {2, 2, 4, 2, 2, 2, 2, 4};
constexpr int kSoundV1Fields[] = {4, 4, 4, 4};
constexpr int kSoundV2Fields[] = {4, 8, 4, 4, 4, 4, 4, 4};
constexpr size_t kSoundVersionAt = 16;

bool HostIsBigEndian() { return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__; }

// Reverses each field of `widths` from `at` on; a negative width is skipped as plain bytes.
template <size_t N>
size_t SwapFields(uint8_t *bytes, size_t size, size_t at, const int (&widths)[N]) {
    for (int width : widths) {
        const size_t length = size_t(width < 0 ? -width : width);
        if (at + length > size)
            return size;
        if (width > 0 && !HostIsBigEndian())
            std::reverse(bytes + at, bytes + at + length);
        at += length;
    }
    return at;
}

void Convert(uint8_t *bytes, size_t size, uint32_t mediaType, bool toNative) {
    size_t at = SwapFields(bytes, size, 0, kCommonFields);
    if (mediaType == kVideoType) {
        SwapFields(bytes, size, at, kImageFields);
        return;
    }
    if (mediaType != kSoundType || size < kSoundVersionAt + 2)
        return;
    // The version says which extension follows; read it in the form the bytes are in now.
    const uint16_t big = qtcore::LoadU16(bytes + kSoundVersionAt);
    const uint16_t swapped = uint16_t(bytes[kSoundVersionAt + 1] << 8 | bytes[kSoundVersionAt]);
    const uint16_t version = (toNative || HostIsBigEndian()) ? big : swapped;
    at = SwapFields(bytes, size, at, kSoundFields);
    if (version == 1)
        SwapFields(bytes, size, at, kSoundV1Fields);
    else if (version == 2)
        SwapFields(bytes, size, at, kSoundV2Fields);
}

}  // namespace

void DescriptionToNative(uint8_t *bytes, size_t size, uint32_t mediaType) { Convert(bytes, size, mediaType, true); }

void DescriptionToFile(uint8_t *bytes, size_t size, uint32_t mediaType) { Convert(bytes, size, mediaType, false); }

size_t DescriptionFixedSize(uint32_t mediaType) {
    if (mediaType == kVideoType)
        return 86;
    if (mediaType == kSoundType)
        return 36;
    return 16;
}

}  // namespace qtmovies
