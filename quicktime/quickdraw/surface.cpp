/*
 * Converts pixels between packed 8-bit RGB and the surface layouts, and fills, copies and scales
 * images into a surface. RGB triples are the common form: StoreRow encodes a run of them into a
 * surface's own layout, and SurfaceToRgb decodes a whole surface back. FillRect, DrawScaled and
 * RowDrawer clip to the surface bounds before they reach StoreRow, which checks nothing itself.
 * Indexed layouts also need a ColourMatcher to turn colours into palette entries. RowDrawer takes
 * image rows one at a time for unscaled draws onto direct-colour surfaces, and its Begin must come
 * before Row because it computes the row range and offsets that Row uses.
 */
#include "quickdraw/surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// These loops only vectorise with byte shuffles (SSSE3 and later), so x86-64 builds carry a copy per
// instruction set and the loader picks one.
#if defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define QTDRAW_SHUFFLE_LOOP __attribute__((target_clones("avx2", "ssse3", "default")))
#endif
#endif
#ifndef QTDRAW_SHUFFLE_LOOP
#define QTDRAW_SHUFFLE_LOOP
#endif

namespace qtquickdraw {

// `count` is in pixels, so `rgb` holds 3 * count bytes and each plane `count`. The __restrict
// promise means none of the buffers may overlap; the same holds for the other loops below.
QTDRAW_SHUFFLE_LOOP void RgbToPlanes(const uint8_t *__restrict rgb, int32_t count, uint8_t *__restrict red,
                                     uint8_t *__restrict green, uint8_t *__restrict blue) {
    for (int32_t x = 0; x < count; ++x) {
        red[x] = rgb[3 * x];
        green[x] = rgb[3 * x + 1];
        blue[x] = rgb[3 * x + 2];
    }
}

// Red is taken from the third byte of each pixel and blue from the first, so the planes come out
// in the same order as from RgbToPlanes.
QTDRAW_SHUFFLE_LOOP void BgrToPlanes(const uint8_t *__restrict bgr, int32_t count, uint8_t *__restrict red,
                                     uint8_t *__restrict green, uint8_t *__restrict blue) {
    for (int32_t x = 0; x < count; ++x) {
        red[x] = bgr[3 * x + 2];
        green[x] = bgr[3 * x + 1];
        blue[x] = bgr[3 * x];
    }
}

QTDRAW_SHUFFLE_LOOP void PlanesToRgb(const uint8_t *__restrict red, const uint8_t *__restrict green,
                                     const uint8_t *__restrict blue, int32_t count, uint8_t *__restrict rgb) {
    for (int32_t x = 0; x < count; ++x) {
        rgb[3 * x] = red[x];
        rgb[3 * x + 1] = green[x];
        rgb[3 * x + 2] = blue[x];
    }
}

// Exchanging the first and third bytes is its own inverse, so the one loop serves both RGB to BGR
// and BGR to RGB. It can't run in place, as `in` and `out` must not overlap.
QTDRAW_SHUFFLE_LOOP void SwapRedBlue(const uint8_t *__restrict in, int32_t count, uint8_t *__restrict out) {
    for (int32_t x = 0; x < count; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
    }
}

// Alpha is written as 0xFF, fully opaque. Working in bytes fixes the memory order as A, R, G, B
// whatever the machine's byte order.
QTDRAW_SHUFFLE_LOOP void RgbToArgb(const uint8_t *__restrict rgb, int32_t count, uint8_t *__restrict argb) {
    for (int32_t x = 0; x < count; ++x) {
        argb[4 * x] = 0xFF;
        argb[4 * x + 1] = rgb[3 * x];
        argb[4 * x + 2] = rgb[3 * x + 1];
        argb[4 * x + 3] = rgb[3 * x + 2];
    }
}

// Alpha is dropped without blending, so a transparent pixel keeps its stored colour.
QTDRAW_SHUFFLE_LOOP void ArgbToRgb(const uint8_t *__restrict argb, int32_t count, uint8_t *__restrict rgb) {
    for (int32_t x = 0; x < count; ++x) {
        rgb[3 * x] = argb[4 * x + 1];
        rgb[3 * x + 1] = argb[4 * x + 2];
        rgb[3 * x + 2] = argb[4 * x + 3];
    }
}

namespace {

// Nearest palette entry by squared RGB distance (ties to the lowest index). The colour cube is cut into
// 16x16x16 cells; each cell visited gets the short list of entries that can be nearest to any colour
// in it, so a pixel compares against a few entries instead of the whole table.
class ColourMatcher {
public:
    explicit ColourMatcher(const std::vector<Rgb8> &palette) : palette_(palette) {}

