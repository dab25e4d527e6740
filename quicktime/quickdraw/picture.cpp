// PICT reading and writing. Pictures are big-endian opcode streams; version 2 opcodes are 16-bit and
// start on even offsets, version 1 opcodes are single bytes.
#include "quickdraw/picture_internal.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/bytes.h"
#include "core/threads.h"
#include "memory/memory_internal.h"
#include "quickdraw/colortables.h"
#include "quickdraw/packbits.h"

namespace qtquickdraw {
namespace {

using qtcore::ByteReader;
using qtcore::Bytes;
using qtcore::PadToEven;
using qtcore::PutBytes;
using qtcore::PutU16;
using qtcore::PutU32;
using qtcore::PutU8;

// Parses PICT streams into images and writes pixels out as version 2 pictures. ReadPicture walks
// the opcodes, skipping those without pixels; ReadPixelImage and DecodeRows turn the bits opcodes
// into RGB, which a PictureTarget takes row by row or as a whole image. New pictures may be
// deferred: they keep their RGB image or DIB and build PICT bytes only when PictureBytes asks.
// Callers that want pixels should therefore try UnpackedPixels before PictureBytes. Pixel buffers
// of disposed deferred pictures go to a small pool shared under a lock.
constexpr uint16_t kOpEndPic = 0x00FF;
constexpr uint16_t kOpBitsRect = 0x0090;
constexpr uint16_t kOpPackBitsRect = 0x0098;
constexpr uint16_t kOpDirectBitsRect = 0x009A;
constexpr uint32_t kResolution72 = 72 << 16;
constexpr int32_t kMaxRowBytes = 0x3FFF;  // the two high bits of rowBytes are flags
// Widest 32-bit strip whose rowBytes still fits; wider images are written as several strips.
constexpr int32_t kMaxDirectStripWidth = kMaxRowBytes / 4;

// PICT stores rectangles as top, left, bottom, right. Running out of data is not reported here;
// callers have to test Failed().
Rect ReadRect(ByteReader &r) {
    Rect rect;
    rect.top = r.S16();
    rect.left = r.S16();
    rect.bottom = r.S16();
    rect.right = r.S16();
    return rect;
}

// A region or polygon: a size word that counts itself, then data.
bool SkipSized(ByteReader &r, uint16_t minimum) {
    const uint16_t size = r.U16();
    // The minimum must be at least 2, or the subtraction could wrap. A size of 10 means that 8
    // more bytes follow, enough for a bounding rectangle.
    return !r.Failed() && size >= minimum && r.Skip(size - 2u);
}

bool SkipWithLength16(ByteReader &r) { return r.Skip(r.U16()) && !r.Failed(); }

bool SkipWithLength32(ByteReader &r) {
    const uint32_t length = r.U32();
    return !r.Failed() && r.Skip(length);
}

// `before` covers the position bytes; a one-byte count and that many characters follow.
bool SkipText(ByteReader &r, size_t before) { return r.Skip(before) && r.Skip(r.U8()) && !r.Failed(); }

// Data lengths of the opcodes that draw nothing we render (lines, shapes, text, comments, state).
bool SkipOpcode(ByteReader &r, uint16_t op, bool version2) {
    if (op >= 0x8100)
        return SkipWithLength32(r);
    if (op >= 0x8000)
        return true;
    if (op >= 0x0100)
        return r.Skip(2u * (op >> 8));
    // Negative entries have no fixed length: 0x01 and 0x11 are handled before the lookup, and the
    // others are refused.
    static const int8_t kFixed[0x24] = {
        0, -1, 8,  2,  1,  2, 4, 4, 2, 8, 8, 4, 4, 2, 4, 4,  // 0x00-0x0F (0x01 is a region)
        8, -1, -2, -2, -2, 2, 2, 0, 0, 0, 6, 6, 0, 6, 0, 6,  // 0x10-0x1F (0x12-0x14 patterns: refused)
        8, 4,  6,  2,                                        // 0x20-0x23 lines
    };
    if (op < 0x24) {
        if (op == 0x01)
            return SkipSized(r, 10);
        // The version opcode reaches this point because ReadPicture looks at it without consuming
        // it.
        if (op == 0x11)
            return r.Skip(version2 ? 2 : 1);
        return kFixed[op] >= 0 && r.Skip(static_cast<size_t>(kFixed[op]));
    }
    if (op <= 0x27 || (op >= 0x2C && op <= 0x2F) || (op >= 0x92 && op <= 0x97) || (op >= 0x9C && op <= 0x9F) ||
        (op >= 0xA2 && op <= 0xAF))
        return SkipWithLength16(r);
    if (op == 0x28)
        return SkipText(r, 4);
    if (op == 0x29 || op == 0x2A)
        return SkipText(r, 1);
    if (op == 0x2B)
        return SkipText(r, 2);
    if (op >= 0x30 && op <= 0x6F) {
        const bool withShape = (op & 0x08) == 0;  // the "same shape" variants carry no rectangle
        // Opcodes from 0x60 carry two 16-bit angles as well: 8 + 4 bytes with a rectangle, 4
        // without.
        if (op >= 0x60)
            return r.Skip(withShape ? 12 : 4);
        return r.Skip(withShape ? 8 : 0);
    }
    if (op >= 0x70 && op <= 0x8F) {
        if (op & 0x08)
            return true;
        // Below 0x80 the data may be just the size word; from 0x80 on it must also have room for a
        // bounding rectangle.
        return SkipSized(r, op < 0x80 ? 2 : 10);
    }
    if (op == 0xA0)
        return r.Skip(2);
    if (op == 0xA1)
        return r.Skip(2) && SkipWithLength16(r);
    if (op >= 0xB0 && op <= 0xCF)
        return true;
    if (op >= 0xD0 && op <= 0xFE)
        return SkipWithLength32(r);
    return false;
}

// The defaults describe a plain 1-bit bitmap, whose record has no pixmap fields; ReadPixelImage
// overwrites them when a pixmap is present.
struct PixMapInfo {
    int32_t rowBytes = 0;
    Rect bounds{};
    int32_t packType = 0;
    int32_t pixelSize = 1;
    int32_t cmpCount = 1;
    std::vector<Rgb8> palette;
};

// How the rows of an image are stored: `needed` bytes (items of `itemSize`) per row, packed or not.
struct RowFormat {
    bool packed;
    size_t needed;
    size_t itemSize;
};

// Chooses the row layout from depth, pack type and opcode, and returns false for combinations that
// DirectRowToRgb could not read.
bool RowFormatOf(const PixMapInfo &pm, int32_t width, bool packedOpcode, RowFormat &format) {
    // Rows shorter than 8 bytes are stored unpacked even under a packing opcode, and then have no
    // byte count in front.
    const bool small = pm.rowBytes < 8;
    if (pm.pixelSize <= 8) {
        format = {packedOpcode && !small, static_cast<size_t>(pm.rowBytes), 1};
        return true;
    }
    if (pm.pixelSize == 16) {
        if (pm.packType != 0 && pm.packType != 1 && pm.packType != 3)
            return false;
        const bool packed = packedOpcode && !small && pm.packType != 1;
        // Packed 16-bit rows are coded in words and hold just the pixels; unpacked ones take the
        // full rowBytes, padding included.
        format = {packed, packed ? static_cast<size_t>(width) * 2 : static_cast<size_t>(pm.rowBytes), 2};
        return true;
    }
    // The component count sets the number of planes in a planar row, so it must be 3 or 4 there.
    // Pack types 1 and 2 do not use it.
    if (pm.cmpCount != 3 && pm.cmpCount != 4 && pm.packType != 1 && pm.packType != 2)
        return false;
    switch (pm.packType) {
    case 1: format = {false, static_cast<size_t>(pm.rowBytes), 1}; return true;
    case 2: format = {false, static_cast<size_t>(width) * 3, 1}; return true;
    case 0:
    // One plane follows another within a row, so 100 pixels with 3 components need 300 bytes,
    // though rowBytes may say 400.
    case 4: format = {packedOpcode && !small, static_cast<size_t>(width) * pm.cmpCount, 1}; return true;
    default: return false;
    }
}

void DirectRowToRgb(const PixMapInfo &pm, const uint8_t *row, int32_t width, uint8_t *rgb) {
    if (pm.pixelSize == 16) {
        for (int32_t x = 0; x < width; ++x, rgb += 3) {
            const uint32_t v = qtcore::LoadU16(row + 2 * x);
            const uint32_t r = v >> 10 & 31, g = v >> 5 & 31, b = v & 31;
            // Repeating the top bits at the bottom stretches 5 bits over the full 8-bit range: 31
            // becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
            rgb[0] = static_cast<uint8_t>(r << 3 | r >> 2);
            rgb[1] = static_cast<uint8_t>(g << 3 | g >> 2);
            rgb[2] = static_cast<uint8_t>(b << 3 | b >> 2);
        }
        return;
    }
    if (pm.packType == 1 || pm.packType == 2) {
        const int32_t step = pm.packType == 1 ? 4 : 3;
        // Pack type 1 has an unused byte before each red; pack type 2 leaves it out.
        const uint8_t *p = row + (pm.packType == 1 ? 1 : 0);
        for (int32_t x = 0; x < width; ++x, rgb += 3, p += step) {
            rgb[0] = p[0];
            rgb[1] = p[1];
            rgb[2] = p[2];
        }
        return;
    }
    // Planar rows: alpha first when there are four components, then red, green, blue.
    const uint8_t *red = row + static_cast<size_t>(pm.cmpCount - 3) * width;
    // For 100 pixels and four components, red starts at byte 100, green at 200 and blue at 300;
    // with three components red starts at 0.
    PlanesToRgb(red, red + width, red + 2 * width, width, rgb);
}

// Whether each of `height` packed rows holds `items` items, without decoding them.
bool PackedRowsAreComplete(ByteReader r, size_t countBytes, size_t itemSize, size_t items, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        const size_t length = countBytes == 2 ? r.U16() : r.U8();
        const uint8_t *packed = r.Take(length);
        if (packed == nullptr || !UnpackBits(packed, length, itemSize, nullptr, items))
            return false;
    }
    return true;
}

// The rows of an image, decoded and handed to `target` with its source area and placement.
bool DecodeRows(ByteReader &r, const PixMapInfo &pm, bool packedOpcode, const Rect &sourceArea, const Rect &placement,
                PictureTarget &target) {
    const int32_t width = RectWidth(pm.bounds), height = RectHeight(pm.bounds);
    if (!SizeIsAcceptable(width, height))
        return false;
    RowFormat format;
    if (!RowFormatOf(pm, width, packedOpcode, format))
        return false;
    // Byte counts take two bytes once rowBytes passes 250. WritePackedRow applies the same limit,
    // and the two must agree.
    const size_t countBytes = pm.rowBytes > 250 ? 2 : 1;
    // Refuse before allocating when the data cannot hold the rows even at the best packing.
    const size_t items = format.needed / format.itemSize;
    // One packet yields at most 128 items and costs a control byte plus one item. A row of 900
    // bytes needs 8 packets, so at least 2 + 8 * 2 = 18 bytes.
    const size_t leastPerRow = format.packed ? countBytes + (items + 127) / 128 * (1 + format.itemSize) : format.needed;
    // The zero test also protects the division. Comparing the quotient with the height avoids a
    // product that might overflow.
    if (leastPerRow == 0 || r.Remaining() / leastPerRow < static_cast<size_t>(height))
        return false;
    // Unpacked rows are all there after the test above; packed ones are checked before any goes out.
    const bool streamed = target.TakesRows(width, height, sourceArea, placement);
    // Checking every row first means that a damaged packed image fails before its first row
    // reaches the target.
    if (streamed && format.packed && !PackedRowsAreComplete(r, countBytes, format.itemSize, items, height))
        return false;
    RgbImage image;
    if (!streamed && !ResizeRgbImage(image, width, height))
        return false;
    // `row` holds an unpacked row and `line` its RGB form; each stays empty when its step is not
    // needed.
    std::vector<uint8_t> row(format.packed ? format.needed : 0), line(streamed ? static_cast<size_t>(width) * 3 : 0);
    const size_t outStride = static_cast<size_t>(width) * 3;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *stored = row.data();
        if (format.packed) {
            const size_t length = countBytes == 2 ? r.U16() : r.U8();
            const uint8_t *packed = r.Take(length);
            if (packed == nullptr || !UnpackBits(packed, length, format.itemSize, row.data(), items))
                return false;
        } else {
            // An unpacked row is used where it lies in the data, without a copy.
            stored = r.Take(format.needed);
            if (stored == nullptr)
                return false;
        }
        // A streamed row reuses one line buffer, so the target must finish with it before Row
        // returns. Otherwise rows go straight to their place in the whole image.
        uint8_t *out = streamed ? line.data() : image.pixels.data() + outStride * y;
        if (pm.pixelSize <= 8)
            IndexedRowToRgb(stored, width, pm.pixelSize, pm.palette, out);
        else
            DirectRowToRgb(pm, stored, width, out);
        if (streamed)
            target.Row(y, out);
    }
    if (!streamed)
        target.Image(PictureImage{image, sourceArea, placement});
    return true;
}

