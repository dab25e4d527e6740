// Pixel surfaces and the conversions between them: the memory of a graphics world (or a scratch
// canvas) seen as rows of one of the layer's pixel layouts, and top-down 8-bit RGB images, the
// common currency of pictures, DIBs and the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qt/quickdraw.h"

namespace qtquickdraw {

// Largest width or height, and largest pixel count, of any image the layer decodes or makes.
constexpr int32_t kMaxDimension = 16384;
constexpr int64_t kMaxPixels = int64_t{1} << 25;

struct Rgb8 {
    uint8_t r, g, b;
};

// Memory layouts. Xrgb1555 is a native-endian uint16 per pixel: bit 15 unused, red 14-10, green 9-5,
// blue 4-0. Rgb24/Bgr24 are 3 bytes in that order; Argb32 is 4 bytes A, R, G, B.
enum class PixelLayout { Indexed1, Indexed2, Indexed4, Indexed8, Xrgb1555, Rgb24, Bgr24, Argb32 };

int32_t BitsPerPixel(PixelLayout layout);
bool IsIndexed(PixelLayout layout);

inline int32_t RectWidth(const Rect &r) { return static_cast<int32_t>(r.right) - r.left; }
inline int32_t RectHeight(const Rect &r) { return static_cast<int32_t>(r.bottom) - r.top; }
bool SizeIsAcceptable(int64_t width, int64_t height);

// Rows top to bottom; `bounds` gives the local coordinates of the first pixel and the extent.
struct Surface {
    uint8_t *base = nullptr;
    int32_t rowBytes = 0;
    Rect bounds{};
    PixelLayout layout = PixelLayout::Argb32;
    std::vector<Rgb8> palette;  // indexed layouts only
};

struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // top-down rows of R, G, B, no padding
};

// Sizes the image (contents undefined); false when the size is refused.
bool ResizeRgbImage(RgbImage &image, int32_t width, int32_t height);

// Indexed rows anywhere in memory; `stride` is negative for bottom-up storage.
struct IndexedView {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 8;  // 1, 2, 4 or 8, leftmost pixel in the most significant bits
    const uint8_t *topRow = nullptr;
    ptrdiff_t stride = 0;
    std::vector<Rgb8> palette;  // indices past its end show black
};

// Rows of `count` pixels between the byte orders the layer meets: R,G,B (or B,G,R) triples, planes
// of reds then greens then blues, and A,R,G,B with alpha 0xFF. The buffers must not overlap.
void RgbToPlanes(const uint8_t *rgb, int32_t count, uint8_t *red, uint8_t *green, uint8_t *blue);
void BgrToPlanes(const uint8_t *bgr, int32_t count, uint8_t *red, uint8_t *green, uint8_t *blue);
void PlanesToRgb(const uint8_t *red, const uint8_t *green, const uint8_t *blue, int32_t count, uint8_t *rgb);
void SwapRedBlue(const uint8_t *in, int32_t count, uint8_t *out);
void RgbToArgb(const uint8_t *rgb, int32_t count, uint8_t *argb);
void ArgbToRgb(const uint8_t *argb, int32_t count, uint8_t *rgb);

// One row of packed indices to RGB.
void IndexedRowToRgb(const uint8_t *row, int32_t width, int32_t bitsPerPixel, const std::vector<Rgb8> &palette,
                     uint8_t *rgb);
bool IndexedToRgb(const IndexedView &view, RgbImage &image);
IndexedView IndexedViewOf(const Surface &surface);
bool SurfaceToRgb(const Surface &surface, RgbImage &image);

// Fills the part of `area` (local coordinates) inside the surface with one colour.
void FillRect(Surface &surface, const Rect &area, Rgb8 colour);
// Draws `sourceArea` of the image (pixel coordinates of the image) scaled by nearest neighbour onto
// `destination` (local coordinates of the surface), clipped to the surface. Indexed surfaces get the
// nearest palette entry.
void DrawScaled(Surface &surface, const RgbImage &image, const Rect &sourceArea, const Rect &destination);

// DrawScaled fed one image row at a time, so that no whole image is needed, for when nothing is
// scaled (source area and destination the same size, after clipping the source to the image) and the
// surface is direct. Begin is false when that does not hold.
class RowDrawer {
public:
    bool Begin(Surface &surface, int32_t imageWidth, int32_t imageHeight, const Rect &sourceArea,
               const Rect &destination);
    // Row `y` of the image: `imageWidth` RGB pixels.
    void Row(int32_t y, const uint8_t *rgb);

private:
    Surface *surface_ = nullptr;
    int32_t firstRow_ = 0, endRow_ = 0;  // the image rows that show
    int32_t rowToSurface_ = 0;           // added to an image row to give its surface row
    int32_t x0_ = 0, count_ = 0, sourceX_ = 0;
};

}  // namespace qtquickdraw