    // Returns 0 for an empty palette, so a caller always gets an index to store. The cell number
    // comes from the top four bits of each channel: (0x12, 0x34, 0x56) gives 1 << 8 | 3 << 4 | 5 =
    // 309.
    uint8_t IndexOf(uint8_t r, uint8_t g, uint8_t b) {
        if (palette_.empty())
            return 0;
        if (cells_.empty())
            cells_.resize(4096);
        std::vector<uint8_t> &candidates = cells_[static_cast<size_t>((r >> 4) << 8 | (g >> 4) << 4 | (b >> 4))];
        // An empty list marks a cell not yet visited. FillCell can't leave it empty when the
        // palette has entries, since the entry that sets the bound also passes it, so
        // candidates[0] is valid below.
        if (candidates.empty())
            FillCell(r >> 4, g >> 4, b >> 4, candidates);
        uint8_t best = candidates[0];
        int32_t bestDistance = INT32_MAX;
        for (uint8_t i : candidates) {
            const int32_t dr = palette_[i].r - r, dg = palette_[i].g - g, db = palette_[i].b - b;
            const int32_t distance = dr * dr + dg * dg + db * db;
            // Candidates are stored in ascending index order, so the strict comparison is what
            // gives ties to the lowest index.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        return best;
    }

private:
    // Entries whose nearest possible distance to the cell does not exceed the smallest farthest one.
    void FillCell(int32_t cr, int32_t cg, int32_t cb, std::vector<uint8_t> &candidates) const {
        // Indices are stored in a byte, so entries past the first 256 can't be chosen.
        const size_t count = std::min<size_t>(palette_.size(), 256);
        // Squared distance along one channel from `v` to the closest value in the cell, zero when
        // `v` lies inside it. For v = 40 and cell 1 (16 to 31) it is 9 * 9 = 81.
        auto nearest = [](int32_t v, int32_t cell) {
            const int32_t lo = cell * 16, hi = lo + 15;
            const int32_t d = v < lo ? lo - v : v > hi ? v - hi : 0;
            return d * d;
        };
        // The farthest value is one of the cell's two ends; for v = 40 and cell 1 that is 16,
        // giving 24 * 24 = 576.
        auto farthest = [](int32_t v, int32_t cell) {
            const int32_t d = std::max(std::abs(v - cell * 16), std::abs(v - cell * 16 - 15));
            return d * d;
        };
        // Some entry is within `bound` of every colour in the cell. An entry whose nearest
        // distance is larger loses to it everywhere in the cell and can be left out without
        // changing a result.
        int32_t bound = INT32_MAX;
        for (size_t i = 0; i < count; ++i) {
            const Rgb8 &c = palette_[i];
            bound = std::min(bound, farthest(c.r, cr) + farthest(c.g, cg) + farthest(c.b, cb));
        }
        for (size_t i = 0; i < count; ++i) {
            const Rgb8 &c = palette_[i];
            if (nearest(c.r, cr) + nearest(c.g, cg) + nearest(c.b, cb) <= bound)
                candidates.push_back(static_cast<uint8_t>(i));
        }
    }

    // Held by reference while the cells cache results from it, so the palette must outlive the
    // matcher and stay unchanged during its use.
    const std::vector<Rgb8> &palette_;
    std::vector<std::vector<uint8_t>> cells_;  // allocated on first use: direct surfaces never need it
};

// Writes `count` RGB pixels into row `y` of the surface from column `x` (both relative to the
// surface's first pixel).
void StoreRow(Surface &surface, int32_t x, int32_t y, int32_t count, const uint8_t *rgb, ColourMatcher *matcher) {
    // The product is signed, so a negative rowBytes steps backwards through memory from `base`.
    uint8_t *row = surface.base + static_cast<ptrdiff_t>(y) * surface.rowBytes;
    switch (surface.layout) {
    case PixelLayout::Argb32: RgbToArgb(rgb, count, row + static_cast<ptrdiff_t>(x) * 4); return;
    case PixelLayout::Rgb24:
        std::memcpy(row + static_cast<ptrdiff_t>(x) * 3, rgb, static_cast<size_t>(count) * 3);
        return;
    case PixelLayout::Bgr24: SwapRedBlue(rgb, count, row + static_cast<ptrdiff_t>(x) * 3); return;
    // Each channel keeps its top five bits and the top bit of the pixel stays 0. Pixels are
    // written as 16-bit values in the machine's own byte order.
    case PixelLayout::Xrgb1555: {
        uint16_t *out = reinterpret_cast<uint16_t *>(row) + x;
        for (int32_t i = 0; i < count; ++i, rgb += 3)
            out[i] = static_cast<uint16_t>((rgb[0] >> 3) << 10 | (rgb[1] >> 3) << 5 | (rgb[2] >> 3));
        return;
    }
    // Indexed pixels are packed from the high bits down. With 2 bits per pixel, column 5 is in
    // byte 1 at shift 8 - 2 - 1 * 2 = 4.
    default: {
        const int32_t bits = BitsPerPixel(surface.layout);
        const int32_t perByte = 8 / bits;
        const uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
        for (int32_t i = 0; i < count; ++i, rgb += 3) {
            const uint8_t index = matcher->IndexOf(rgb[0], rgb[1], rgb[2]);
            const int32_t column = x + i;
            uint8_t &byte = row[column / perByte];
            const int32_t shift = 8 - bits - (column % perByte) * bits;
            // Only this pixel's bits are replaced, so neighbours sharing the byte survive when a
            // run starts or ends inside it.
            byte = static_cast<uint8_t>((byte & ~(mask << shift)) | (index & mask) << shift);
        }
        return;
    }
    }
}

// `area` clipped to the surface, relative to the surface's first pixel; false when empty.
bool ClipToSurface(const Surface &surface, const Rect &area, int32_t *x0, int32_t *y0, int32_t *x1, int32_t *y1) {
    *x0 = std::max<int32_t>(area.left, surface.bounds.left) - surface.bounds.left;
    *y0 = std::max<int32_t>(area.top, surface.bounds.top) - surface.bounds.top;
    *x1 = std::min<int32_t>(area.right, surface.bounds.right) - surface.bounds.left;
    *y1 = std::min<int32_t>(area.bottom, surface.bounds.bottom) - surface.bounds.top;
    return *x0 < *x1 && *y0 < *y1;
}

// Source coordinate sampled by destination offset `d` of `destinationSize` (pixel centres).
int32_t SampleOf(int64_t d, int64_t destinationSize, int64_t sourceSize) {
    // Doubling both sides keeps the half-pixel centre in integers: shrinking 4 pixels to 2 samples
    // 1 and 3, and growing 2 to 4 samples 0, 0, 1, 1. With equal sizes the result is `d` itself,
    // which the unscaled paths rely on.
    return static_cast<int32_t>(std::min<int64_t>((2 * d + 1) * sourceSize / (2 * destinationSize), sourceSize - 1));
}

}  // namespace

int32_t BitsPerPixel(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::Indexed1: return 1;
    case PixelLayout::Indexed2: return 2;
    case PixelLayout::Indexed4: return 4;
    case PixelLayout::Indexed8: return 8;
    case PixelLayout::Xrgb1555: return 16;
    case PixelLayout::Rgb24:
    case PixelLayout::Bgr24: return 24;
    case PixelLayout::Argb32: return 32;
    }
    // Reached only by a value that is none of the enumerators.
    return 32;
}

bool IsIndexed(PixelLayout layout) { return BitsPerPixel(layout) <= 8; }

// The parameters are 64-bit and the product is formed only after both sides have passed their
// limit, so oversized dimensions are refused rather than wrapped.
bool SizeIsAcceptable(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension && width * height <= kMaxPixels;
}

// On refusal the image is left as it was. On success rows are width * 3 bytes with no padding, and
// earlier pixels aren't cleared, so callers here overwrite the whole buffer.
bool ResizeRgbImage(RgbImage &image, int32_t width, int32_t height) {
    if (!SizeIsAcceptable(width, height))
        return false;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height * 3);
    return true;
}