// One of the bits opcodes (0x90, 0x91, 0x98, 0x99, 0x9A, 0x9B), from after the opcode.
bool ReadPixelImage(ByteReader &r, uint16_t op, bool version2, PictureTarget &target) {
    const bool direct = op >= kOpDirectBitsRect;
    if (direct && (!version2 || !r.Skip(4)))  // baseAddr placeholder
        return false;
    const uint16_t rowBytesField = r.U16();
    PixMapInfo pm;
    // The high bit of this field marks a pixmap, so it has to be masked off: 0x8190 means 0x190 =
    // 400 bytes per row.
    pm.rowBytes = rowBytesField & kMaxRowBytes;
    pm.bounds = ReadRect(r);
    const bool isPixMap = direct || (rowBytesField & 0x8000) != 0;
    if (isPixMap) {
        r.Skip(2);  // pmVersion
        pm.packType = r.U16();
        r.Skip(12);  // packSize, hRes, vRes
        r.Skip(2);   // pixelType
        pm.pixelSize = r.U16();
        pm.cmpCount = r.U16();
        r.Skip(14);  // cmpSize, planeBytes, pmTable, pmReserved
    }
    const bool indexedSize = pm.pixelSize == 1 || pm.pixelSize == 2 || pm.pixelSize == 4 || pm.pixelSize == 8;
    // Direct opcodes take 16 or 32 bits per pixel and the others 1, 2, 4 or 8, so the shift that
    // sizes the colour table below stays small.
    if (r.Failed() || (direct ? pm.pixelSize != 16 && pm.pixelSize != 32 : !indexedSize))
        return false;
    if (!direct) {
        if (isPixMap) {
            if (!ReadColourTable(r, size_t{1} << pm.pixelSize, pm.palette))
                return false;
        } else {
            // In a plain bitmap a 0 bit is white and a 1 bit black.
            pm.palette = {{0xFF, 0xFF, 0xFF}, {0, 0, 0}};
        }
    }
    // The pixels must fit in a row: 10 pixels at 1 bit need (10 + 7) / 8 = 2 bytes. A smaller
    // rowBytes is refused below, because decoding would run past the stored row.
    const int64_t leastRowBytes = (static_cast<int64_t>(RectWidth(pm.bounds)) * pm.pixelSize + 7) / 8;
    const Rect source = ReadRect(r);
    const Rect placement = ReadRect(r);
    r.Skip(2);                               // transfer mode
    // Odd opcodes put a region between the transfer mode and the rows, which must be stepped over
    // to reach the first row.
    if ((op & 1) != 0 && !SkipSized(r, 10))  // mask region
        return false;
    if (r.Failed() || pm.rowBytes < leastRowBytes)
        return false;
    // The source rectangle is in the coordinates of the pixmap's bounds, while targets expect
    // offsets from its first pixel: with bounds.left 100, a source.left of 120 becomes 20.
    const Rect sourceArea{
        static_cast<int16_t>(source.top - pm.bounds.top), static_cast<int16_t>(source.left - pm.bounds.left),
        static_cast<int16_t>(source.bottom - pm.bounds.top), static_cast<int16_t>(source.right - pm.bounds.left)};
    // Opcodes 0x90 and 0x91 store their rows unpacked whatever the row length.
    return DecodeRows(r, pm, op != kOpBitsRect && op != kOpBitsRect + 1, sourceArea, placement, target);
}

