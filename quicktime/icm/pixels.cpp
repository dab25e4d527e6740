/*
 * Reads a rectangle of a GWorld's surface as 24-bit RGB, as palette indices or as a packed raw
 * frame. ResolveRegion checks the rectangle and fills in the Region that the other functions work
 * from; it points at the surface and copies no pixels, so the GWorld must outlive it. RowToRgb is
 * the general route out of any layout, used wherever a straight copy won't do. For indexed depths,
 * PaletteFor chooses the colours, RegionIndices turns pixels into one index per byte, and
 * WriteRawFrame packs those to the depth's bit width.
 */
#include "icm/pixels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/bytes.h"
#include "core/threads.h"
#include "memory/memory_internal.h"
#include "quickdraw/colortables.h"
#include "quickdraw/gworld_internal.h"

namespace qticm {
namespace {

using qtquickdraw::PixelLayout;
using qtquickdraw::Rgb8;

// Gives the start of the whole surface row, with `y` counted from the region's top; callers still
// have to add `region.x`. The offset is widened before the multiplication so that it isn't
// computed in 32 bits.
const uint8_t *RowOf(const Region &region, int32_t y) {
    return region.surface->base + ptrdiff_t(region.y + y) * region.surface->rowBytes;
}

}  // namespace

// Writes `region.width` * 3 bytes to `rgb`, red first, whatever the surface's layout. It has no
// checks of its own and relies on the region lying inside the surface, as ResolveRegion ensures.
void RowToRgb(const Region &region, int32_t y, uint8_t *rgb) {
    const qtquickdraw::Surface &s = *region.surface;
    const uint8_t *row = RowOf(region, y);
    const int32_t x0 = region.x, count = region.width;
    switch (s.layout) {
    case PixelLayout::Rgb24: std::memcpy(rgb, row + ptrdiff_t(x0) * 3, size_t(count) * 3); return;
    case PixelLayout::Bgr24: qtquickdraw::SwapRedBlue(row + ptrdiff_t(x0) * 3, count, rgb); return;
    case PixelLayout::Argb32:
        for (const uint8_t *p = row + ptrdiff_t(x0) * 4; p < row + ptrdiff_t(x0 + count) * 4; p += 4, rgb += 3)
            rgb[0] = p[1], rgb[1] = p[2], rgb[2] = p[3];
        return;
    case PixelLayout::Xrgb1555: {
        const uint16_t *p = reinterpret_cast<const uint16_t *>(row) + x0;
        for (int32_t i = 0; i < count; ++i, rgb += 3) {
            const uint8_t r = p[i] >> 10 & 31, g = p[i] >> 5 & 31, b = p[i] & 31;
            // Repeating the top bits at the bottom stretches 0..31 over the full 0..255: 31 gives
            // 248 | 7 = 255 and 16 gives 128 | 4 = 132. A plain shift would leave white at 248.
            rgb[0] = uint8_t(r << 3 | r >> 2), rgb[1] = uint8_t(g << 3 | g >> 2), rgb[2] = uint8_t(b << 3 | b >> 2);
        }
        return;
    }
    default: {
        const int32_t bits = qtquickdraw::BitsPerPixel(s.layout);
        const int32_t perByte = 8 / bits, mask = (1 << bits) - 1;
        for (int32_t i = 0; i < count; ++i, rgb += 3) {
            const int32_t column = x0 + i;
            // The leftmost pixel sits in the highest bits. At 2 bits, column 5 is in byte 5 / 4 =
            // 1 at shift 8 - 2 - 1 * 2 = 4.
            const size_t index = size_t(row[column / perByte] >> (8 - bits - (column % perByte) * bits) & mask);
            // A palette may be shorter than the index range, and an index past its end reads as
            // black.
            const Rgb8 c = index < s.palette.size() ? s.palette[index] : Rgb8{0, 0, 0};
            rgb[0] = c.r, rgb[1] = c.g, rgb[2] = c.b;
        }
        return;
    }
    }
}

namespace {

// True when `a` is the beginning of `b`, not only when they are equal: an entry of `a` then has
// the same index in `b`, so indices can be carried over as they are.
bool SamePalette(const std::vector<Rgb8> &a, const std::vector<Rgb8> &b) {
    if (a.size() > b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b)
            return false;
    return true;
}

// Ors the index into its place, so those bits must be zero beforehand. At 4 bits, column 3 goes to
// byte 1 at shift 8 - 4 - 4 = 0, the low half. Masking keeps an index that is too large from
// spilling into its neighbours.
void PackIndex(uint8_t *row, int32_t column, int32_t bits, uint8_t index) {
    const int32_t perByte = 8 / bits;
    row[column / perByte] |= uint8_t((index & ((1 << bits) - 1)) << (8 - bits - (column % perByte) * bits));
}

}  // namespace

// Accepts only a rectangle that is not empty and lies wholly within the surface's bounds, since
// the row readers don't clip. On failure `region` is left untouched.
OSErr ResolveRegion(PixMapHandle pixMap, const Rect *rect, Region &region) {
    qtquickdraw::GWorldRecord *world = qtquickdraw::FindGWorldByPixMap(pixMap);
    if (world == nullptr || rect == nullptr)
        return paramErr;
    const qtquickdraw::Surface &s = world->surface;
    if (rect->left >= rect->right || rect->top >= rect->bottom || rect->left < s.bounds.left ||
        rect->top < s.bounds.top || rect->right > s.bounds.right || rect->bottom > s.bounds.bottom)
        return paramErr;
    region.surface = &s;
    region.pixelFormat = world->pixelFormat;
    // Bounds need not start at zero: with a left bound of -10, a rectangle starting at 5 begins at
    // column 15 of the surface.
    region.x = rect->left - s.bounds.left;
    region.y = rect->top - s.bounds.top;
    region.width = qtquickdraw::RectWidth(*rect);
    region.height = qtquickdraw::RectHeight(*rect);
    return noErr;
}

// Returns the format's own number rather than its bit count, so a grey depth stays distinguishable
// from a colour one of the same width. The BGR format is a separate constant that needs its own
// case; 0 means the format has no depth here.
int16_t DepthOfFormat(OSType pixelFormat) {
    if (pixelFormat == k24BGRPixelFormat)
        return 24;
    return BitsOfDepth(int32_t(pixelFormat)) != 0 ? int16_t(pixelFormat) : 0;
}

bool PaletteOfTable(CTabHandle table, std::vector<Rgb8> &palette) {
    Handle h = reinterpret_cast<Handle>(table);
    if (!qtmemory::IsLiveHandle(h))
        return false;
    const Size size = GetHandleSize(h);
    // The handle must cover the header before `ctSize` may be read, and the entries it announces
    // are checked against the handle's size after that.
    if (size < Size(offsetof(ColorTable, ctTable)))
        return false;
    const ColorTable *ct = reinterpret_cast<const ColorTable *>(*h);
    // `ctSize` holds the last entry's index, not the count: 255 means 256 entries.
    const int32_t entries = ct->ctSize + 1;
    if (entries < 1 || entries > 256 ||
        size_t(size) < offsetof(ColorTable, ctTable) + size_t(entries) * sizeof(ColorSpec))
        return false;
    palette.clear();
    // Colour components are 16 bits wide and the high byte is kept, so 0x80FF becomes 0x80. An
    // entry's position in the table becomes its index.
    for (int32_t i = 0; i < entries; ++i)
        palette.push_back(Rgb8{uint8_t(ct->ctTable[i].rgb.red >> 8), uint8_t(ct->ctTable[i].rgb.green >> 8),
                               uint8_t(ct->ctTable[i].rgb.blue >> 8)});
    return true;
}

// Tries the caller's table first, then the source's own palette, then the default for the depth. A
// palette with more entries than the depth can index is passed over, not cut short: at 4 bits the
// limit is 16. Grey depths go straight to the default, whatever table is given.
std::vector<Rgb8> PaletteFor(const Region &region, int32_t depth, CTabHandle table) {
    const size_t limit = size_t(1) << BitsOfDepth(depth);
    if (!IsGrayDepth(depth)) {
        std::vector<Rgb8> palette;
        if (table != nullptr && PaletteOfTable(table, palette) && palette.size() <= limit)
            return palette;
        const int16_t sourceDepth = DepthOfFormat(region.pixelFormat);
        if (IsIndexedDepth(sourceDepth) && !IsGrayDepth(sourceDepth) && region.surface->palette.size() <= limit &&
            !region.surface->palette.empty())
            return region.surface->palette;
    }
    return qtquickdraw::DefaultPalette(depth);
}

// Fills `indices` with one byte per pixel in rows of exactly `region.width`, with no padding. When
// the surface's palette begins the wanted one, its indices are only unpacked; otherwise the
// colours are matched anew.
void RegionIndices(const Region &region, const std::vector<Rgb8> &palette, std::vector<uint8_t> &indices) {
    const qtquickdraw::Surface &s = *region.surface;
    indices.resize(size_t(region.width) * size_t(region.height));
    if (qtquickdraw::IsIndexed(s.layout) && SamePalette(s.palette, palette)) {
        const int32_t bits = qtquickdraw::BitsPerPixel(s.layout);
        const int32_t perByte = 8 / bits, mask = (1 << bits) - 1;
        for (int32_t y = 0; y < region.height; ++y) {
            const uint8_t *row = RowOf(region, y);
            uint8_t *out = indices.data() + size_t(y) * size_t(region.width);
            if (bits == 8) {
                std::memcpy(out, row + region.x, size_t(region.width));
                continue;
            }
            for (int32_t i = 0; i < region.width; ++i) {
                const int32_t column = region.x + i;
                out[i] = uint8_t(row[column / perByte] >> (8 - bits - (column % perByte) * bits) & mask);
            }
        }
        return;
    }
    // Another palette: draw the colours into an 8-bit scratch surface that matches them to it.
    qtquickdraw::RgbImage image;
    if (!RegionToRgb(region, image))
        return;
    qtquickdraw::Surface scratch;
    scratch.layout = PixelLayout::Indexed8;
    // The scratch surface borrows the memory of `indices`, so drawing into it fills the result
    // directly; its row length must therefore equal the width.
    scratch.rowBytes = region.width;
    scratch.bounds = Rect{0, 0, int16_t(region.height), int16_t(region.width)};
    scratch.palette = palette;
    scratch.base = indices.data();
    // Source and destination rectangles are the same, so nothing is scaled and only the colour
    // matching takes effect.
    qtquickdraw::DrawScaled(scratch, image, scratch.bounds, scratch.bounds);
}

bool RegionToRgb(const Region &region, qtquickdraw::RgbImage &image) {
    if (!qtquickdraw::ResizeRgbImage(image, region.width, region.height))
        return false;
    for (int32_t y = 0; y < region.height; ++y)
        RowToRgb(region, y, image.pixels.data() + size_t(y) * size_t(region.width) * 3);
    return true;
}

// `out` must have room for RawRowBytes(width, depth) times the height. Indexed depths go through
// RegionIndices and use `palette`; direct depths ignore it and either copy rows or convert them by
// way of RGB.
void WriteRawFrame(const Region &region, int32_t depth, const std::vector<Rgb8> &palette, uint8_t *out) {
    const qtquickdraw::Surface &s = *region.surface;
    const size_t rowBytes = size_t(RawRowBytes(region.width, depth));
    const int32_t w = region.width;
    if (IsIndexedDepth(depth)) {
        // Packed indices are or'ed into the row, so it starts clear.
        std::memset(out, 0, rowBytes * size_t(region.height));
        std::vector<uint8_t> indices;
        RegionIndices(region, palette, indices);
        const int32_t bits = BitsOfDepth(depth);
        for (int32_t y = 0; y < region.height; ++y) {
            const uint8_t *in = indices.data() + size_t(y) * size_t(w);
            uint8_t *row = out + rowBytes * size_t(y);
            if (bits == 8)
                std::memcpy(row, in, size_t(w));
            else
                for (int32_t x = 0; x < w; ++x)
                    PackIndex(row, x, bits, in[x]);
        }
        return;
    }
    // Bytes of a row that hold pixels, such as 15 for 5 pixels at depth 24; the rest up to
    // `rowBytes` is padding.
    const size_t used = size_t(w) * size_t(depth / 8);
    // Rows in bands on the layer's threads: large frames are copies bound by memory, not by one core.
    qtcore::ParallelRows(region.height, int64_t(w) * region.height, [&](int32_t first, int32_t end) {
        // Declared inside the band so that threads don't share it; each band writes only its own
        // rows of `out`.
        std::vector<uint8_t> rgb;  // for the rows converted below, which no same-layout copy takes
        for (int32_t y = first; y < end; ++y) {
            uint8_t *row = out + rowBytes * size_t(y);
            // Only the padding past the pixels needs clearing: the pixels are all written below.
            std::memset(row + used, 0, rowBytes - used);
            const uint8_t *source = RowOf(region, y);
            // Same layout: the bytes as they are (16 bits only change to big-endian).
            if (depth == 24 && s.layout == PixelLayout::Rgb24) {
                std::memcpy(row, source + ptrdiff_t(region.x) * 3, size_t(w) * 3);
                continue;
            }
            if (depth == 24 && s.layout == PixelLayout::Bgr24) {
                qtquickdraw::SwapRedBlue(source + ptrdiff_t(region.x) * 3, w, row);
                continue;
            }
            if (depth == 32 && s.layout == PixelLayout::Argb32) {
                // The source's alpha bytes are copied along, unlike in the conversion below, which
                // sets them to 0xFF.
                std::memcpy(row, source + ptrdiff_t(region.x) * 4, size_t(w) * 4);
                continue;
            }
            if (depth == 16 && s.layout == PixelLayout::Xrgb1555) {
                const uint16_t *p = reinterpret_cast<const uint16_t *>(source) + region.x;
                for (int32_t x = 0; x < w; ++x) {
                    // Bytes are stored high first whatever the host's order, and the mask clears
                    // the unused top bit.
                    row[x * 2] = uint8_t(p[x] >> 8 & 0x7F);
                    row[x * 2 + 1] = uint8_t(p[x]);
                }
                continue;
            }
            rgb.resize(size_t(w) * 3);
            RowToRgb(region, y, rgb.data());
            const uint8_t *c = rgb.data();
            for (int32_t x = 0; x < w; ++x, c += 3) {
                if (depth == 24) {
                    std::memcpy(row + x * 3, c, 3);
                } else if (depth == 32) {
                    row[x * 4] = 0xFF;
                    std::memcpy(row + x * 4 + 1, c, 3);
                } else {
                    // Keeps the top 5 bits of each component: 255, 128, 0 become 31, 16, 0 and
                    // pack to 0x7E00.
                    const uint16_t v = uint16_t((c[0] >> 3) << 10 | (c[1] >> 3) << 5 | (c[2] >> 3));
                    qtcore::StoreU16(row + x * 2, v);
                }
            }
        }
    });
}

}  // namespace qticm
