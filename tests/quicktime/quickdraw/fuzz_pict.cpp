// Pictures from outside: the reader behind DrawPicture, PictureToPackedDIB and the RGB extension.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "qt/quicktime.h"

namespace {

GWorldPtr World(OSType format) {
    Rect bounds;
    MacSetRect(&bounds, -3, -2, 29, 17);
    GWorldPtr world = nullptr;
    QTNewGWorld(&world, format, &bounds, nullptr, nullptr, 0);
    return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static GWorldPtr direct = World(32);
    static GWorldPtr indexed = World(4);
    Handle h = nullptr;
    if (PtrToHand(data, &h, static_cast<Size>(size)) != noErr)
        return 0;
    PicHandle picture = reinterpret_cast<PicHandle>(h);

    // Rendering at the frame size costs the frame's area whatever the input, so keep that small.
    Rect frame;
    if (QTLayerGetPictureFrame(picture, &frame) == noErr &&
        static_cast<int64_t>(frame.right - frame.left) * (frame.bottom - frame.top) <= (1 << 16)) {
        int32_t width = 0, height = 0, dibSize = 0;
        uint8_t *rgb = nullptr;
        if (QTLayerPictureToRGB(picture, &width, &height, &rgb) == noErr)
            std::free(rgb);
        DisposePackedDIB(PictureToPackedDIB(picture, &dibSize));
    }
    CGrafPtr saved;
    GDHandle savedDevice;
    GetGWorld(&saved, &savedDevice);
    Rect destination;
    MacSetRect(&destination, -10, 1, 20, 40);
    for (GWorldPtr world : {direct, indexed}) {
        SetGWorld(world, nullptr);
        DrawPicture(picture, &destination);
    }
    SetGWorld(saved, savedDevice);
    KillPicture(picture);
    return 0;
}