// Every image whole, for the callers that want no rows.
class WholeImages final : public PictureTarget {
public:
    explicit WholeImages(const std::function<void(const PictureImage &)> &onImage) : onImage_(onImage) {}
    // Refusing rows makes DecodeRows collect the image and pass it to Image.
    bool TakesRows(int32_t, int32_t, const Rect &, const Rect &) override { return false; }
    void Row(int32_t, const uint8_t *) override {}
    void Image(const PictureImage &image) override { onImage_(image); }

private:
    // This is a reference, so the callback must outlive the target; ReadPicture keeps both within
    // one call.
    const std::function<void(const PictureImage &)> &onImage_;
};

void WriteRect(Bytes &w, const Rect &r) {
    PutU16(w, static_cast<uint16_t>(r.top));
    PutU16(w, static_cast<uint16_t>(r.left));
    PutU16(w, static_cast<uint16_t>(r.bottom));
    PutU16(w, static_cast<uint16_t>(r.right));
}

// After the 0x0C00 opcode come exactly 24 bytes, the length SkipOpcode derives from it. Change one
// and the reader loses its place.
void WriteHeader(Bytes &w, const Rect &frame) {
    PutU16(w, 0);  // picSize, set when the length is known
    WriteRect(w, frame);
    PutU16(w, 0x0011);
    PutU16(w, 0x02FF);
    PutU16(w, 0x0C00);  // extended version 2 header
    PutU16(w, 0xFFFE);
    PutU16(w, 0);
    PutU32(w, kResolution72);
    PutU32(w, kResolution72);
    WriteRect(w, frame);
    PutU32(w, 0);
}

