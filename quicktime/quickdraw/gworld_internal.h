// Graphics worlds as the other parts of QuickDraw (and later the image compression code) see them.
#pragma once

#include <vector>

#include "quickdraw/surface.h"

namespace qtquickdraw {

struct GWorldRecord {
    uint32_t token = 0;
    uint32_t deviceToken = 0;
    Surface surface;  // the pixels as drawn; the PixMap is a published copy the caller may scribble on
    std::vector<uint8_t> pixels;
    PixMapHandle pixMap = nullptr;
    CTabHandle colourTable = nullptr;
    OSType pixelFormat = 32;
    bool locked = false;
    bool isScreen = false;
};

// The record of a live world, or null.
GWorldRecord *FindGWorld(GWorldPtr world);
// The world owning a live pixel map handle, or null.
GWorldRecord *FindGWorldByPixMap(PixMapHandle pixMap);
// The current graphics world: the screen until SetGWorld chooses another.
GWorldRecord &CurrentGWorld();

void SetQDError(OSErr error);

// Hands out a malloc'd copy of an image through the RGB extension calls' out-parameters.
OSErr ExportRgb(const RgbImage &image, int32_t *width, int32_t *height, uint8_t **rgb);

}  // namespace qtquickdraw
