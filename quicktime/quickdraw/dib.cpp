// Packed Windows DIBs (BITMAPINFOHEADER, colour table or masks, bits; all little-endian) to and from
// pictures and RGB pixels.
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "core/guard.h"
#include "core/threads.h"
#include "memory/memory_internal.h"
#include "quickdraw/gworld_internal.h"
#include "quickdraw/picture_internal.h"

namespace qtquickdraw {
namespace {

constexpr uint32_t kInfoHeaderSize = kRgbDibHeaderSize;
constexpr uint32_t kLargestHeaderSize = 124;  // BITMAPV5HEADER
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr int32_t kPelsPerMeter72 = 2835;

using qtcore::LoadLe16;
using qtcore::LoadLe32;
using qtcore::StoreLe32;

// A channel mask as shift and width, so that any field width widens to 8 bits.
struct Channel {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t width = 0;
};

Channel ChannelOf(uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (mask == 0)
        return c;
    while ((mask >> c.shift & 1) == 0)
        ++c.shift;
    while (c.shift + c.width < 32 && (mask >> (c.shift + c.width) & 1) != 0)
        ++c.width;
    return c;
}

// Widened by repeating the field's bits (5 bits: (v << 3) | (v >> 2), 6 bits: (v << 2) | (v >> 4)),
// as image decoders widen them, so that a DIB reads the same here as in its file; wider fields keep
// their top 8 bits.
uint8_t Scale(const Channel &c, uint32_t pixel) {
    if (c.width == 0)
        return 0;
    const uint32_t value = (pixel & c.mask) >> c.shift;
    uint64_t repeated = 0;
    uint32_t filled = 0;
    while (filled < 8) {
        repeated = repeated << c.width | value;
        filled += c.width;
    }
    return static_cast<uint8_t>(repeated >> (filled - 8));
}

struct Dib {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitCount = 0;
    Channel channels[3];  // red, green, blue; 16 and 32 bits
    std::vector<Rgb8> palette;
    const uint8_t *topRow = nullptr;
    ptrdiff_t stride = 0;
    int32_t size = 0;  // of the whole block
};

// Checks every header field against the block size (or, for -1, against sane limits only).
bool ParseDib(const void *block, int32_t byteCount, Dib &dib) {
    if (block == nullptr || byteCount < -1 || (byteCount >= 0 && static_cast<uint32_t>(byteCount) < kInfoHeaderSize))
        return false;
    const uint8_t *p = static_cast<const uint8_t *>(block);
    const uint32_t headerSize = LoadLe32(p);
    if (headerSize < kInfoHeaderSize || headerSize > kLargestHeaderSize)
        return false;
    const int64_t width = static_cast<int32_t>(LoadLe32(p + 4));
    const int64_t rawHeight = static_cast<int32_t>(LoadLe32(p + 8));
    const int64_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    const int32_t bitCount = LoadLe16(p + 14);
    const uint32_t compression = LoadLe32(p + 16);
    const uint32_t colorsUsed = LoadLe32(p + 32);
    if (!SizeIsAcceptable(width, height))
        return false;
    const bool direct = bitCount == 16 || bitCount == 24 || bitCount == 32;
    if (!direct && bitCount != 1 && bitCount != 4 && bitCount != 8)
        return false;
    if (compression != kBiRgb && !(compression == kBiBitfields && (bitCount == 16 || bitCount == 32)))
        return false;
    if (colorsUsed > 256 || (!direct && colorsUsed > (1u << bitCount)))
        return false;
    uint64_t offset = headerSize;
    uint64_t masksAt = 0;
    if (compression == kBiBitfields) {
        // Version 4/5 headers hold the masks; a plain info header is followed by them.
        masksAt = headerSize >= 52 ? kInfoHeaderSize : headerSize;
        if (headerSize < 52)
            offset += 12;
    }
    const uint64_t tableEntries = direct ? colorsUsed : colorsUsed != 0 ? colorsUsed : 1u << bitCount;
    const uint64_t tableAt = offset;
    offset += tableEntries * 4;
    const uint64_t stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    const uint64_t needed = offset + stride * static_cast<uint64_t>(height);
    if (byteCount >= 0 && needed > static_cast<uint64_t>(byteCount))
        return false;

    dib.width = static_cast<int32_t>(width);
    dib.height = static_cast<int32_t>(height);
    dib.bitCount = bitCount;
    dib.size = static_cast<int32_t>(needed);
    if (compression == kBiBitfields) {
        for (int i = 0; i < 3; ++i)
            dib.channels[i] = ChannelOf(LoadLe32(p + masksAt + 4 * i));
    } else if (bitCount == 16) {
        dib.channels[0] = ChannelOf(0x7C00);
        dib.channels[1] = ChannelOf(0x03E0);
        dib.channels[2] = ChannelOf(0x001F);
    } else {
        dib.channels[0] = ChannelOf(0xFF0000);
        dib.channels[1] = ChannelOf(0x00FF00);
        dib.channels[2] = ChannelOf(0x0000FF);
    }
    if (!direct)
        for (uint64_t i = 0; i < tableEntries; ++i) {
            const uint8_t *entry = p + tableAt + 4 * i;
            dib.palette.push_back({entry[2], entry[1], entry[0]});
        }
    const uint8_t *bits = p + offset;
    // A positive height stores the bottom row first.
    dib.stride = rawHeight < 0 ? static_cast<ptrdiff_t>(stride) : -static_cast<ptrdiff_t>(stride);
    dib.topRow = rawHeight < 0 ? bits : bits + stride * static_cast<uint64_t>(height - 1);
    return true;
}

IndexedView IndexedViewOf(const Dib &dib) {
    IndexedView view;
    view.width = dib.width;
    view.height = dib.height;
    view.bitsPerPixel = dib.bitCount;
    view.topRow = dib.topRow;
    view.stride = dib.stride;
    view.palette = dib.palette;
    return view;
}

// Row `y` (from the top) of a 16, 24 or 32-bit DIB as RGB.
void DirectDibRowToRgb(const Dib &dib, int32_t y, uint8_t *out) {
    const uint8_t *row = dib.topRow + dib.stride * y;
    if (dib.bitCount == 24) {
        SwapRedBlue(row, dib.width, out);
        return;
    }
    const int32_t bytes = dib.bitCount / 8;
    for (int32_t x = 0; x < dib.width; ++x, out += 3, row += bytes) {
        const uint32_t pixel = bytes == 2 ? LoadLe16(row) : LoadLe32(row);
        out[0] = Scale(dib.channels[0], pixel);
        out[1] = Scale(dib.channels[1], pixel);
        out[2] = Scale(dib.channels[2], pixel);
    }
}

// Pixels x to x + count of row `y` of a 16, 24 or 32-bit DIB as planes of reds, greens, blues.
void DirectDibRowToPlanes(const Dib &dib, int32_t y, int32_t x, int32_t count, uint8_t *planes) {
    const int32_t bytes = dib.bitCount / 8;
    const uint8_t *row = dib.topRow + dib.stride * y + static_cast<ptrdiff_t>(x) * bytes;
    if (bytes == 3) {
        BgrToPlanes(row, count, planes, planes + count, planes + 2 * count);
        return;
    }
    for (int32_t i = 0; i < count; ++i, row += bytes) {
        const uint32_t pixel = bytes == 2 ? LoadLe16(row) : LoadLe32(row);
        planes[i] = Scale(dib.channels[0], pixel);
        planes[count + i] = Scale(dib.channels[1], pixel);
        planes[2 * count + i] = Scale(dib.channels[2], pixel);
    }
}

bool DibToRgb(const Dib &dib, RgbImage &image) {
    if (dib.bitCount <= 8)
        return IndexedToRgb(IndexedViewOf(dib), image);
    if (!ResizeRgbImage(image, dib.width, dib.height))
        return false;
    for (int32_t y = 0; y < dib.height; ++y)
        DirectDibRowToRgb(dib, y, image.pixels.data() + static_cast<size_t>(y) * dib.width * 3);
    return true;
}

// Blocks given back through DisposePackedDIB, kept for the next DIBs: a picture turned into a DIB a
// frame then costs neither an allocation nor the first touch of its pages.
constexpr size_t kSpareBlocks = 2;
std::mutex gSpareBlocksLock;
std::vector<std::pair<void *, size_t>> &SpareBlocks() {
    static auto *const spares = new std::vector<std::pair<void *, size_t>>;  // never destroyed, as handles
    return *spares;
}

void *NewBlock(size_t size) {
    {
        std::lock_guard<std::mutex> lock(gSpareBlocksLock);
        auto &spares = SpareBlocks();
        for (auto it = spares.begin(); it != spares.end(); ++it)
            // No more than twice the room needed, so that a small DIB does not hold a large block.
            if (it->second >= size && it->second / 2 <= size) {
                void *block = it->first;
                spares.erase(it);
                return block;
            }
    }
    return std::malloc(size);
}

void KeepBlock(void *block) {
    if (block == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(gSpareBlocksLock);
        auto &spares = SpareBlocks();
        if (spares.size() < kSpareBlocks) {
            spares.emplace_back(block, malloc_usable_size(block));
            return;
        }
    }
    std::free(block);
}

void WriteInfoHeader(uint8_t *block, int32_t width, int32_t height, size_t imageBytes) {
    std::memset(block, 0, kInfoHeaderSize);
    StoreLe32(block, kInfoHeaderSize);
    StoreLe32(block + 4, static_cast<uint32_t>(width));
    StoreLe32(block + 8, static_cast<uint32_t>(height));
    block[12] = 1;  // planes
    block[14] = 24;
    StoreLe32(block + 20, static_cast<uint32_t>(imageBytes));
    StoreLe32(block + 24, kPelsPerMeter72);
    StoreLe32(block + 28, kPelsPerMeter72);
}

// The size of a 24-bit bottom-up BI_RGB packed DIB of that many pixels.
size_t RgbDibSize(int32_t width, int32_t height) {
    return kInfoHeaderSize + RgbDibStride(width) * static_cast<size_t>(height);
}

// Writes that DIB of the top-down RGB rows into `block`, which holds RgbDibSize bytes: every byte, so
// the block need not be cleared first.
void WriteRgbDib(const uint8_t *rgbTopDown, int32_t width, int32_t height, uint8_t *block) {
    const size_t row = static_cast<size_t>(width) * 3, stride = RgbDibStride(width);
    WriteInfoHeader(block, width, height, stride * height);
    qtcore::ParallelRows(height, int64_t(width) * height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            uint8_t *out = block + kInfoHeaderSize + stride * static_cast<size_t>(height - 1 - y);
            SwapRedBlue(rgbTopDown + static_cast<size_t>(y) * row, width, out);
            std::memset(out + row, 0, stride - row);
        }
    });
}