void FinishPicture(Bytes &w, std::vector<uint8_t> &out) {
    // Version 2 opcodes start on even offsets, so the end opcode needs the padding too.
    PadToEven(w);
    PutU16(w, kOpEndPic);
    // The first two bytes can be filled in only now, when the total length is known.
    qtcore::StoreU16(w.data(), uint32_t(w.size()));
    // The swap replaces whatever `out` held; nothing is appended to it.
    out.swap(w);
}

// The pixmap fields from pmVersion to pmReserved.
void WritePixMapFields(Bytes &w, int32_t packType, int32_t pixelType, int32_t pixelSize, int32_t cmpCount,
                       int32_t cmpSize) {
    // These fields add up to 36 bytes and must match the sequence of reads and skips in
    // ReadPixelImage.
    PutU16(w, 0);
    PutU16(w, static_cast<uint32_t>(packType));
    PutU32(w, 0);
    PutU32(w, kResolution72);
    PutU32(w, kResolution72);
    PutU16(w, static_cast<uint32_t>(pixelType));
    PutU16(w, static_cast<uint32_t>(pixelSize));
    PutU16(w, static_cast<uint32_t>(cmpCount));
    PutU16(w, static_cast<uint32_t>(cmpSize));
    PutU32(w, 0);
    PutU32(w, 0);
    PutU32(w, 0);
}

