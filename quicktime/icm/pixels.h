// What the compressors read: a rectangle of a graphics world's pixels, turned into the colour
// indices, grays or 'raw ' rows a codec needs.
#pragma once

#include <cstdint>
#include <vector>

#include "core/pixel_depths.h"
#include "qt/imagecompression.h"
#include "quickdraw/surface.h"

namespace qticm {

struct Region {
    const qtquickdraw::Surface *surface = nullptr;
    OSType pixelFormat = 32;  // of the world: 1..40 or '24BG'
    int32_t x = 0, y = 0;     // first pixel, relative to the surface's first pixel
    int32_t width = 0, height = 0;
};

// The pixels of `rect` (local coordinates) of a live graphics world's pixel map; paramErr for a
// pixel map of no live world or a rectangle that is empty or not inside it.
OSErr ResolveRegion(PixMapHandle pixMap, const Rect *rect, Region &region);

// Depth code of a pixel format ('24BG' is 24); 0 for unknown.
int16_t DepthOfFormat(OSType pixelFormat);
using qtcore::BitsOfDepth;
using qtcore::IsGrayDepth;
using qtcore::IsIndexedDepth;
using qtcore::RawRowBytes;

// The colours of a live colour table handle; false for anything else.
bool PaletteOfTable(CTabHandle table, std::vector<qtquickdraw::Rgb8> &palette);
// The table a 'raw ' or palette codec frame at `depth` uses: the caller's table, the source's own
// when it is indexed colour that fits, else the depth's standard table. Grays always use theirs.
std::vector<qtquickdraw::Rgb8> PaletteFor(const Region &region, int32_t depth, CTabHandle table);

// One palette index per pixel (top-down rows of `width` bytes), each the source's own index when
// the palettes agree, else the nearest colour of `palette`.
void RegionIndices(const Region &region, const std::vector<qtquickdraw::Rgb8> &palette, std::vector<uint8_t> &indices);
// Row y of the region (0: its top row) as width x R, G, B.
void RowToRgb(const Region &region, int32_t y, uint8_t *rgb);
// The region as RGB.
bool RegionToRgb(const Region &region, qtquickdraw::RgbImage &image);

// Writes the region as one 'raw ' frame at `depth` (rows of RawRowBytes, QuickTime's layout: 16-bit
// big-endian x555, 24-bit R G B, 32-bit A R G B, indices packed from the most significant bits).
void WriteRawFrame(const Region &region, int32_t depth, const std::vector<qtquickdraw::Rgb8> &palette, uint8_t *out);

}  // namespace qticm
