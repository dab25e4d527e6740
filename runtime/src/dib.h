// Packed Windows DIBs (BITMAPINFOHEADER, colour table or masks, bits), the form host pictures keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qzruntime {

// Pixels as 8-bit R, G, B rows, top row first, without padding.
struct RGBImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// The size of the packed DIB the header describes, or 0 when the header is not one we read.
// `available` bounds what may be read (SIZE_MAX: trust the header).
size_t PackedDIBSize(const uint8_t *dib, size_t available);
// A copy of the packed DIB in a block of the layer's (released with DisposePackedDIB) and its size in
// pixels; null when the layer would not draw it.
uint8_t *CopyPackedDIB(const uint8_t *dib, size_t available, int32_t *width, int32_t *height);
// A 24-bit bottom-up packed DIB of the pixels.
std::vector<uint8_t> PackedDIBFromRGB(const RGBImage &image);
// 1, 4, 8 (colour table), 16 (x555 or masks), 24 and 32-bit (BGRX or masks) DIBs; false when the
// block is not one of them.
bool RGBFromPackedDIB(const uint8_t *dib, size_t available, RGBImage &image);
// Copies RGB rows the layer returned (malloc'd, released here whatever `ok` says) into the image;
// false when the call failed or returned nothing.
bool TakeLayerRGB(bool ok, int32_t width, int32_t height, uint8_t *rgb, RGBImage &image);

// Bounds on picture sizes the host accepts from outside data: those of the layer's QuickDraw, so
// that every host picture can also be drawn, converted and compressed by the plug-in.
constexpr int32_t kMaxPictureSide = 1 << 14;
constexpr int64_t kMaxPicturePixels = int64_t(1) << 25;
inline bool PictureSizeIsAcceptable(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

}  // namespace qzruntime