// The row packed straight into the picture, after its byte count.
void WritePackedRow(Bytes &w, const uint8_t *row, size_t count, int32_t rowBytes) {
    const size_t at = w.size(), countBytes = rowBytes > 250 ? 2 : 1;
    // Room for the worst case is made first, the row is packed in place, and the vector is cut
    // back to the bytes used.
    w.resize(at + countBytes + PackedSizeBound(count));
    const size_t size = PackBytes(row, count, w.data() + at + countBytes);
    w.resize(at + countBytes + size);
    // The count is big-endian: a packed size of 300 is written as 1, 44.
    if (countBytes == 2)
        w[at] = static_cast<uint8_t>(size >> 8);
    w[at + countBytes - 1] = static_cast<uint8_t>(size);
}

// Pixel buffers of disposed direct pictures, kept for the next ones.
constexpr size_t kSpareImages = 4;
// Guards the list returned by SpareBuffers; KeepSpare and SpareRgbImage hold it whenever they
// touch the list.
std::mutex gSpareLock;
std::vector<std::vector<uint8_t>> &SpareBuffers() {
    static auto *const spares = new std::vector<std::vector<uint8_t>>;  // never destroyed, as handles
    return *spares;
}

void KeepSpare(std::vector<uint8_t> &&pixels) {
    if (pixels.capacity() == 0)
        return;
    std::lock_guard<std::mutex> lock(gSpareLock);
    // Once four buffers are kept, a further one stays with its owner and is freed there.
    if (SpareBuffers().size() < kSpareImages)
        SpareBuffers().push_back(std::move(pixels));
}

// A picture handle whose PICT data `content` makes when it is first read. It starts with picSize and
// picFrame, so that a reader of the frame finds it before the rest is made.
PicHandle NewDeferredPicture(std::unique_ptr<qtmemory::DeferredContent> content, const Rect &frame) {
    // The prefix is 10 bytes: a zero picSize and the four frame coordinates.
    Bytes prefix;
    PutU16(prefix, 0);
    WriteRect(prefix, frame);
    return reinterpret_cast<PicHandle>(qtmemory::NewDeferredHandle(std::move(content), prefix.data(), prefix.size()));
}

// Keeps the RGB image a picture was made from, so that drawing can skip the PICT form. The image
// size must equal the frame size, which NewDirectPicture checks before making one.
class DeferredDirectPicture final : public qtmemory::DeferredContent {
public:
    DeferredDirectPicture(RgbImage &&image, const Rect &frame) : image_(std::move(image)), frame_(frame) {}
    ~DeferredDirectPicture() override { KeepSpare(std::move(image_.pixels)); }
    bool Produce(std::vector<uint8_t> &bytes) override { return WriteDirectPicture(image_, frame_, bytes); }

    RgbImage image_;
    Rect frame_;
};

// Owns a packed DIB and, after first use, an RGB copy of it. The DIB is kept after the conversion
// because UnpackedDib still hands it out.
class DeferredDibPicture final : public qtmemory::DeferredContent {
public:
    DeferredDibPicture(uint8_t *dib, const Rect &frame) : dib_(dib), frame_(frame) {}
    ~DeferredDibPicture() override {
        DisposePackedDIB(dib_);
        KeepSpare(std::move(image_.pixels));
    }
    bool Produce(std::vector<uint8_t> &bytes) override {
        const RgbImage *pixels = Pixels();
        return pixels != nullptr && WriteDirectPicture(*pixels, frame_, bytes);
    }

    // The pixels as RGB rows, made from the DIB the first time someone draws or reads them.
    const RgbImage *Pixels() {
        // A filled buffer means that the conversion is done; later calls reuse it, and the
        // returned pointer lasts as long as the picture's content.
        if (!image_.pixels.empty())
            return &image_;
        const int32_t width = RectWidth(frame_), height = RectHeight(frame_);
        if (!SpareRgbImage(image_, width, height))
            return nullptr;
        const size_t stride = RgbDibStride(width);
        // Row y of the DIB becomes row y of the image, with no vertical flip. Each range writes
        // its own rows, so ranges do not overlap.
        qtcore::ParallelRows(height, int64_t(width) * height, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y)
                SwapRedBlue(dib_ + kRgbDibHeaderSize + stride * static_cast<size_t>(y), width,
                            image_.pixels.data() + static_cast<size_t>(y) * width * 3);
        });
        return &image_;
    }

    uint8_t *dib_;
    Rect frame_;
    RgbImage image_;
};

}  // namespace

