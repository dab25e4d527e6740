#include "icm/image_description.h"

#include <cstring>

#include "core/bytes.h"
#include "qt/memory.h"

namespace qticm {

using qtcore::LoadU16;
using qtcore::StoreU16;
using qtcore::StoreU32;

ImageDescription DefaultImageDescription() {
    ImageDescription d{};
    d.hRes = d.vRes = 72 << 16;
    d.frameCount = 1;
    d.clutID = -1;
    return d;
}

std::vector<uint8_t> ColourTableBytes(const std::vector<qtquickdraw::Rgb8> &palette) {
    std::vector<uint8_t> bytes(8 + palette.size() * 8);
    StoreU32(bytes.data(), 0);
    StoreU16(bytes.data() + 4, 0x8000);  // entries in index order
    StoreU16(bytes.data() + 6, uint32_t(palette.size() - 1));
    for (size_t i = 0; i < palette.size(); ++i) {
        uint8_t *entry = bytes.data() + 8 + i * 8;
        StoreU16(entry, uint32_t(i));
        StoreU16(entry + 2, palette[i].r * 257u);
        StoreU16(entry + 4, palette[i].g * 257u);
        StoreU16(entry + 6, palette[i].b * 257u);
    }
    return bytes;
}

// Entries of a device table sit in order, others say their own index.
bool ReadColourTable(const uint8_t *data, size_t size, size_t at, std::vector<qtquickdraw::Rgb8> &palette,
                     size_t *end) {
    if (size < at + 8)
        return false;
    const bool device = (LoadU16(data + at + 4) & 0x8000) != 0;
    const size_t entries = size_t(LoadU16(data + at + 6)) + 1;
    if (entries > 256 || size - at - 8 < entries * 8)
        return false;
    palette.assign(entries, qtquickdraw::Rgb8{0, 0, 0});
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t *entry = data + at + 8 + i * 8;
        const size_t index = device ? i : LoadU16(entry);
        if (index < entries)
            palette[index] = qtquickdraw::Rgb8{entry[2], entry[4], entry[6]};
    }
    *end = at + 8 + entries * 8;
    return true;
}

OSErr BuildImageDescription(Handle handle, ImageDescription fields, const std::vector<uint8_t> &extra) {
    const Size total = Size(sizeof fields + extra.size());
    SetHandleSize(handle, total);
    if (MemError() != noErr || GetHandleSize(handle) != total)
        return MemError() != noErr ? MemError() : OSErr(memFullErr);
    fields.idSize = total;
    std::memcpy(*handle, &fields, sizeof fields);
    if (!extra.empty())
        std::memcpy(*handle + sizeof fields, extra.data(), extra.size());
    return noErr;
}

}  // namespace qticm