// bitsPerPixel must be 1, 2, 4 or 8; anything above 8 would make perByte zero and divide by it. In
// 4-bit data the byte 0x3A yields index 3, then index 10.
void IndexedRowToRgb(const uint8_t *row, int32_t width, int32_t bitsPerPixel, const std::vector<Rgb8> &palette,
                     uint8_t *rgb) {
    const int32_t perByte = 8 / bitsPerPixel;
    const int32_t mask = (1 << bitsPerPixel) - 1;
    for (int32_t x = 0; x < width; ++x, rgb += 3) {
        const int32_t shift = 8 - bitsPerPixel - (x % perByte) * bitsPerPixel;
        const size_t index = static_cast<size_t>(row[x / perByte] >> shift & mask);
        // An index beyond the palette becomes black, so a short colour table can't cause a read
        // past its end.
        const Rgb8 colour = index < palette.size() ? palette[index] : Rgb8{0, 0, 0};
        rgb[0] = colour.r;
        rgb[1] = colour.g;
        rgb[2] = colour.b;
    }
}

bool IndexedToRgb(const IndexedView &view, RgbImage &image) {
    if (!ResizeRgbImage(image, view.width, view.height))
        return false;
    const size_t outStride = static_cast<size_t>(view.width) * 3;
    for (int32_t y = 0; y < view.height; ++y)
        IndexedRowToRgb(view.topRow + view.stride * y, view.width, view.bitsPerPixel, view.palette,
                        image.pixels.data() + outStride * y);
    return true;
}

