/*
 * Packs an image description into a handle as fixed fields plus trailing bytes, and converts
 * palettes to and from the colour table bytes that can be part of that tail.
 */
#include "icm/image_description.h"

#include <cstring>

#include "core/bytes.h"
#include "qt/memory.h"
#include "quickdraw/colortables.h"

namespace qticm {

ImageDescription DefaultImageDescription() {
    ImageDescription d{};
    // Resolutions are 16.16 fixed point, so 72 dpi is 0x00480000.
    d.hRes = d.vRes = 72 << 16;
    d.frameCount = 1;
    d.clutID = -1;
    return d;
}

std::vector<uint8_t> ColourTableBytes(const std::vector<qtquickdraw::Rgb8> &palette) {
    std::vector<uint8_t> bytes;
    qtquickdraw::PutColourTable(bytes, palette, true);
    return bytes;
}

bool ReadColourTable(const uint8_t *data, size_t size, size_t at, std::vector<qtquickdraw::Rgb8> &palette,
                     size_t *end) {
    // Tested first because the unsigned `size - at` below would wrap; `at == size` passes and
    // gives an empty reader.
    if (size < at)
        return false;
    qtcore::ByteReader r(data + at, size - at);
    if (!qtquickdraw::ReadColourTable(r, 0, palette))
        return false;
    *end = at + r.Position();
    return true;
}

OSErr BuildImageDescription(Handle handle, ImageDescription fields, const std::vector<uint8_t> &extra) {
    const Size total = Size(sizeof fields + extra.size());
    SetHandleSize(handle, total);
    if (MemError() != noErr || GetHandleSize(handle) != total)
        return MemError() != noErr ? MemError() : OSErr(memFullErr);
    fields.idSize = total;
    // The handle is dereferenced only after the resize, which may move its block.
    std::memcpy(*handle, &fields, sizeof fields);
    if (!extra.empty())
        std::memcpy(*handle + sizeof fields, extra.data(), extra.size());
    return noErr;
}

}  // namespace qticm