// Takes over the DIB in all cases: when the arguments are refused it is disposed of here, so the
// caller must not free it afterwards.
PicHandle NewDibPicture(uint8_t *dib, const Rect &frame) {
    if (dib == nullptr || RectWidth(frame) <= 0 || RectHeight(frame) <= 0) {
        DisposePackedDIB(dib);
        return nullptr;
    }
    return NewDeferredPicture(std::make_unique<DeferredDibPicture>(dib, frame), frame);
}

const uint8_t *UnpackedDib(PicHandle picture, int32_t *byteCount) {
    // The cast gives null for a picture whose content is not a DIB, which is the normal answer for
    // other kinds.
    auto *content = dynamic_cast<DeferredDibPicture *>(qtmemory::DeferredContentOf(reinterpret_cast<Handle>(picture)));
    if (content == nullptr)
        return nullptr;
    if (byteCount != nullptr)
        *byteCount = static_cast<int32_t>(kRgbDibHeaderSize + RgbDibStride(RectWidth(content->frame_)) *
                                                                  static_cast<size_t>(RectHeight(content->frame_)));
    // The pointer still belongs to the picture, which disposes of it with its content.
    return content->dib_;
}

// Works like ResizeRgbImage but first tries to take over a pooled buffer. With none suitable, the
// image keeps the storage it came with.
bool SpareRgbImage(RgbImage &image, int32_t width, int32_t height) {
    if (!SizeIsAcceptable(width, height))
        return false;
    const size_t needed = static_cast<size_t>(width) * height * 3;
    {
        // The lock covers just the search and the removal; sizing the image happens after it is
        // released.
        std::lock_guard<std::mutex> lock(gSpareLock);
        auto &spares = SpareBuffers();
        // The buffer of the same size first: it needs no resizing at all.
        auto best = std::find_if(spares.begin(), spares.end(), [&](const auto &b) { return b.size() == needed; });
        // Otherwise any buffer with enough capacity will do, which saves an allocation.
        if (best == spares.end())
            best = std::find_if(spares.begin(), spares.end(), [&](const auto &b) { return b.capacity() >= needed; });
        if (best != spares.end()) {
            image.pixels = std::move(*best);
            spares.erase(best);
        }
    }
    return ResizeRgbImage(image, width, height);
}

PicHandle NewDirectPicture(RgbImage &&image, const Rect &frame) {
    // Unpacked pixels are drawn as one image filling the frame, so the two sizes must match.
    if (image.width != RectWidth(frame) || image.height != RectHeight(frame) || image.width <= 0 || image.height <= 0)
        return nullptr;
    return NewDeferredPicture(std::make_unique<DeferredDirectPicture>(std::move(image), frame), frame);
}

// Reads the frame from either kind of deferred content without converting a DIB or making PICT
// bytes. When it returns false, `frame` is untouched.
bool UnpackedFrame(PicHandle picture, Rect *frame) {
    qtmemory::DeferredContent *deferred = qtmemory::DeferredContentOf(reinterpret_cast<Handle>(picture));
    if (auto *dib = dynamic_cast<DeferredDibPicture *>(deferred))
        *frame = dib->frame_;
    else if (auto *content = dynamic_cast<DeferredDirectPicture *>(deferred))
        *frame = content->frame_;
    else
        return false;
    return true;
}

const RgbImage *UnpackedPixels(PicHandle picture, Rect *frame) {
    qtmemory::DeferredContent *deferred = qtmemory::DeferredContentOf(reinterpret_cast<Handle>(picture));
    if (auto *dib = dynamic_cast<DeferredDibPicture *>(deferred)) {
        *frame = dib->frame_;
        // The result can be null here if the conversion fails, with the frame already set; callers
        // then go on to the PICT bytes.
        return dib->Pixels();
    }
    auto *content = dynamic_cast<DeferredDirectPicture *>(deferred);
    if (content == nullptr)
        return nullptr;
    *frame = content->frame_;
    return &content->image_;
}

bool ReadPictureFrame(const uint8_t *data, size_t size, Rect *frame) {
    ByteReader r{data, size};
    // The frame follows the two bytes of picSize, so 10 bytes of data are enough.
    r.Skip(2);
    *frame = ReadRect(r);
    return !r.Failed();
}

bool ReadPicture(const uint8_t *data, size_t size, Rect *frame,
                 const std::function<void(const PictureImage &)> &onImage) {
    WholeImages target(onImage);
    return ReadPicture(data, size, frame, target);
}

