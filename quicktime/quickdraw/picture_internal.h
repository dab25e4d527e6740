// PICT data: the reader that walks a picture's opcodes and decodes its pixel images, and the
// writers of the one-image pictures the layer makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "quickdraw/surface.h"

namespace qtquickdraw {

// One pixel image of a picture: `sourceArea` of `pixels` is drawn onto `placement`, which is in the
// picture's coordinates (those of its frame).
struct PictureImage {
    const RgbImage &pixels;
    Rect sourceArea;
    Rect placement;
};

// Walks a picture (version 2, or version 1) and hands each pixel image to `onImage` as it is decoded.
// False on malformed or unsupported data; every read is checked against `size`, and the work done is
// bounded by it.
bool ReadPicture(const uint8_t *data, size_t size, Rect *frame,
                 const std::function<void(const PictureImage &)> &onImage);
bool ReadPictureFrame(const uint8_t *data, size_t size, Rect *frame);

// Where the reader puts images when they may also be taken row by row as they are decoded, which
// spares a whole decoded copy. Rows are handed out only once all of an image's data has been checked,
// so a malformed image delivers nothing either way.
class PictureTarget {
public:
    // Before an image is decoded: true to take its rows through Row instead of the whole through Image.
    virtual bool TakesRows(int32_t width, int32_t height, const Rect &sourceArea, const Rect &placement) = 0;
    // Row `y` of the image (`width` RGB pixels), top to bottom.
    virtual void Row(int32_t y, const uint8_t *rgb) = 0;
    virtual void Image(const PictureImage &image) = 0;

protected:
    ~PictureTarget() = default;
};
bool ReadPicture(const uint8_t *data, size_t size, Rect *frame, PictureTarget &target);

// Draws the images into a surface as DrawScaled does, onto their placements carried by `place`;
// unscaled images go straight into the surface row by row.
class SurfaceTarget final : public PictureTarget {
public:
    SurfaceTarget(Surface &surface, std::function<Rect(const Rect &)> place)
        : surface_(surface), place_(std::move(place)) {}
    bool TakesRows(int32_t width, int32_t height, const Rect &sourceArea, const Rect &placement) override;
    void Row(int32_t y, const uint8_t *rgb) override { rows_.Row(y, rgb); }
    void Image(const PictureImage &image) override;

private:
    Surface &surface_;
    std::function<Rect(const Rect &)> place_;
    RowDrawer rows_;
};

// Version 2 pictures of one image covering `frame`: direct colour as 32-bit DirectBitsRect
// (planar PackBits), indexed as PackBitsRect with the colour table.
bool WriteDirectPicture(const RgbImage &image, const Rect &frame, std::vector<uint8_t> &out);
// Rows made on demand, so that no whole RGB copy of the source is needed: `planes(y, x, count, out)`
// writes pixels x to x + count of row y as `count` reds, then `count` greens, then `count` blues.
struct PlanarRows {
    int32_t width = 0;
    int32_t height = 0;
    std::function<void(int32_t y, int32_t x, int32_t count, uint8_t *out)> planes;
};
bool WriteDirectPicture(const PlanarRows &image, const Rect &frame, std::vector<uint8_t> &out);
bool WriteIndexedPicture(const IndexedView &view, const Rect &frame, std::vector<uint8_t> &out);

// A picture of direct-colour pixels covering `frame` that keeps them unpacked: its PICT data (as
// WriteDirectPicture writes it) is made only when the handle's bytes are asked for.
PicHandle NewDirectPicture(RgbImage &&image, const Rect &frame);
// The unpacked pixels of such a picture (or of a DIB picture, made from its DIB on first use) while
// its bytes are not made, else null.
const RgbImage *UnpackedPixels(PicHandle picture, Rect *frame);
// The frame of such a picture, without making its pixels; false for other pictures.
bool UnpackedFrame(PicHandle picture, Rect *frame);
// The bytes before a packed DIB's rows when it has an info header and no table, as the layer's
// 24-bit DIBs do, and the bytes from one of their rows to the next.
constexpr size_t kRgbDibHeaderSize = 40;
inline size_t RgbDibStride(int32_t width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }
// A 24-bit top-down BI_RGB packed DIB of that size with its header written and its rows to fill
// (from `*rows`, `*stride` bytes apart), with `slack` writable bytes after them; null on failure.
// Released with DisposePackedDIB unless given to NewDibPicture.
uint8_t *NewRowsDib(int32_t width, int32_t height, size_t slack, uint8_t **rows, size_t *stride);
// The rows of an uncompressed 24-bit packed DIB as they stand, seen as a Bgr24 surface whose base
// is the top row: rowBytes is negative for bottom-up storage, so the surface is for readers that
// take row y at base + y * rowBytes, never for drawing. False for other DIBs.
bool DibRowsSurface(const void *dib, int32_t byteCount, Surface &surface);
// A picture covering `frame` (the DIB's size) that keeps its pixels as that DIB, which it takes, for
// pictures made to be handed on as DIBs (host pictures are); PICT data is made only when asked for.
PicHandle NewDibPicture(uint8_t *dib, const Rect &frame);
// The DIB of such a picture while its bytes are not made, else null.
const uint8_t *UnpackedDib(PicHandle picture, int32_t *byteCount);
// An image of that size for a new direct picture, reusing the pixels of one disposed before when
// there is one, so that a picture a frame costs no allocation. Contents undefined.
bool SpareRgbImage(RgbImage &image, int32_t width, int32_t height);

// The bytes of a live picture handle (made now for a deferred picture); false for null, stale or
// foreign handles.
bool PictureBytes(PicHandle picture, const uint8_t **data, size_t *size);
PicHandle NewPictureHandle(const std::vector<uint8_t> &bytes);
// The picture drawn at its frame size over white.
bool RenderPicture(PicHandle picture, RgbImage &image);

}  // namespace qtquickdraw