// That DIB in a block of its own, released with DisposePackedDIB.
void *DibFromRgbRows(const uint8_t *rgbTopDown, int32_t width, int32_t height, int32_t *byteCount) {
    const size_t total = RgbDibSize(width, height);
    uint8_t *block = static_cast<uint8_t *>(NewBlock(total));
    if (block == nullptr)
        return nullptr;
    WriteRgbDib(rgbTopDown, width, height, block);
    if (byteCount != nullptr)
        *byteCount = static_cast<int32_t>(total);
    return block;
}

void *DibFromRgb(const RgbImage &image, int32_t *byteCount) {
    return DibFromRgbRows(image.pixels.data(), image.width, image.height, byteCount);
}

// A picture of the DIB; with `deferred`, a direct-colour one keeps its pixels unpacked until its PICT
// data is asked for.
PicHandle PictureOfDib(const void *dib, int32_t byteCount, bool deferred) {
    return qtcore::Guarded<PicHandle>(nullptr, [&]() -> PicHandle {
        Dib parsed;
        if (!ParseDib(dib, byteCount, parsed)) {
            SetQDError(paramErr);
            return nullptr;
        }
        const Rect frame{0, 0, static_cast<int16_t>(parsed.height), static_cast<int16_t>(parsed.width)};
        PicHandle picture = nullptr;
        std::vector<uint8_t> bytes;
        if (parsed.bitCount <= 8) {
            if (WriteIndexedPicture(IndexedViewOf(parsed), frame, bytes))
                picture = NewPictureHandle(bytes);
        } else if (deferred) {
            RgbImage image;
            if (SpareRgbImage(image, parsed.width, parsed.height)) {
                qtcore::ParallelRows(
                    parsed.height, int64_t(parsed.width) * parsed.height, [&](int32_t first, int32_t end) {
                        for (int32_t y = first; y < end; ++y)
                            DirectDibRowToRgb(parsed, y,
                                              image.pixels.data() + static_cast<size_t>(y) * parsed.width * 3);
                    });
                picture = NewDirectPicture(std::move(image), frame);
            }
        } else {
            const PlanarRows rows{parsed.width, parsed.height,
                                  [&](int32_t y, int32_t x, int32_t count, uint8_t *planes) {
                                      DirectDibRowToPlanes(parsed, y, x, count, planes);
                                  }};
            if (WriteDirectPicture(rows, frame, bytes))
                picture = NewPictureHandle(bytes);
        }
        SetQDError(picture ? noErr : memFullErr);
        return picture;
    });
}

