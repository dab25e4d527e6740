// Small helpers shared by the layer's tests: RGB images as vectors, pictures made from them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qt/quicktime.h"
#include "rgb_image.h"

using TestImage = qztest::RgbImage;

// The layer's thread count for one scope, back to the default after it.
class ThreadsSet {
public:
    explicit ThreadsSet(int32_t count) { QTLayerSetThreads(count); }
    ~ThreadsSet() { QTLayerSetThreads(0); }
    ThreadsSet(const ThreadsSet &) = delete;
    ThreadsSet &operator=(const ThreadsSet &) = delete;
};

inline TestImage TakeRgb(OSErr err, int32_t w, int32_t h, uint8_t *rgb) {
    TestImage image;
    if (err == noErr && rgb != nullptr) {
        image.width = w;
        image.height = h;
        image.rgb.assign(rgb, rgb + static_cast<size_t>(w) * h * 3);
    }
    std::free(rgb);
    return image;
}

inline TestImage WorldPixels(GWorldPtr world) {
    int32_t w = 0, h = 0;
    uint8_t *rgb = nullptr;
    OSErr err = QTLayerGWorldToRGB(world, &w, &h, &rgb);
    return TakeRgb(err, w, h, rgb);
}

inline TestImage PicturePixels(PicHandle picture) {
    int32_t w = 0, h = 0;
    uint8_t *rgb = nullptr;
    OSErr err = QTLayerPictureToRGB(picture, &w, &h, &rgb);
    return TakeRgb(err, w, h, rgb);
}

inline PicHandle PictureOfRgb(int32_t width, int32_t height, const uint8_t *rgb) {
    int32_t size = 0;
    void *dib = QTLayerPackedDIBFromRGB(width, height, rgb, &size);
    PicHandle picture = PackedDIBToPicture(dib, size);
    DisposePackedDIB(dib);
    return picture;
}

inline PicHandle PictureOfRgb(const TestImage &image) {
    return PictureOfRgb(image.width, image.height, image.rgb.data());
}

// Draws top-down RGB pixels over `bounds` of the world through a picture, as the plug-in draws; the
// current world is kept.
inline void DrawRgbInto(GWorldPtr world, const Rect &bounds, int32_t width, int32_t height, const uint8_t *rgb) {
    PicHandle picture = PictureOfRgb(width, height, rgb);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    SetGWorld(world, nullptr);
    DrawPicture(picture, &bounds);
    SetGWorld(port, device);
    KillPicture(picture);
}

// Distinct colours per pixel so that a misplaced row or column shows.
inline TestImage PatternImage(int32_t width, int32_t height) {
    TestImage image{width, height, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            image.rgb.push_back(static_cast<uint8_t>(x * 37 + y * 11));
            image.rgb.push_back(static_cast<uint8_t>(y * 53 + 7));
            image.rgb.push_back(static_cast<uint8_t>((x ^ y) * 29 + 100));
        }
    return image;
}
