#include "dib.h"

#include <cstdint>
#include <cstring>

namespace qzhost {

namespace {

constexpr uint32_t kRGB = 0;
constexpr uint32_t kBitFields = 3;

uint32_t Read32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Read16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Write32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Write16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

struct Layout {
    int32_t width;
    int32_t height;  // positive
    bool topDown;
    int32_t bits;
    uint32_t compression;
    size_t paletteOffset;
    uint32_t paletteCount;
    uint32_t masks[3];
    size_t bitsOffset;
    size_t stride;
    size_t total;
};

bool ReadLayout(const uint8_t *dib, size_t available, Layout &layout) {
    if (!dib || available < 40)
        return false;
    uint32_t headerSize = Read32(dib);
    if (headerSize < 40 || headerSize > 1024 || headerSize > available)
        return false;
    int32_t width = static_cast<int32_t>(Read32(dib + 4));
    int32_t height = static_cast<int32_t>(Read32(dib + 8));
    layout.bits = Read16(dib + 14);
    layout.compression = Read32(dib + 16);
    uint32_t colorsUsed = Read32(dib + 32);
    if (!PictureSizeIsAcceptable(width, height < 0 ? -int64_t(height) : height))
        return false;
    layout.width = width;
    layout.topDown = height < 0;
    layout.height = height < 0 ? -height : height;
    switch (layout.bits) {
    case 1:
    case 4:
    case 8:
    case 24:
        if (layout.compression != kRGB)
            return false;
        break;
    case 16:
    case 32:
        if (layout.compression != kRGB && layout.compression != kBitFields)
            return false;
        break;
    default: return false;
    }
    if (colorsUsed > 256)
        return false;
    size_t offset = headerSize;
    if (layout.compression == kBitFields) {
        // The masks follow a 40-byte header; larger headers hold them at the same place.
        if (available < 52)
            return false;
        for (int i = 0; i < 3; ++i)
            layout.masks[i] = Read32(dib + 40 + 4 * i);
        if (headerSize == 40)
            offset += 12;
    } else if (layout.bits == 16) {
        layout.masks[0] = 0x7C00, layout.masks[1] = 0x03E0, layout.masks[2] = 0x001F;
    } else {
        layout.masks[0] = 0xFF0000, layout.masks[1] = 0x00FF00, layout.masks[2] = 0x0000FF;
    }
    layout.paletteOffset = offset;
    layout.paletteCount = layout.bits <= 8 ? (colorsUsed ? colorsUsed : 1u << layout.bits) : colorsUsed;
    layout.bitsOffset = offset + 4 * size_t(layout.paletteCount);
    layout.stride = ((size_t(width) * layout.bits + 31) / 32) * 4;
    layout.total = layout.bitsOffset + layout.stride * size_t(layout.height);
    return layout.total <= available;
}

// A masked channel widened to 8 bits by repeating its bit pattern (5 bits: abcde -> abcdeabc).
uint8_t Channel(uint32_t value, uint32_t mask) {
    if (!mask)
        return 0;
    int shift = 0, width = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    while (shift + width < 32 && ((mask >> (shift + width)) & 1))
        ++width;
    uint32_t bits = (value & mask) >> shift;
    uint64_t repeated = 0;
    int filled = 0;
    while (filled < 8) {
        repeated = (repeated << width) | bits;
        filled += width;
    }
    return static_cast<uint8_t>(repeated >> (filled - 8));
}

}  // namespace

size_t PackedDIBSize(const uint8_t *dib, size_t available) {
    Layout layout;
    return ReadLayout(dib, available, layout) ? layout.total : 0;
}

std::vector<uint8_t> PackedDIBFromRGB(const RGBImage &image) {
    const size_t stride = ((size_t(image.width) * 24 + 31) / 32) * 4;
    std::vector<uint8_t> dib(40 + stride * size_t(image.height), 0);
    Write32(&dib[0], 40);
    Write32(&dib[4], static_cast<uint32_t>(image.width));
    Write32(&dib[8], static_cast<uint32_t>(image.height));
    Write16(&dib[12], 1);
    Write16(&dib[14], 24);
    Write32(&dib[20], static_cast<uint32_t>(stride * size_t(image.height)));
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t *source = &image.pixels[size_t(y) * size_t(image.width) * 3];
        uint8_t *row = &dib[40 + stride * size_t(image.height - 1 - y)];  // bottom-up
        for (int32_t x = 0; x < image.width; ++x) {
            row[3 * x] = source[3 * x + 2];
            row[3 * x + 1] = source[3 * x + 1];
            row[3 * x + 2] = source[3 * x];
        }
    }
    return dib;
}

bool RGBFromPackedDIB(const uint8_t *dib, size_t available, RGBImage &image) {
    Layout layout;
    if (!ReadLayout(dib, available, layout))
        return false;
    image.width = layout.width;
    image.height = layout.height;
    image.pixels.assign(size_t(layout.width) * size_t(layout.height) * 3, 0);
    const uint8_t *palette = dib + layout.paletteOffset;
    for (int32_t y = 0; y < layout.height; ++y) {
        const uint8_t *row =
            dib + layout.bitsOffset + layout.stride * size_t(layout.topDown ? y : layout.height - 1 - y);
        uint8_t *out = &image.pixels[size_t(y) * size_t(layout.width) * 3];
        for (int32_t x = 0; x < layout.width; ++x, out += 3) {
            if (layout.bits <= 8) {
                size_t bit = size_t(x) * layout.bits;
                uint32_t index = (row[bit / 8] >> (8 - layout.bits - bit % 8)) & ((1u << layout.bits) - 1);
                if (index < layout.paletteCount) {
                    out[0] = palette[4 * index + 2];
                    out[1] = palette[4 * index + 1];
                    out[2] = palette[4 * index];
                }
            } else if (layout.bits == 24) {
                out[0] = row[3 * x + 2];
                out[1] = row[3 * x + 1];
                out[2] = row[3 * x];
            } else {
                uint32_t value = layout.bits == 16 ? Read16(row + 2 * x) : Read32(row + 4 * x);
                for (int c = 0; c < 3; ++c)
                    out[c] = Channel(value, layout.masks[c]);
            }
        }
    }
    return true;
}

}  // namespace qzhost