// A bottom-up copy of a DIB picture's top-down rows, as PictureToPackedDIB gives every picture.
void *BottomUpCopy(const uint8_t *dib, int32_t *byteCount) {
    const int32_t width = static_cast<int32_t>(LoadLe32(dib + 4));
    const int32_t height = -static_cast<int32_t>(LoadLe32(dib + 8));
    const size_t stride = RgbDibStride(width), imageBytes = stride * height;
    auto *block = static_cast<uint8_t *>(NewBlock(kInfoHeaderSize + imageBytes));
    if (block == nullptr)
        return nullptr;
    WriteInfoHeader(block, width, height, imageBytes);
    qtcore::ParallelRows(height, static_cast<int64_t>(width) * height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y)
            std::memcpy(block + kInfoHeaderSize + stride * static_cast<size_t>(height - 1 - y),
                        dib + kInfoHeaderSize + stride * static_cast<size_t>(y), stride);
    });
    if (byteCount != nullptr)
        *byteCount = static_cast<int32_t>(kInfoHeaderSize + imageBytes);
    return block;
}

}  // namespace

bool DibRowsSurface(const void *dib, int32_t byteCount, Surface &surface) {
    Dib parsed;
    if (!ParseDib(dib, byteCount, parsed) || parsed.bitCount != 24)
        return false;
    surface.base = const_cast<uint8_t *>(parsed.topRow);
    surface.rowBytes = static_cast<int32_t>(parsed.stride);
    surface.bounds = Rect{0, 0, static_cast<int16_t>(parsed.height), static_cast<int16_t>(parsed.width)};
    surface.layout = PixelLayout::Bgr24;
    surface.palette.clear();
    return true;
}

