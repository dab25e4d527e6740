// Packed DIBs from outside. Whatever is accepted must survive the trip through a picture unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qt/quicktime.h"

// Aborts when the two readers disagree on whether the input is valid, or when the pixels change on
// the way back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A larger size would turn negative in the cast, and -1 has a meaning of its own as a byte
    // count.
    if (size > INT32_MAX)
        return 0;
    const int32_t byteCount = static_cast<int32_t>(size);
    int32_t width = 0, height = 0;
    uint8_t *rgb = nullptr;
    const OSErr decoded = QTLayerPackedDIBToRGB(data, byteCount, &width, &height, &rgb);
    PicHandle picture = PackedDIBToPicture(data, byteCount);
    if ((decoded == noErr) != (picture != nullptr))
        std::abort();
    if (picture != nullptr) {
        int32_t dibSize = 0;
        void *back = PictureToPackedDIB(picture, &dibSize);
        int32_t backWidth = 0, backHeight = 0;
        uint8_t *backRgb = nullptr;
        // The order matters: memcmp runs only once both buffers exist and have equal dimensions.
        if (back == nullptr || QTLayerPackedDIBToRGB(back, dibSize, &backWidth, &backHeight, &backRgb) != noErr ||
            backWidth != width || backHeight != height ||
            std::memcmp(backRgb, rgb, static_cast<size_t>(width) * height * 3) != 0)
            std::abort();
        std::free(backRgb);
        DisposePackedDIB(back);
        KillPicture(picture);
    }
    std::free(rgb);
    return 0;
}
