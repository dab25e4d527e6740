#include "dib.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "qt/quickdraw.h"

// The layer's QuickDraw is the one reader and writer of packed DIBs: the host keeps the pictures it
// makes as DIBs, and they must read the same here as when the plug-in draws them.
namespace qzruntime {

namespace {

// What the layer may read of a block of `available` bytes (-1: trust the header).
int32_t ByteCount(size_t available) { return available > size_t(INT32_MAX) ? -1 : int32_t(available); }

}  // namespace

size_t PackedDIBSize(const uint8_t *dib, size_t available) {
    return dib ? size_t(QTLayerPackedDIBSize(dib, ByteCount(available))) : 0;
}

uint8_t *CopyPackedDIB(const uint8_t *dib, size_t available, int32_t *width, int32_t *height) {
    auto *copy = dib ? static_cast<uint8_t *>(QTLayerCopyPackedDIB(dib, ByteCount(available), nullptr)) : nullptr;
    if (copy != nullptr) {
        const auto field = [copy](int at) {
            return int32_t(uint32_t(copy[at]) | uint32_t(copy[at + 1]) << 8 | uint32_t(copy[at + 2]) << 16 |
                           uint32_t(copy[at + 3]) << 24);
        };
        *width = field(4);
        *height = field(8) < 0 ? -field(8) : field(8);  // negative: rows from the top
    }
    return copy;
}

std::vector<uint8_t> PackedDIBFromRGB(const RGBImage &image) {
    int32_t size = 0;
    void *block = QTLayerPackedDIBFromRGB(image.width, image.height, image.pixels.data(), &size);
    std::vector<uint8_t> dib;
    if (block != nullptr)
        dib.assign(static_cast<const uint8_t *>(block), static_cast<const uint8_t *>(block) + size);
    DisposePackedDIB(block);
    return dib;
}

bool RGBFromPackedDIB(const uint8_t *dib, size_t available, RGBImage &image) {
    if (dib == nullptr)
        return false;
    int32_t width = 0, height = 0;
    uint8_t *rgb = nullptr;
    const OSErr result = QTLayerPackedDIBToRGB(dib, ByteCount(available), &width, &height, &rgb);
    return TakeLayerRGB(result == noErr, width, height, rgb, image);
}

bool TakeLayerRGB(bool ok, int32_t width, int32_t height, uint8_t *rgb, RGBImage &image) {
    ok = ok && rgb && width > 0 && height > 0;
    if (ok) {
        image.width = width;
        image.height = height;
        image.pixels.assign(rgb, rgb + size_t(width) * size_t(height) * 3);
    }
    std::free(rgb);
    return ok;
}

}  // namespace qzruntime
