// PICT data: the reader that walks a picture's opcodes and decodes its pixel images, and the
// writers of the one-image pictures the layer makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "quickdraw/surface.h"

namespace qtdraw {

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
bool ReadPicture(const uint8_t *data, size_t size, Rect *frame, const std::function<void(const PictureImage &)> &onImage);
bool ReadPictureFrame(const uint8_t *data, size_t size, Rect *frame);

// Version 2 pictures of one image covering `frame`: direct colour as 32-bit DirectBitsRect
// (planar PackBits), indexed as PackBitsRect with the colour table.
bool WriteDirectPicture(const RgbImage &image, const Rect &frame, std::vector<uint8_t> &out);
bool WriteIndexedPicture(const IndexedView &view, const Rect &frame, std::vector<uint8_t> &out);

// The bytes of a live picture handle; false for null, stale or foreign handles.
bool PictureBytes(PicHandle picture, const uint8_t **data, size_t *size);
PicHandle NewPictureHandle(const std::vector<uint8_t> &bytes);
// The picture drawn at its frame size over white.
bool RenderPicture(PicHandle picture, RgbImage &image);

}  // namespace qtdraw