// Meant for indexed surfaces. The view points at the surface's own pixels, so it is usable only
// while that memory lives.
IndexedView IndexedViewOf(const Surface &surface) {
    IndexedView view;
    view.width = RectWidth(surface.bounds);
    view.height = RectHeight(surface.bounds);
    view.bitsPerPixel = BitsPerPixel(surface.layout);
    view.topRow = surface.base;
    view.stride = surface.rowBytes;
    view.palette = surface.palette;
    return view;
}

// Indexed surfaces go through their palette and leave early, so the switch below deals with direct
// colour alone.
bool SurfaceToRgb(const Surface &surface, RgbImage &image) {
    if (IsIndexed(surface.layout))
        return IndexedToRgb(IndexedViewOf(surface), image);
    if (!ResizeRgbImage(image, RectWidth(surface.bounds), RectHeight(surface.bounds)))
        return false;
    // `out` runs on from row to row: the first three cases advance it by a whole row, while the
    // 16-bit case does so pixel by pixel.
    uint8_t *out = image.pixels.data();
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t *row = surface.base + static_cast<ptrdiff_t>(y) * surface.rowBytes;
        switch (surface.layout) {
        case PixelLayout::Argb32:
            ArgbToRgb(row, image.width, out);
            out += static_cast<size_t>(image.width) * 3;
            break;
        case PixelLayout::Rgb24:
            std::memcpy(out, row, static_cast<size_t>(image.width) * 3);
            out += static_cast<size_t>(image.width) * 3;
            break;
        case PixelLayout::Bgr24:
            SwapRedBlue(row, image.width, out);
            out += static_cast<size_t>(image.width) * 3;
            break;
        // Xrgb1555 is the one layout left here.
        default: {
            const uint16_t *pixels = reinterpret_cast<const uint16_t *>(row);
            for (int32_t x = 0; x < image.width; ++x, out += 3) {
                const uint32_t r = pixels[x] >> 10 & 31, g = pixels[x] >> 5 & 31, b = pixels[x] & 31;
                // The top bits are repeated in the low ones so that five bits span the full range:
                // 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132. A plain shift would turn
                // white into 248.
                out[0] = static_cast<uint8_t>(r << 3 | r >> 2);
                out[1] = static_cast<uint8_t>(g << 3 | g >> 2);
                out[2] = static_cast<uint8_t>(b << 3 | b >> 2);
            }
            break;
        }
        }
    }
    return true;
}

// `area` is in the coordinates of surface.bounds. One row of the colour is built and stored
// repeatedly, with one matcher so that its cell is worked out once.
void FillRect(Surface &surface, const Rect &area, Rgb8 colour) {
    int32_t x0, y0, x1, y1;
    if (!ClipToSurface(surface, area, &x0, &y0, &x1, &y1))
        return;
    std::vector<uint8_t> row(static_cast<size_t>(x1 - x0) * 3);
    for (size_t i = 0; i < row.size(); i += 3) {
        row[i] = colour.r;
        row[i + 1] = colour.g;
        row[i + 2] = colour.b;
    }
    ColourMatcher matcher(surface.palette);
    for (int32_t y = y0; y < y1; ++y)
        StoreRow(surface, x0, y, x1 - x0, row.data(), &matcher);
}

