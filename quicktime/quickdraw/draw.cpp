// Drawing into the current graphics world, and the picture calls built on the picture reader.
#include <algorithm>
#include <cstdint>

#include "core/guard.h"
#include "core/threads.h"
#include "qt/memory.h"
#include "quickdraw/gworld_internal.h"
#include "quickdraw/picture_internal.h"

namespace qtquickdraw {
namespace {

// Draws pictures into the current graphics world and turns a world's pixels back into a picture.
// DrawPictureInto takes one of two paths: a picture that still holds plain pixels goes straight to
// the surface, while others are parsed as PICT data and reach it through a SurfaceTarget. On both
// paths MapRect carries picture coordinates to the destination. The drawing calls leave their
// result in the shared QDError; the two QTLayer calls return theirs.
int16_t ClampToCoordinate(int64_t value) {
    return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// `placement` (picture coordinates) carried by the mapping of `frame` onto `destination`.
Rect MapRect(const Rect &placement, const Rect &frame, const Rect &destination) {
    // The frame's width and height are divisors below, so the frame must not be empty. With a
    // frame 100 wide and a destination from 50 to 250, x = 25 lands at 50 + 25 * 200 / 100 = 100.
    const int64_t fw = RectWidth(frame), fh = RectHeight(frame);
    const int64_t dw = RectWidth(destination), dh = RectHeight(destination);
    auto mapX = [&](int64_t x) { return ClampToCoordinate(destination.left + (x - frame.left) * dw / fw); };
    auto mapY = [&](int64_t y) { return ClampToCoordinate(destination.top + (y - frame.top) * dh / fh); };
    // Edges are mapped rather than sizes, so two strips that share an edge in the picture still
    // share it after rounding.
    return Rect{mapY(placement.top), mapX(placement.left), mapY(placement.bottom), mapX(placement.right)};
}

// Widest picture whose PICT data is one strip: wider ones are drawn strip by strip when scaled,
// so the unpacked pixels stand in for the data only up to it.
constexpr int32_t kWidestOneStrip = 0x3FFF / 4;

// A picture that keeps its pixels unpacked, drawn as its one image would be drawn from the PICT data:
// unscaled into a direct world, that is a copy of rows.
void DrawUnpacked(Surface &surface, const RgbImage &image, const Rect &frame, const Rect &destination) {
    const Rect sourceArea{0, 0, static_cast<int16_t>(image.height), static_cast<int16_t>(image.width)};
    // Mapping the frame onto itself yields the destination rectangle, clamped as any other
    // placement is.
    const Rect placement = MapRect(frame, frame, destination);
    RowDrawer rows;
    if (!rows.Begin(surface, image.width, image.height, sourceArea, placement)) {
        DrawScaled(surface, image, sourceArea, placement);
        return;
    }
    const size_t stride = static_cast<size_t>(image.width) * 3;
    // A row's source address depends on y alone, so the ranges can be drawn in any order.
    qtcore::ParallelRows(image.height, int64_t(image.width) * image.height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y)
            rows.Row(y, image.pixels.data() + stride * y);
    });
}

OSErr DrawPictureInto(Surface &surface, PicHandle picture, const Rect &destination) {
    const uint8_t *data;
    size_t size;
    if (picture == nullptr)
        return nilHandleErr;
    Rect unpackedFrame;
    // The limit works out at 4095 pixels; a picture 4096 wide takes the PICT path and is drawn as
    // strips of 4095 and 1.
    if (const RgbImage *image = UnpackedPixels(picture, &unpackedFrame); image && image->width <= kWidestOneStrip) {
        DrawUnpacked(surface, *image, unpackedFrame, destination);
        return noErr;
    }
    if (!PictureBytes(picture, &data, &size))
        return memWZErr;
    Rect frame;
    // An empty frame is refused here because MapRect divides by its size.
    if (!ReadPictureFrame(data, size, &frame) || RectWidth(frame) <= 0 || RectHeight(frame) <= 0)
        return paramErr;
    // ReadPicture stores the same frame again before it reads an image, so the captured reference
    // keeps its value.
    SurfaceTarget target(surface, [&](const Rect &placement) { return MapRect(placement, frame, destination); });
    // Images drawn before a bad opcode stay on the surface although the call returns paramErr.
    return ReadPicture(data, size, &frame, target) ? noErr : paramErr;
}

}  // namespace
}  // namespace qtquickdraw

using namespace qtquickdraw;

extern "C" {

void EraseRect(const Rect *r) {
    qtcore::Guarded([&] {
        if (r == nullptr) {
            SetQDError(paramErr);
            return;
        }
        FillRect(CurrentGWorld().surface, *r, Rgb8{0xFF, 0xFF, 0xFF});
        SetQDError(noErr);
    });
}

void DrawPicture(PicHandle picture, const Rect *destination) {
    qtcore::Guarded([&] {
        SetQDError(destination == nullptr ? OSErr{paramErr}
                                          : DrawPictureInto(CurrentGWorld().surface, picture, *destination));
    });
}

void KillPicture(PicHandle picture) {
    DisposeHandle(reinterpret_cast<Handle>(picture));
    // MemError is read straight after the disposal, so that QDError carries its result.
    SetQDError(MemError());
}

PicHandle PictureFromGWorld(GWorldPtr source) {
    return qtcore::Guarded<PicHandle>(nullptr, [&]() -> PicHandle {
        GWorldRecord *world = FindGWorld(source);
        if (world == nullptr) {
            SetQDError(paramErr);
            return nullptr;
        }
        const Surface &surface = world->surface;
        std::vector<uint8_t> bytes;
        bool written;
        // An indexed world keeps its depth and palette in the picture; the other layouts go
        // through RGB.
        if (IsIndexed(surface.layout)) {
            written = WriteIndexedPicture(IndexedViewOf(surface), surface.bounds, bytes);
        } else {
            RgbImage image;
            written = SurfaceToRgb(surface, image) && WriteDirectPicture(image, surface.bounds, bytes);
        }
        PicHandle picture = written ? NewPictureHandle(bytes) : nullptr;
        SetQDError(picture ? noErr : memFullErr);
        return picture;
    });
}

OSErr QTLayerGetPictureFrame(PicHandle picture, Rect *frame) {
    const uint8_t *data;
    size_t size;
    // Answering from the unpacked content avoids building the whole PICT stream just to learn its
    // frame.
    if (frame != nullptr && UnpackedFrame(picture, frame))
        return noErr;
    if (frame == nullptr || !PictureBytes(picture, &data, &size) || !ReadPictureFrame(data, size, frame))
        return paramErr;
    return noErr;
}

OSErr QTLayerPictureToRGB(PicHandle picture, int32_t *width, int32_t *height, uint8_t **rgb) {
    return qtcore::Guarded<OSErr>(memFullErr, [&]() -> OSErr {
        RgbImage image;
        if (!RenderPicture(picture, image))
            return paramErr;
        return ExportRgb(image, width, height, rgb);
    });
}

}  // extern "C"