bool ReadPicture(const uint8_t *data, size_t size, Rect *frame, PictureTarget &target) {
    ByteReader r{data, size};
    r.Skip(2);  // picSize: only the low 16 bits of the length, so useless
    *frame = ReadRect(r);
    // The version is only looked at, and the loop below reads it again as an ordinary opcode. The
    // length tests come first so that short data is not read past its end.
    const uint8_t *version = data + r.Position();
    const size_t left = r.Remaining();
    const bool version2 =
        left >= 4 && version[0] == 0x00 && version[1] == 0x11 && version[2] == 0x02 && version[3] == 0xFF;
    if (!version2 && !(left >= 2 && version[0] == 0x11 && version[1] == 0x01))
        return false;
    while (true) {
        // Data of odd length is followed by a pad byte that belongs to no opcode.
        if (version2 && r.Position() % 2 != 0)
            r.Skip(1);
        const uint16_t op = version2 ? r.U16() : r.U8();
        if (r.Failed())
            return false;
        // This is the one successful way out: data that stops without an end opcode counts as a
        // failure, even if its images have already gone to the target.
        if (op == kOpEndPic)
            return true;
        const bool bitsOpcode = op == kOpBitsRect || op == kOpBitsRect + 1 || op == kOpPackBitsRect ||
                                op == kOpPackBitsRect + 1 || op == kOpDirectBitsRect || op == kOpDirectBitsRect + 1;
        if (!(bitsOpcode ? ReadPixelImage(r, op, version2, target) : SkipOpcode(r, op, version2)))
            return false;
    }
}

// Writes the image as side-by-side strips, each a complete bits opcode with its own bounds,
// because one row may not exceed kMaxRowBytes. The `planes` callback supplies part of a row as
// red, green and blue planes, so the source need not be an RGB image.
bool WriteDirectPicture(const PlanarRows &image, const Rect &frame, std::vector<uint8_t> &out) {
    if (image.width != RectWidth(frame) || image.height != RectHeight(frame) || image.width <= 0 || image.height <= 0)
        return false;
    Bytes w;
    // Room for the worst packing, so that the picture is never moved while it grows.
    const size_t strips = static_cast<size_t>((image.width + kMaxDirectStripWidth - 1) / kMaxDirectStripWidth);
    w.reserve(128 + strips * 80 +
              static_cast<size_t>(image.height) * (PackedSizeBound(static_cast<size_t>(image.width) * 4) + 2 * strips));
    WriteHeader(w, frame);
    std::vector<uint8_t> row, planes;
    for (int32_t x0 = 0; x0 < image.width; x0 += kMaxDirectStripWidth) {
        const int32_t width = std::min(kMaxDirectStripWidth, image.width - x0);
        const int32_t rowBytes = width * 4;
        // Rows under 8 bytes are stored unpacked, and readers disagree on the planar form then, so a
        // strip that narrow is written as plain xRGB pixels.
        const int32_t packType = rowBytes < 8 ? 1 : 4;
        // Strips share their edges, so together they cover the frame without a gap. Source and
        // destination rectangles repeat these bounds, which makes each strip unscaled.
        const Rect bounds{frame.top, static_cast<int16_t>(frame.left + x0), frame.bottom,
                          static_cast<int16_t>(frame.left + x0 + width)};
        PutU16(w, kOpDirectBitsRect);
        // This fills the four baseAddr bytes that direct opcodes have and ReadPixelImage skips.
        PutU32(w, 0x000000FF);
        PutU16(w, 0x8000 | static_cast<uint32_t>(rowBytes));
        WriteRect(w, bounds);
        WritePixMapFields(w, packType, 16, 32, 3, 8);
        WriteRect(w, bounds);
        WriteRect(w, bounds);
        PutU16(w, 0);  // srcCopy
        row.resize(static_cast<size_t>(rowBytes));
        planes.resize(static_cast<size_t>(width) * 3);
        for (int32_t y = 0; y < image.height; ++y) {
            if (packType == 1) {
                image.planes(y, x0, width, planes.data());
                for (int32_t x = 0; x < width; ++x) {
                    // The first byte of each pixel is the unused one that the reader steps over.
                    row[4 * x] = 0;
                    row[4 * x + 1] = planes[x];
                    row[4 * x + 2] = planes[width + x];
                    row[4 * x + 3] = planes[2 * width + x];
                }
                PutBytes(w, row.data(), row.size());
                continue;
            }
            image.planes(y, x0, width, row.data());
            // Three planes are packed although rowBytes counts four bytes a pixel; the component
            // count of 3 above tells the reader so. The width of the byte count still follows
            // rowBytes.
            WritePackedRow(w, row.data(), static_cast<size_t>(width) * 3, rowBytes);
        }
        PadToEven(w);
    }
    FinishPicture(w, out);
    return true;
}

bool WriteDirectPicture(const RgbImage &image, const Rect &frame, std::vector<uint8_t> &out) {
    // Adapts an interleaved image to the planar writer; the image must outlive the call, as it is
    // captured by reference.
    const PlanarRows rows{image.width, image.height, [&](int32_t y, int32_t x, int32_t count, uint8_t *planes) {
                              const uint8_t *rgb = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 3;
                              RgbToPlanes(rgb, count, planes, planes + count, planes + 2 * count);
                          }};
    return WriteDirectPicture(rows, frame, out);
}

