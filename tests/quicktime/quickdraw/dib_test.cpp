/*
 * Checks the conversions between packed DIBs, pictures and RGB pixels by building DIBs from known
 * pixel values. A DibForm describes one format; MakeDib writes its bytes and ExpectedColour works
 * out its colours separately. Both take the pixel value from ValueAt, so a change there moves
 * input and expectation together. DibPixels decodes a DIB straight to RGB, while DrawnWorld draws
 * a picture into a fresh offscreen world and returns that world's raw bytes. The tests compare
 * these routes with one another, then feed in damaged headers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "qt/layer.h"
#include "qt/quicktime.h"
#include "test_support.h"

namespace {

// A packed DIB written field by field, with the pixel value of (x, y) given by `value`.
struct DibForm {
    const char *name;
    int bitCount;
    bool topDown;
    // Goes into the header unchanged: 0 is plain RGB and 3 is BI_BITFIELDS. ExpectedColour reads
    // the form's masks only when this is 3.
    uint32_t compression;
    std::vector<uint32_t> masks;  // BI_BITFIELDS only
    int colours;                  // entries in the colour table (biClrUsed), indexed only
};

// Appends the low byte first, as DIB headers are little-endian: 40 becomes 28 00 00 00.
void Put32(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Indexed forms wrap the value into the colour table: with 5 colours, (1, 1) gives 7 + 13 + 1 =
// 21, and 21 % 5 = 1. Indices therefore stay inside the table unless a test patches the bytes
// afterwards.
uint32_t ValueAt(const DibForm &s, int x, int y) {
    const uint32_t v = static_cast<uint32_t>(x * 7 + y * 13 + x * y);
    if (s.bitCount <= 8)
        return v % static_cast<uint32_t>(s.colours);
    // The product wraps modulo 2^32 and its top bitCount bits are kept, which spreads small
    // coordinates over the whole pixel. At 16 bits, (1, 0) has v = 7 and gives 0x5384. At 32 bits
    // the shift is 0.
    return v * 2654435761u >> (32 - s.bitCount);
}

// A field narrower than 8 bits widens by bit replication (5 bits: (v << 3) | (v >> 2), 6 bits:
// (v << 2) | (v >> 4)); a wider one keeps its top 8 bits.
uint8_t ScaleField(uint32_t pixel, uint32_t mask) {
    int shift = 0, width = 0;
    // The mask must not be zero, or this loop would shift past the width of the type. For 0x07E0
    // it stops at shift 5, and the next loop counts a width of 6.
    while (!(mask >> shift & 1))
        ++shift;
    // The bound of 32 is what ends the loop for a mask that reaches the top bit, such as
    // 0xFF000000 (shift 24, width 8).
    while (shift + width < 32 && (mask >> (shift + width) & 1))
        ++width;
    const uint32_t v = (pixel & mask) >> shift;
    if (width == 5)
        return static_cast<uint8_t>(v << 3 | v >> 2);
    if (width == 6)
        return static_cast<uint8_t>(v << 2 | v >> 4);
    // A width of 8 shifts by 0 and passes the value through. Widths below 8 other than 5 and 6 are
    // scaled linearly, so that the field's maximum becomes 255.
    return static_cast<uint8_t>(width >= 8 ? v >> (width - 8) : v * 255 / ((1u << width) - 1));
}

// The colour the DIB stores at (x, y), worked out from the format's definition.
void ExpectedColour(const DibForm &s, int x, int y, uint8_t *rgb) {
    const uint32_t v = ValueAt(s, x, y);
    // These formulas have to match the colour table that MakeDib writes. The products wrap to a
    // byte in both places: index 7 has red 7 * 40 = 280, stored as 24.
    if (s.bitCount <= 8) {
        rgb[0] = static_cast<uint8_t>(v * 40), rgb[1] = static_cast<uint8_t>(255 - v),
        rgb[2] = static_cast<uint8_t>(v * 3);
        return;
    }
    // MakeDib stores the value low byte first and DIB pixels run blue, green, red, so blue is the
    // low byte of the value. At 32 bits the top byte is ignored.
    if (s.bitCount == 24 || (s.bitCount == 32 && s.compression == 0)) {
        rgb[0] = static_cast<uint8_t>(v >> 16), rgb[1] = static_cast<uint8_t>(v >> 8), rgb[2] = static_cast<uint8_t>(v);
        return;
    }
    // Without bitfields a 16-bit DIB is 5-5-5. Pixel 0x5384 then has a red field of 20, which
    // ScaleField widens to 160 | 5 = 165.
    const std::vector<uint32_t> masks = s.compression == 3 ? s.masks : std::vector<uint32_t>{0x7C00, 0x3E0, 0x1F};
    for (int c = 0; c < 3; ++c)
        rgb[c] = ScaleField(v, masks[static_cast<size_t>(c)]);
}

// Lays out the 40-byte header, then the masks, then the colour table, then the rows.
// BadHeadersAreRefused patches this result at fixed offsets, so the order and the field sizes have
// to stay as they are.
std::vector<uint8_t> MakeDib(const DibForm &s, int width, int height) {
    std::vector<uint8_t> b;
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(width));
    // A negative height marks a DIB whose first stored row is the top one.
    Put32(b, static_cast<uint32_t>(s.topDown ? -height : height));
    b.push_back(1), b.push_back(0);
    b.push_back(static_cast<uint8_t>(s.bitCount)), b.push_back(0);
    Put32(b, s.compression);
    Put32(b, 0);
    Put32(b, 2835), Put32(b, 2835);
    Put32(b, s.bitCount <= 8 ? static_cast<uint32_t>(s.colours) : 0);
    Put32(b, 0);
    // The masks sit directly after the header. Forms without bitfields have an empty list and add
    // nothing here.
    for (uint32_t m : s.masks)
        Put32(b, m);
    // Entries are stored as blue, green, red and a zero byte, the reverse of the order in
    // ExpectedColour. Direct forms fail the first condition and get no table.
    for (int i = 0; s.bitCount <= 8 && i < s.colours; ++i) {
        b.push_back(static_cast<uint8_t>(i * 3)), b.push_back(static_cast<uint8_t>(255 - i)),
            b.push_back(static_cast<uint8_t>(i * 40));
        b.push_back(0);
    }
    // Rows are padded to whole 32-bit words. For width 7 at 24 bits, (168 + 31) / 32 * 4 = 24
    // bytes, of which 21 hold pixels.
    const size_t stride = (static_cast<size_t>(width) * s.bitCount + 31) / 32 * 4;
    const size_t bitsAt = b.size();
    // The zero fill is needed: pixels narrower than a byte are ORed into place below, and the
    // padding is never written.
    b.resize(bitsAt + stride * height, 0);
    for (int y = 0; y < height; ++y) {
        uint8_t *row = &b[bitsAt + stride * static_cast<size_t>(s.topDown ? y : height - 1 - y)];
        for (int x = 0; x < width; ++x) {
            const uint32_t v = ValueAt(s, x, y);
            // The leftmost pixel takes the high bits of its byte. At 4 bits, x = 0 is shifted left
            // by 4 and x = 1 by 0, and both land in byte 0.
            if (s.bitCount < 8)
                row[x * s.bitCount / 8] |= static_cast<uint8_t>(v << (8 - s.bitCount - (x * s.bitCount) % 8));
            else
                for (int i = 0; i < s.bitCount / 8; ++i)
                    row[x * s.bitCount / 8 + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }
    return b;
}

// A refused DIB is recognised by the callers as an image of width 0, so the error code itself is
// not reported.
TestImage DibPixels(const void *dib, int32_t size) {
    int32_t w = 0, h = 0;
    uint8_t *rgb = nullptr;
    OSErr err = QTLayerPackedDIBToRGB(dib, size, &w, &h, &rgb);
    return TakeRgb(err, w, h, rgb);
}

// BadHeadersAreRefused picks entries 2 and 3 by index and depends on their depth, row order and
// table size. Add new forms at the end.
const DibForm kForms[] = {
    {"1-bit", 1, false, 0, {}, 2},
    {"4-bit top-down", 4, true, 0, {}, 16},
    {"4-bit short table", 4, false, 0, {}, 5},
    {"8-bit", 8, false, 0, {}, 200},
    {"8-bit top-down", 8, true, 0, {}, 256},
    {"16-bit 555", 16, false, 0, {}, 0},
    {"16-bit 565 bitfields top-down", 16, true, 3, {0xF800, 0x07E0, 0x001F}, 0},
    {"24-bit", 24, false, 0, {}, 0},
    {"24-bit top-down", 24, true, 0, {}, 0},
    {"32-bit", 32, false, 0, {}, 0},
    {"32-bit bitfields", 32, false, 3, {0x0000FF00, 0x00FF0000, 0xFF000000}, 0},
};

// Decoding is first checked against ExpectedColour, and the decoded image then serves as the
// reference for the picture and for the DIB made back from it.
TEST(PackedDIB, RoundTripsThroughAPictureAtEveryForm) {
    for (const DibForm &form : kForms) {
        SCOPED_TRACE(form.name);
        const int width = 7, height = 3;  // odd width: every row has padding
        std::vector<uint8_t> dib = MakeDib(form, width, height);
        TestImage original = DibPixels(dib.data(), static_cast<int32_t>(dib.size()));
        ASSERT_EQ(original.width, width);
        ASSERT_EQ(original.height, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t expected[3];
                ExpectedColour(form, x, y, expected);
                ASSERT_EQ(std::memcmp(original.At(x, y), expected, 3), 0) << x << "," << y;
            }
        PicHandle picture = PackedDIBToPicture(dib.data(), static_cast<int32_t>(dib.size()));
        ASSERT_NE(picture, nullptr);
        Rect frame;
        ASSERT_EQ(QTLayerGetPictureFrame(picture, &frame), noErr);
        EXPECT_EQ(frame.right - frame.left, width);
        EXPECT_EQ(frame.bottom - frame.top, height);
        EXPECT_EQ(PicturePixels(picture).rgb, original.rgb);
        int32_t size = 0;
        void *back = PictureToPackedDIB(picture, &size);
        ASSERT_NE(back, nullptr);
        // The DIB that comes back is 24-bit whatever the source form was. Seven pixels take 21
        // bytes, padded to 24, so three rows and the header make 112 bytes.
        EXPECT_EQ(size, 40 + 24 * height);
        EXPECT_EQ(static_cast<uint8_t *>(back)[14], 24);
        EXPECT_EQ(DibPixels(back, size).rgb, original.rgb);
        // A byte count of -1 is accepted as a size not given, and must decode to the same pixels
        // as the true size.
        EXPECT_EQ(DibPixels(back, -1).rgb, original.rgb);
        DisposePackedDIB(back);
        KillPicture(picture);
    }
}

// The raw pixels of a world of `depth` after erasing it and drawing the picture at `destination`.
std::vector<uint8_t> DrawnWorld(PicHandle picture, int depth, const Rect &destination, OSErr *drawError = nullptr,
                                Rect bounds = Rect{0, 0, 9, 11}) {
    GWorldPtr world = nullptr;
    // An empty result stands for a world that could not be made. Callers that compare two results
    // have to rule it out, since two empty vectors are equal.
    if (QTNewGWorld(&world, static_cast<int16_t>(depth), &bounds, nullptr, nullptr, 0) != noErr)
        return {};
    PixMapHandle pixels = GetGWorldPixMap(world);
    LockPixels(pixels);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // The current port is shared state, so it is saved here and put back before the world is
    // disposed of.
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    // Gives the pixels outside the destination a known value, since the whole buffer is compared.
    EraseRect(&bounds);
    DrawPicture(picture, &destination);
    // Read straight after drawing, before later calls can replace the error.
    if (drawError != nullptr)
        *drawError = QDError();
    SetGWorld(savedPort, savedDevice);
    const uint8_t *base = reinterpret_cast<const uint8_t *>(GetPixBaseAddr(pixels));
    // The copy includes row padding and takes bounds.bottom as the row count, so bounds must start
    // at top 0. It has to be made before the pixels are unlocked and the world goes away.
    std::vector<uint8_t> bytes(base, base + static_cast<size_t>(GetPixRowBytes(pixels)) * bounds.bottom);
    UnlockPixels(pixels);
    DisposeGWorld(world);
    return bytes;
}

// A picture made for drawing keeps the DIB's pixels unpacked: it must draw exactly as the PICT data
// would, at every depth, unscaled, scaled and clipped, and give that data when it is asked for.
TEST(PackedDIB, DrawingPictureDrawsAsItsPictData) {
    // Rect fields run top, left, bottom, right. For the 7 by 3 picture these are: in place,
    // shifted, enlarged to 14 by 9 and cut at three edges, squeezed to 3 by 3, and stretched over
    // the whole world.
    const Rect destinations[] = {{0, 0, 3, 7}, {2, 3, 5, 10}, {-1, -2, 8, 12}, {1, 1, 4, 4}, {0, 0, 9, 11}};
    for (const DibForm &form : kForms) {
        SCOPED_TRACE(form.name);
        const std::vector<uint8_t> dib = MakeDib(form, 7, 3);
        const int32_t size = static_cast<int32_t>(dib.size());
        PicHandle eager = PackedDIBToPicture(dib.data(), size);
        PicHandle drawing = QTLayerPackedDIBToDrawingPicture(dib.data(), size);
        ASSERT_NE(eager, nullptr);
        ASSERT_NE(drawing, nullptr);
        // The frame shows in the handle before anything else is made.
        EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t *>(*drawing) + 2,
                              reinterpret_cast<const uint8_t *>(*eager) + 2, 8),
                  0);
        // Drawing comes before the handle's size and bytes are read, because data that has been
        // made takes over from the kept pixels.
        for (int depth : {1, 2, 4, 8, 16, 24, 32})
            for (const Rect &destination : destinations) {
                SCOPED_TRACE(testing::Message()
                             << "depth " << depth << " at " << destination.left << "," << destination.top);
                const std::vector<uint8_t> expected = DrawnWorld(eager, depth, destination);
                ASSERT_FALSE(expected.empty());
                EXPECT_EQ(DrawnWorld(drawing, depth, destination), expected);
            }
        EXPECT_EQ(PicturePixels(drawing).rgb, PicturePixels(eager).rgb);
        const Size bytes = GetHandleSize(reinterpret_cast<Handle>(drawing));
        ASSERT_EQ(bytes, GetHandleSize(reinterpret_cast<Handle>(eager)));
        EXPECT_EQ(std::memcmp(*drawing, *eager, static_cast<size_t>(bytes)), 0);
        // Once made, the data is what draws: cut short, it no longer draws the kept pixels.
        SetHandleSize(reinterpret_cast<Handle>(drawing), 20);
        // Twenty bytes end inside the picture's 40-byte header, so the draw must fail instead of
        // falling back to the kept pixels.
        OSErr drawError = noErr;
        DrawnWorld(drawing, 24, destinations[0], &drawError);
        EXPECT_EQ(drawError, paramErr);
        KillPicture(drawing);
        KillPicture(eager);
    }
    // Wider than one strip of PICT data: scaled drawing goes through the data's strips.
    TestImage wide = PatternImage(4100, 2);
    int32_t dibSize = 0;
    void *dib = QTLayerPackedDIBFromRGB(wide.width, wide.height, wide.rgb.data(), &dibSize);
    ASSERT_NE(dib, nullptr);
    PicHandle eager = PackedDIBToPicture(dib, dibSize), drawing = QTLayerPackedDIBToDrawingPicture(dib, dibSize);
    // Released before the first draw, so the pictures may not depend on the caller's buffer.
    DisposePackedDIB(dib);
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(DrawnWorld(drawing, 24, Rect{0, 0, 9, 11}), DrawnWorld(eager, 24, Rect{0, 0, 9, 11}));
    EXPECT_EQ(PicturePixels(drawing).rgb, wide.rgb);
    KillPicture(drawing);
    KillPicture(eager);
}

// Frames large enough to be shared out are written and drawn in bands of rows on the layer's threads:
// the same bytes as on one thread, and as the picture's data draws.
TEST(PackedDIB, LargeFramesInBandsAreAsOnOneThread) {
    const TestImage image = PatternImage(1201, 901);
    const Rect bounds{0, 0, 901, 1201};
    struct Made {
        std::vector<uint8_t> dib;
        std::vector<std::vector<uint8_t>> drawn;  // at 16, 24 and 32 bits
    };
    auto make = [&](int32_t threads) {
        // The object lives to the end of the lambda, so it covers writing the DIB as well as the
        // three draws.
        const ThreadsSet set(threads);
        Made made;
        int32_t size = 0;
        auto *dib = static_cast<uint8_t *>(QTLayerPackedDIBFromRGB(image.width, image.height, image.rgb.data(), &size));
        if (dib == nullptr)
            return made;
        made.dib.assign(dib, dib + size);
        PicHandle drawing = QTLayerPackedDIBToDrawingPicture(dib, size);
        for (int depth : {16, 24, 32})
            made.drawn.push_back(DrawnWorld(drawing, depth, bounds, nullptr, bounds));
        KillPicture(drawing);
        DisposePackedDIB(dib);
        return made;
    };
    const Made one = make(1), many = make(8);
    ASSERT_FALSE(one.dib.empty());
    EXPECT_TRUE(many.dib == one.dib);
    PicHandle eager = PackedDIBToPicture(one.dib.data(), static_cast<int32_t>(one.dib.size()));
    for (size_t i = 0; i < 3; ++i) {
        // Index 0, 1, 2 maps to depth 16, 24, 32, the order in which make() filled drawn.
        SCOPED_TRACE(testing::Message() << "depth " << (16 + 8 * i));
        EXPECT_TRUE(many.drawn[i] == one.drawn[i]);
        EXPECT_TRUE(many.drawn[i] == DrawnWorld(eager, int(16 + 8 * i), bounds, nullptr, bounds));
    }
    KillPicture(eager);
}

TEST(PackedDIB, FromRgbIsBottomUpBgr) {
    const TestImage image{1, 2, {1, 2, 3, 4, 5, 6}};
    int32_t size = 0;
    uint8_t *dib = static_cast<uint8_t *>(QTLayerPackedDIBFromRGB(1, 2, image.rgb.data(), &size));
    ASSERT_NE(dib, nullptr);
    // Each row is 3 bytes padded to 4, so the size is 40 + 2 * 4 = 48, and the bottom row comes
    // first at offset 40.
    ASSERT_EQ(size, 48);
    const uint8_t bottomRow[] = {6, 5, 4}, topRow[] = {3, 2, 1};
    EXPECT_EQ(std::memcmp(dib + 40, bottomRow, 3), 0);
    EXPECT_EQ(std::memcmp(dib + 44, topRow, 3), 0);
    EXPECT_EQ(dib[43], 0);  // row padding
    EXPECT_EQ(dib[47], 0);
    DisposePackedDIB(dib);
    EXPECT_EQ(QTLayerPackedDIBFromRGB(0, 2, image.rgb.data(), &size), nullptr);
    EXPECT_EQ(QTLayerPackedDIBFromRGB(1, 2, nullptr, &size), nullptr);
}

TEST(PackedDIB, BadHeadersAreRefused) {
    // The 8-bit form with 200 colours: 40 + 800 + 4 * 4 = 856 bytes, valid until one field is
    // changed.
    const std::vector<uint8_t> good = MakeDib(kForms[3], 4, 4);
    // Overwrites one little-endian field in a copy. The bit count at offset 14 needs bytes = 2, or
    // the write would run on into the compression field at 16.
    auto with = [&](size_t offset, uint32_t value, int bytes = 4) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < bytes; ++i)
            b[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> dib;
        int32_t byteCount;
    };
    auto whole = [](const char *name, std::vector<uint8_t> dib) {
        // Taken before the move, which leaves the parameter without its bytes.
        const int32_t size = static_cast<int32_t>(dib.size());
        return Case{name, std::move(dib), size};
    };
    const Case cases[] = {
        {"shorter than the header", good, 39},
        {"bits cut short", good, static_cast<int32_t>(good.size() - 1)},
        {"negative byte count other than -1", good, -7},
        whole("header size 12", with(0, 12)),
        whole("header size huge", with(0, 0x7FFFFFF0)),
        whole("zero width", with(4, 0)),
        whole("width beyond the limit", with(4, 16385)),
        whole("height INT_MIN", with(8, 0x80000000u)),
        whole("2-bit pixels", with(14, 2, 2)),
        whole("RLE8", with(16, 1)),
        whole("bitfields on 8-bit", with(16, 3)),
        whole("colour table larger than 256", with(32, 100000)),
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both entry points have to refuse the same input: the picture maker with null, the
        // decoder with an empty image.
        EXPECT_EQ(PackedDIBToPicture(c.dib.data(), c.byteCount), nullptr);
        EXPECT_EQ(DibPixels(c.dib.data(), c.byteCount).width, 0);
    }
    EXPECT_EQ(PackedDIBToPicture(nullptr, 100), nullptr);
    // Pixel indices beyond a short table show black instead of reading past it.
    std::vector<uint8_t> shortTable = MakeDib(kForms[2], 7, 3);
    shortTable[40 + 5 * 4] = 0xFF;  // first stored byte, the bottom row's first two pixels: index 15
    TestImage pixels = DibPixels(shortTable.data(), static_cast<int32_t>(shortTable.size()));
    ASSERT_EQ(pixels.height, 3);
    const uint8_t black[3] = {0, 0, 0};
    // A bottom-up DIB stores y = 2 first, so the changed byte holds pixels (0, 2) and (1, 2).
    EXPECT_EQ(std::memcmp(pixels.At(1, 2), black, 3), 0);
}

}  // namespace