uint8_t *NewRowsDib(int32_t width, int32_t height, size_t slack, uint8_t **rows, size_t *stride) {
    if (!SizeIsAcceptable(width, height))
        return nullptr;
    *stride = RgbDibStride(width);
    const size_t imageBytes = *stride * static_cast<size_t>(height);
    auto *block = static_cast<uint8_t *>(NewBlock(kInfoHeaderSize + imageBytes + slack));
    if (block == nullptr)
        return nullptr;
    WriteInfoHeader(block, width, -height, imageBytes);  // a negative height: rows from the top
    *rows = block + kInfoHeaderSize;
    // A reused block holds an earlier image: the padding a caller never writes starts as zeros.
    const size_t used = static_cast<size_t>(width) * 3;
    if (used != *stride)
        for (int32_t y = 0; y < height; ++y)
            std::memset(*rows + *stride * static_cast<size_t>(y) + used, 0, *stride - used);
    return block;
}

}  // namespace qtquickdraw

using namespace qtquickdraw;

extern "C" {

PicHandle PackedDIBToPicture(const void *dib, int32_t byteCount) { return PictureOfDib(dib, byteCount, false); }

PicHandle QTLayerPackedDIBToDrawingPicture(const void *dib, int32_t byteCount) {
    return PictureOfDib(dib, byteCount, true);
}

void *PictureToPackedDIB(PicHandle picture, int32_t *byteCount) {
    return qtcore::Guarded<void *>(nullptr, [&]() -> void * {
        // A picture that keeps its pixels unpacked gives them without a copy or its PICT data.
        if (const uint8_t *dib = UnpackedDib(picture, nullptr)) {
            void *block = BottomUpCopy(dib, byteCount);
            SetQDError(block ? noErr : memFullErr);
            return block;
        }
        Rect frame;
        RgbImage image;
        const RgbImage *pixels = UnpackedPixels(picture, &frame);
        void *block = pixels != nullptr || RenderPicture(picture, image)
                          ? DibFromRgb(pixels != nullptr ? *pixels : image, byteCount)
                          : nullptr;
        SetQDError(block ? noErr : paramErr);
        return block;
    });
}

void DisposePackedDIB(void *dib) { KeepBlock(dib); }

int32_t QTLayerPackedDIBSize(const void *dib, int32_t byteCount) {
    return qtcore::Guarded<int32_t>(0, [&]() -> int32_t {
        Dib parsed;
        return ParseDib(dib, byteCount, parsed) ? parsed.size : 0;
    });
}

const void *QTLayerPicturePackedDIB(PicHandle picture, int32_t *byteCount) {
    return qtcore::Guarded<const void *>(nullptr, [&]() -> const void * {
        return qtmemory::IsLiveHandle(reinterpret_cast<Handle>(picture)) ? UnpackedDib(picture, byteCount) : nullptr;
    });
}

void *QTLayerCopyPackedDIB(const void *dib, int32_t byteCount, int32_t *copiedBytes) {
    return qtcore::Guarded<void *>(nullptr, [&]() -> void * {
        Dib parsed;
        if (!ParseDib(dib, byteCount, parsed))
            return nullptr;
        const size_t size = static_cast<size_t>(parsed.size);
        auto *block = static_cast<uint8_t *>(NewBlock(size));
        if (block == nullptr)
            return nullptr;
        const auto *from = static_cast<const uint8_t *>(dib);
        constexpr size_t kPiece = 256 * 1024;
        qtcore::ParallelFor(static_cast<int>((size + kPiece - 1) / kPiece),
                            qtcore::ThreadsFor(static_cast<int64_t>(parsed.width) * parsed.height), [&](int piece) {
                                const size_t at = static_cast<size_t>(piece) * kPiece;
                                std::memcpy(block + at, from + at, std::min(kPiece, size - at));
                            });
        if (copiedBytes != nullptr)
            *copiedBytes = parsed.size;
        return block;
    });
}

void *QTLayerPackedDIBFromRGB(int32_t width, int32_t height, const uint8_t *rgbTopDown, int32_t *byteCount) {
    return qtcore::Guarded<void *>(nullptr, [&]() -> void * {
        if (rgbTopDown == nullptr || !SizeIsAcceptable(width, height))
            return nullptr;
        return DibFromRgbRows(rgbTopDown, width, height, byteCount);
    });
}

OSErr QTLayerPackedDIBToRGB(const void *dib, int32_t byteCount, int32_t *width, int32_t *height, uint8_t **rgb) {
    return qtcore::Guarded<OSErr>(memFullErr, [&]() -> OSErr {
        Dib parsed;
        RgbImage image;
        if (!ParseDib(dib, byteCount, parsed) || !DibToRgb(parsed, image))
            return paramErr;
        return ExportRgb(image, width, height, rgb);
    });
}

}  // extern "C"