bool WriteIndexedPicture(const IndexedView &view, const Rect &frame, std::vector<uint8_t> &out) {
    if (view.width != RectWidth(frame) || view.height != RectHeight(frame) || view.width <= 0 || view.height <= 0)
        return false;
    const int32_t bits = view.bitsPerPixel;
    const size_t usedBytes = (static_cast<size_t>(view.width) * bits + 7) / 8;
    // Rows are rounded up to an even length: 10 pixels at 4 bits use 5 bytes and are stored as 6.
    const int32_t rowBytes = static_cast<int32_t>((usedBytes + 1) / 2 * 2);
    // Indexed rows are not split into strips, so a wider image goes out as a direct picture and
    // loses its palette form.
    if (rowBytes > kMaxRowBytes) {
        RgbImage image;
        return IndexedToRgb(view, image) && WriteDirectPicture(image, frame, out);
    }
    Bytes w;
    WriteHeader(w, frame);
    PutU16(w, kOpPackBitsRect);
    PutU16(w, 0x8000 | static_cast<uint32_t>(rowBytes));
    WriteRect(w, frame);
    WritePixMapFields(w, 0, 0, bits, 1, bits);
    std::vector<Rgb8> palette = view.palette;
    // The table gets at least one entry, black if the palette is empty, and no more than the depth
    // can address.
    palette.resize(std::min<size_t>(std::max<size_t>(palette.size(), 1), size_t{1} << bits), Rgb8{0, 0, 0});
    PutColourTable(w, palette, false);
    WriteRect(w, frame);
    WriteRect(w, frame);
    PutU16(w, 0);
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0);
    for (int32_t y = 0; y < view.height; ++y) {
        // Only the bytes that hold pixels are copied, so the padding byte keeps its initial zero.
        std::memcpy(row.data(), view.topRow + view.stride * y, usedBytes);
        // Short rows have neither packing nor a count, matching the test in RowFormatOf.
        if (rowBytes < 8)
            PutBytes(w, row.data(), row.size());
        else
            WritePackedRow(w, row.data(), row.size(), rowBytes);
    }
    FinishPicture(w, out);
    return true;
}

bool PictureBytes(PicHandle picture, const uint8_t **data, size_t *size) {
    Handle h = reinterpret_cast<Handle>(picture);
    // Deferred content has to be turned into real bytes before the pointer and size are taken;
    // until then the handle starts out with just the picSize and frame.
    if (!qtmemory::IsLiveHandle(h) || !qtmemory::MakeDeferredBytes(h))
        return false;
    *data = reinterpret_cast<const uint8_t *>(*h);
    *size = static_cast<size_t>(GetHandleSize(h));
    return true;
}

PicHandle NewPictureHandle(const std::vector<uint8_t> &bytes) {
    return reinterpret_cast<PicHandle>(qtmemory::HandleFromBytes(bytes.data(), bytes.size()));
}

bool RenderPicture(PicHandle picture, RgbImage &image) {
    const uint8_t *data;
    size_t size;
    Rect frame;
    if (const RgbImage *pixels = UnpackedPixels(picture, &frame)) {
        image = *pixels;  // unscaled over white: the pixels themselves
        return true;
    }
    // Reached for ordinary pictures, and for a DIB picture whose conversion failed. The frame size
    // becomes the image size.
    if (!PictureBytes(picture, &data, &size) || !ReadPictureFrame(data, size, &frame) ||
        !ResizeRgbImage(image, RectWidth(frame), RectHeight(frame)))
        return false;
    // Areas the picture does not paint stay white.
    std::fill(image.pixels.begin(), image.pixels.end(), 0xFF);
    Surface canvas;
    canvas.base = image.pixels.data();
    canvas.rowBytes = image.width * 3;
    canvas.bounds = frame;
    canvas.layout = PixelLayout::Rgb24;
    // The canvas has the frame as its bounds, so picture coordinates are already surface
    // coordinates and need no mapping.
    SurfaceTarget target(canvas, [](const Rect &placement) { return placement; });
    return ReadPicture(data, size, &frame, target);
}

bool SurfaceTarget::TakesRows(int32_t width, int32_t height, const Rect &sourceArea, const Rect &placement) {
    // If Begin accepts, rows go through `rows_`; if not, DecodeRows builds the image and Image
    // below scales it with the same placement.
    return rows_.Begin(surface_, width, height, sourceArea, place_(placement));
}

void SurfaceTarget::Image(const PictureImage &image) {
    DrawScaled(surface_, image.pixels, image.sourceArea, place_(image.placement));
}

}  // namespace qtquickdraw