// Nearest-neighbour scaling. The source area is cut to the image without shrinking the
// destination, so what remains is stretched over all of it: columns -10 to 50 are drawn as 0 to 50
// across the full destination width.
void DrawScaled(Surface &surface, const RgbImage &image, const Rect &sourceArea, const Rect &destination) {
    const int32_t sourceLeft = std::max<int32_t>(sourceArea.left, 0);
    const int32_t sourceTop = std::max<int32_t>(sourceArea.top, 0);
    const int32_t sourceWidth = std::min<int32_t>(sourceArea.right, image.width) - sourceLeft;
    const int32_t sourceHeight = std::min<int32_t>(sourceArea.bottom, image.height) - sourceTop;
    const int32_t destinationWidth = RectWidth(destination);
    const int32_t destinationHeight = RectHeight(destination);
    int32_t x0, y0, x1, y1;
    if (sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 || destinationHeight <= 0 ||
        !ClipToSurface(surface, destination, &x0, &y0, &x1, &y1))
        return;
    // Turns a surface-relative position into an offset within the unclipped destination, so
    // clipping doesn't shift or rescale the picture. With bounds.left 0 and destination.left -20,
    // surface column 0 is destination offset 20.
    const int32_t offsetX = surface.bounds.left - destination.left;
    const int32_t offsetY = surface.bounds.top - destination.top;
    const int32_t count = x1 - x0;
    const bool sameWidth = sourceWidth == destinationWidth;
    std::vector<int32_t> columns;
    // Byte offsets of the sampled columns are the same for each row, so they are computed once. At
    // equal widths they would be consecutive, and the source row is passed to StoreRow directly.
    if (!sameWidth) {
        columns.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            columns[static_cast<size_t>(i)] =
                3 * (sourceLeft + SampleOf(x0 + i + offsetX, destinationWidth, sourceWidth));
    }
    std::vector<uint8_t> row(sameWidth ? 0 : static_cast<size_t>(count) * 3);
    ColourMatcher matcher(surface.palette);
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t sourceY = sourceTop + SampleOf(y + offsetY, destinationHeight, sourceHeight);
        const uint8_t *sourceRow = image.pixels.data() + static_cast<size_t>(sourceY) * image.width * 3;
        if (sameWidth) {
            StoreRow(surface, x0, y, count, sourceRow + 3 * static_cast<size_t>(sourceLeft + x0 + offsetX), &matcher);
            continue;
        }
        uint8_t *out = row.data();
        for (int32_t i = 0; i < count; ++i, out += 3) {
            const uint8_t *p = sourceRow + columns[static_cast<size_t>(i)];
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
        }
        StoreRow(surface, x0, y, count, row.data(), &matcher);
    }
}

// True means the rows may be passed to Row, including when nothing would be drawn; false means the
// draw needs palette matching or scaling, which Row doesn't do. The surface is kept by pointer and
// must outlive the Row calls.
bool RowDrawer::Begin(Surface &surface, int32_t imageWidth, int32_t imageHeight, const Rect &sourceArea,
                      const Rect &destination) {
    surface_ = &surface;
    // An empty range makes Row ignore its input, which is what the early returns of true depend
    // on.
    firstRow_ = endRow_ = 0;
    // Row passes StoreRow a null matcher, so an indexed surface must be turned away here.
    if (IsIndexed(surface.layout))
        return false;
    // As DrawScaled, which samples source row sourceTop + d for destination offset d when the sizes agree.
    const int32_t sourceLeft = std::max<int32_t>(sourceArea.left, 0);
    const int32_t sourceTop = std::max<int32_t>(sourceArea.top, 0);
    const int32_t sourceWidth = std::min<int32_t>(sourceArea.right, imageWidth) - sourceLeft;
    const int32_t sourceHeight = std::min<int32_t>(sourceArea.bottom, imageHeight) - sourceTop;
    const int32_t destinationWidth = RectWidth(destination);
    const int32_t destinationHeight = RectHeight(destination);
    if (sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 || destinationHeight <= 0)
        return true;  // draws nothing
    if (sourceWidth != destinationWidth || sourceHeight != destinationHeight)
        return false;
    int32_t x0, y0, x1, y1;
    if (!ClipToSurface(surface, destination, &x0, &y0, &x1, &y1))
        return true;
    const int32_t offsetX = surface.bounds.left - destination.left;
    const int32_t offsetY = surface.bounds.top - destination.top;
    // Image rows from firstRow_ up to but not including endRow_ are visible. With sourceTop 2,
    // destination.top -5 and bounds.top 0, offsetY is 5 and firstRow_ is 7; rowToSurface_ is -7,
    // putting image row 7 on surface row 0.
    firstRow_ = sourceTop + y0 + offsetY;
    endRow_ = sourceTop + y1 + offsetY;
    rowToSurface_ = -(sourceTop + offsetY);
    x0_ = x0;
    count_ = x1 - x0;
    sourceX_ = sourceLeft + x0 + offsetX;
    return true;
}

// `rgb` is the image's full row, from its column 0. Rows outside the range are skipped, and each
// is placed by `y` alone, so nothing here depends on their order.
void RowDrawer::Row(int32_t y, const uint8_t *rgb) {
    if (y >= firstRow_ && y < endRow_)
        StoreRow(*surface_, x0_, y + rowToSurface_, count_, rgb + 3 * static_cast<size_t>(sourceX_), nullptr);
}

}  // namespace qtquickdraw
