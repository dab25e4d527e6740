/*
 * Tests reading, drawing and writing PICT data. Pict assembles pictures byte by byte, and
 * ReaderCases pairs such pictures with the pixels they must decode to; one test decodes them and
 * another cuts them short at each length. The DrawInto fixture makes a world current, so that
 * DrawPicture has a target, and restores the old port afterwards. The writer tests go the other
 * way: they make a picture from RGB, inspect its packed bytes, and read it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "qt/quicktime.h"
#include "test_support.h"

namespace {

// Big-endian PICT bytes written by hand, for the forms our writer never produces.
struct Pict {
    std::vector<uint8_t> bytes;

    // Keeps only the low 8 bits, which is why U16 and U32 can pass shifted values without masking.
    // Returning the object allows the chained calls.
    Pict &U8(uint32_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Pict &U16(uint32_t v) { return U8(v >> 8).U8(v); }
    Pict &U32(uint32_t v) { return U16(v >> 16).U16(v); }
    // Stored as top, left, bottom, right, unlike MacSetRect, which takes left and top first.
    Pict &R(int t, int l, int b, int r) { return U16(t).U16(l).U16(b).U16(r); }
    Pict &Data(std::initializer_list<uint8_t> data) {
        bytes.insert(bytes.end(), data);
        return *this;
    }
    // Version 2 opcodes start at even offsets, so data of odd length needs a zero byte before the
    // next opcode. Version 1 pictures use one-byte opcodes and must not be padded.
    Pict &Pad() {
        if (bytes.size() % 2)
            U8(0);
        return *this;
    }
    // picSize, frame, VersionOp and an extended header.
    static Pict Version2(int width, int height) {
        // Writes exactly 40 bytes, so the first opcode begins at offset 40. The resolution is 72
        // in 16.16 fixed point, hence the shift.
        Pict p;
        p.U16(0).R(0, 0, height, width).U16(0x0011).U16(0x02FF).U16(0x0C00).U16(0xFFFE).U16(0);
        p.U32(72 << 16).U32(72 << 16).R(0, 0, height, width).U32(0);
        return p;
    }
    // DirectBitsRect fields up to the transfer mode.
    Pict &Direct(uint16_t op, int width, int height, int rowBytes, int packType, int pixelSize, int cmpCount) {
        // Writes 70 bytes including the opcode. The high bit of the rowBytes word marks a pixel
        // map as opposed to an old bitmap. Bounds, source and destination are the same rectangle,
        // so the image is drawn unscaled; for opcode 0x009B the caller must append the mask region
        // next.
        U16(op).U32(0xFF).U16(0x8000 | rowBytes).R(0, 0, height, width).U16(0).U16(packType).U32(0);
        U32(72 << 16).U32(72 << 16).U16(16).U16(pixelSize).U16(cmpCount).U16(pixelSize == 16 ? 5 : 8);
        return U32(0).U32(0).U32(0).R(0, 0, height, width).R(0, 0, height, width).U16(0);
    }
    // Copies the bytes into a new handle, which the caller releases with KillPicture. Inside the
    // struct this method hides the type of the same name, so the type is written as ::Handle.
    PicHandle Handle() const {
        ::Handle h = nullptr;
        PtrToHand(bytes.data(), &h, static_cast<Size>(bytes.size()));
        return reinterpret_cast<PicHandle>(h);
    }
};

struct ReaderCase {
    const char *name;
    Pict picture;
    int width, height;
    std::vector<uint8_t> expected;  // RGB, top-down
};

// Used for decoding and for truncation. A new case must need its bytes right up to the last one,
// as every shorter prefix is expected to be refused.
std::vector<ReaderCase> ReaderCases() {
    std::vector<ReaderCase> cases;
    {
        Pict p = Pict::Version2(4, 1);
        // The row has 3 packed bytes: 0xFD is a run of 257 - 253 = 4, and at 16 bits the repeated
        // unit is the word 0x7C00, full red.
        p.Direct(0x009A, 4, 1, 8, 3, 16, 3).Data({3, 0xFD, 0x7C, 0x00}).Pad().U16(0x00FF);
        cases.push_back({"16-bit packType 3 word runs", p, 4, 1, {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}});
    }
    {
        Pict p = Pict::Version2(2, 1);
        // Pack type 1 stores rows unpacked and without a count byte, and the first byte of each
        // pixel is skipped.
        p.Direct(0x009A, 2, 1, 8, 1, 32, 3).Data({0, 0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60}).U16(0x00FF);
        cases.push_back({"32-bit packType 1 xRGB", p, 2, 1, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}});
    }
    {
        Pict p = Pict::Version2(2, 2);
        // Pack type 2 drops the unused byte, so a row takes 6 bytes in the data although rowBytes
        // says 8.
        p.Direct(0x009B, 2, 2, 8, 2, 32, 3).U16(10).R(0, 0, 2, 2);  // mask region
        p.Data({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).U16(0x00FF);
        cases.push_back({"32-bit packType 2 with region", p, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
    }
    {
        Pict p = Pict::Version2(2, 1);
        // Four planes, alpha first; rowBytes 8 so rows carry a count byte.
        p.Direct(0x009A, 2, 1, 8, 4, 32, 4).Data({9, 7, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6}).U16(0x00FF);
        // The count 9 covers a literal header 7, meaning 8 bytes, and its data. The planes are FF
        // FF, 1 2, 3 4 and 5 6, so the pixels are (1, 3, 5) and (2, 4, 6).
        cases.push_back({"32-bit planar with alpha", p, 2, 1, {1, 3, 5, 2, 4, 6}});
    }
    {
        Pict p = Pict::Version2(8, 2);
        // Opcodes to skip first: clip region, long comment of odd length, DefHilite, a QuickTime opcode.
        p.U16(0x0001).U16(10).R(0, 0, 2, 8).U16(0x00A1).U16(100).U16(3).Data({1, 2, 3}).Pad();
        // DefHilite carries no data, while the 0x8201 opcode gives its length in 32 bits, here 2,
        // and then the bytes to pass over.
        p.U16(0x001E).U16(0x8201).U32(2).U16(0);
        // Old 1-bit BitMap (flag clear), rows of 2 bytes stored unpacked.
        p.U16(0x0098).U16(2).R(0, 0, 2, 8).R(0, 0, 2, 8).R(0, 0, 2, 8).U16(0).Data({0xF0, 0, 0x0F, 0}).U16(0x00FF);
        std::vector<uint8_t> expected;
        // Set bits are black: 0xF0 blackens the first four pixels of row 0, and 0x0F the last four
        // of row 1. The second byte of each row lies beyond the width of 8.
        for (int i = 0; i < 16; ++i) {
            const bool black = (i < 4) || (i >= 12);
            for (int c = 0; c < 3; ++c)
                expected.push_back(black ? 0 : 255);
        }
        cases.push_back({"skipped opcodes then old BitMap", p, 8, 2, expected});
    }
    {
        Pict p;
        p.U16(0).R(0, 0, 1, 8).U8(0x11).U8(0x01).U8(0xA0).U16(5);  // version 1, a short comment
        // 0x81 sets the first and the last pixel, so the first and last three bytes of the
        // expected RGB are black.
        p.U8(0x90).U16(2).R(0, 0, 1, 8).R(0, 0, 1, 8).R(0, 0, 1, 8).U16(0).Data({0x81, 0}).U8(0xFF);
        std::vector<uint8_t> expected(24, 255);
        std::fill(expected.begin(), expected.begin() + 3, 0);
        std::fill(expected.end() - 3, expected.end(), 0);
        cases.push_back({"version 1 BitsRect", p, 8, 1, expected});
    }
    {
        Pict p = Pict::Version2(8, 1);
        // 8-bit PackBitsRect, device table (entries in index order), rowBytes 8 packed as one run.
        p.U16(0x0098).U16(0x8008).R(0, 0, 1, 8).U16(0).U16(0).U32(0).U32(72 << 16).U32(72 << 16);
        p.U16(0).U16(8).U16(1).U16(8).U32(0).U32(0).U32(0);
        // Flag 0x8000 marks a device table. Both entries carry the value 0, so a reader that
        // looked colours up by value would not find index 1; by position it is green 0x80.
        p.U32(0).U16(0x8000).U16(1).U16(0).U16(0).U16(0).U16(0).U16(0).U16(0).U16(0x8080).U16(0);
        // Two packed bytes follow the count: 0xF9 is a run of 257 - 249 = 8 pixels of index 1.
        // That makes three bytes, so one byte of padding is added.
        p.R(0, 0, 1, 8).R(0, 0, 1, 8).U16(0).Data({2, 0xF9, 1}).Pad().U16(0x00FF);
        std::vector<uint8_t> expected;
        for (int i = 0; i < 8; ++i)
            expected.insert(expected.end(), {0, 0x80, 0});
        cases.push_back({"8-bit device colour table", p, 8, 1, expected});
    }
    {
        // An image covering only part of the frame, cropped by its source rectangle.
        Pict p = Pict::Version2(4, 2);
        p.U16(0x009A).U32(0xFF).U16(0x8000 | 8).R(0, 0, 1, 2).U16(0).U16(1).U32(0).U32(72 << 16).U32(72 << 16);
        // The source rectangle takes only the second pixel and the destination puts it at row 1,
        // column 3.
        p.U16(16).U16(32).U16(3).U16(8).U32(0).U32(0).U32(0).R(0, 1, 1, 2).R(1, 3, 2, 4).U16(0);
        p.Data({0, 1, 1, 1, 0, 9, 8, 7}).U16(0x00FF);
        std::vector<uint8_t> expected(24, 255);
        // Row 1, column 3 of a frame 4 wide begins at (4 + 3) * 3 = 21. The rest of the frame
        // stays white.
        expected[21] = 9, expected[22] = 8, expected[23] = 7;
        cases.push_back({"partial placement", p, 4, 2, expected});
    }
    return cases;
}

TEST(PictureReader, DecodesTheStoredForms) {
    for (const ReaderCase &c : ReaderCases()) {
        SCOPED_TRACE(c.name);
        PicHandle picture = c.picture.Handle();
        TestImage pixels = PicturePixels(picture);
        EXPECT_EQ(pixels.width, c.width);
        EXPECT_EQ(pixels.height, c.height);
        EXPECT_EQ(pixels.rgb, c.expected);
        KillPicture(picture);
    }
}

TEST(PictureReader, EveryTruncationIsRefused) {
    for (const ReaderCase &c : ReaderCases()) {
        SCOPED_TRACE(c.name);
        // Runs from an empty picture to one that lacks only its last byte. A width of 0 is the
        // sign of refusal.
        for (size_t length = 0; length < c.picture.bytes.size(); ++length) {
            Pict cut;
            cut.bytes.assign(c.picture.bytes.begin(), c.picture.bytes.begin() + static_cast<ptrdiff_t>(length));
            PicHandle picture = cut.Handle();
            EXPECT_EQ(PicturePixels(picture).width, 0) << length;
            KillPicture(picture);
        }
    }
}

TEST(PictureReader, MalformedPicturesAreRefused) {
    // Supplies rowBytes * height zero bytes of unpacked data, so the picture is complete and only
    // its dimensions can be the reason for refusal.
    auto withImage = [](int width, int height, int rowBytes) {
        Pict p = Pict::Version2(width, height);
        p.Direct(0x009A, width, height, rowBytes, 1, 32, 3);
        p.bytes.resize(p.bytes.size() + static_cast<size_t>(rowBytes) * height, 0);
        return p.U16(0x00FF);
    };
    // An 8-bit PackBitsRect of one row, up to its colour table's size field (entries less one).
    auto withIndexed = [](int width, int rowBytes, int tableSize) {
        Pict p = Pict::Version2(width, 1);
        p.U16(0x0098).U16(0x8000 | rowBytes).R(0, 0, 1, width).U16(0).U16(0).U32(0).U32(0).U32(0);
        p.U16(0).U16(8).U16(1).U16(8).U32(0).U32(0).U32(0).U32(0).U16(0);
        return p.U16(tableSize);
    };
    // Each picture is meant to have one defect. In the last case the row claims 200 packed bytes
    // while a single byte follows.
    struct Case {
        const char *name;
        Pict picture;
    } cases[] = {
        {"unknown version", Pict().U16(0).R(0, 0, 1, 1).U16(0x0011).U16(0x03FF).U16(0x00FF)},
        {"no end opcode", Pict::Version2(1, 1)},
        {"pattern opcode", Pict::Version2(1, 1).U16(0x0012).U32(0).U16(0x00FF)},
        {"rowBytes too small for the width", withImage(4, 1, 8)},
        {"absurd width", withImage(20000, 1, 0x3FFC)},
        {"region smaller than its header", Pict::Version2(1, 1).U16(0x0001).U16(4).U16(0).U16(0x00FF)},
        {"colour table of 300 entries", withIndexed(1, 2, 299)},
        {"packed row longer than the data",
         withIndexed(8, 8, 0).U16(0).U16(0).U16(0).U16(0).R(0, 0, 1, 8).R(0, 0, 1, 8).U16(0).U8(200).U8(0)},
    };
    int32_t size = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PicHandle picture = c.picture.Handle();
        EXPECT_EQ(PicturePixels(picture).width, 0);
        EXPECT_EQ(PictureToPackedDIB(picture, &size), nullptr);
        KillPicture(picture);
    }
    EXPECT_EQ(PictureToPackedDIB(nullptr, &size), nullptr);
    KillPicture(nullptr);
    // The error comes from KillPicture on the null handle, the last call made.
    EXPECT_EQ(QDError(), nilHandleErr);
}

// MakeCurrent saves the current port and switches to a new world; TearDown switches back and
// disposes of it. A test that needs several worlds has to call TearDown before the next
// MakeCurrent. Otherwise the saved port would be the previous world, and that world would not be
// disposed of.
class DrawInto : public testing::Test {
protected:
    GWorldPtr MakeCurrent(OSType format, int width, int height) {
        Rect bounds;
        MacSetRect(&bounds, 0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height));
        GWorldPtr world = nullptr;
        // EXPECT is used because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(QTNewGWorld(&world, format, &bounds, nullptr, nullptr, 0), noErr);
        GetGWorld(&saved_, &savedDevice_);
        SetGWorld(world, nullptr);
        world_ = world;
        return world;
    }
    void TearDown() override {
        // The old port is restored first, so that the world is no longer current when it is
        // disposed of.
        SetGWorld(saved_, savedDevice_);
        DisposeGWorld(world_);
    }
    GWorldPtr world_ = nullptr;
    CGrafPtr saved_ = nullptr;
    GDHandle savedDevice_ = nullptr;
};

// Doubling a 2 by 2 picture repeats each source pixel in a 2 by 2 block, hence x / 2 and y / 2.
TEST_F(DrawInto, ScalesUpIntoTheRectangle) {
    TestImage source = PatternImage(2, 2);
    PicHandle picture = PictureOfRgb(source);
    GWorldPtr world = MakeCurrent(32, 4, 4);
    Rect all;
    MacSetRect(&all, 0, 0, 4, 4);
    DrawPicture(picture, &all);
    EXPECT_EQ(QDError(), noErr);
    TestImage pixels = WorldPixels(world);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(std::memcmp(pixels.At(x, y), source.At(x / 2, y / 2), 3), 0) << x << "," << y;
    // 32-bit worlds hold A, R, G, B with opaque alpha.
    const uint8_t *first = reinterpret_cast<uint8_t *>(GetPixBaseAddr(GetGWorldPixMap(world)));
    EXPECT_EQ(first[0], 0xFF);
    EXPECT_EQ(first[1], source.At(0, 0)[0]);
    KillPicture(picture);
}

TEST_F(DrawInto, ScalesDownAndClipsToTheWorld) {
    TestImage source = PatternImage(4, 4);
    PicHandle picture = PictureOfRgb(source);
    GWorldPtr world = MakeCurrent(24, 3, 3);
    Rect half;
    MacSetRect(&half, -1, -1, 1, 1);  // 2x2 destination, only its bottom-right pixel is inside
    DrawPicture(picture, &half);
    TestImage pixels = WorldPixels(world);
    // The destination pixel inside the world is (1, 1) of a 2 by 2 result. Sampling at its centre
    // gives (1 + 0.5) * 4 / 2 = 3, so source pixel (3, 3) is expected and not (2, 2).
    EXPECT_EQ(std::memcmp(pixels.At(0, 0), source.At(3, 3), 3), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            if (x || y) {
                // The AND of the three channels is 0xFF only when each of them is 0xFF, so this
                // tests for white.
                EXPECT_EQ(pixels.At(x, y)[0] & pixels.At(x, y)[1] & pixels.At(x, y)[2], 0xFF) << x << "," << y;
            }
    KillPicture(picture);
}

// The world is two pixels wide and only the first is drawn. At 4 bits the second stays at entry 0,
// white, which leaves the low nibble of 0x30 at zero. For the gray table, the squared distance
// from pure red is smallest at level 85, and 255 - 170 = 85.
TEST_F(DrawInto, MapsColoursToTheWorldDepth) {
    const TestImage red{1, 1, {255, 0, 0}};
    struct Case {
        OSType format;
        std::vector<uint8_t> firstBytes;
    } cases[] = {
        {8, {35}},    // cube entry FF 00 00
        {4, {0x30}},  // entry 3 (DD0806) in the high nibble
        {40, {170}},  // gray 55 55 55 is the nearest to pure red
        {k24BGRPixelFormat, {0, 0, 255}},
        {24, {255, 0, 0}},
    };
    PicHandle picture = PictureOfRgb(red);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        GWorldPtr world = MakeCurrent(c.format, 2, 1);
        Rect one;
        MacSetRect(&one, 0, 0, 1, 1);
        DrawPicture(picture, &one);
        const uint8_t *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(GetGWorldPixMap(world)));
        EXPECT_EQ(std::vector<uint8_t>(base, base + c.firstBytes.size()), c.firstBytes);
        // Ends this round's world so that the next MakeCurrent saves the original port again. The
        // 16-bit world made after the loop is left to the fixture.
        TearDown();
    }
    GWorldPtr world = MakeCurrent(16, 1, 1);
    Rect one;
    MacSetRect(&one, 0, 0, 1, 1);
    DrawPicture(picture, &one);
    // Read as a 16-bit word in the machine's own byte order: five red bits, all set, and no green
    // or blue.
    EXPECT_EQ(*reinterpret_cast<uint16_t *>(GetPixBaseAddr(GetGWorldPixMap(world))), 0x7C00);
    KillPicture(picture);
}

TEST_F(DrawInto, IndexedWorldsGetTheNearestTableEntry) {
    TestImage source = PatternImage(64, 48);
    PicHandle picture = PictureOfRgb(source);
    for (OSType format : {8u, 4u, 36u}) {
        SCOPED_TRACE(format);
        GWorldPtr world = MakeCurrent(format, 64, 48);
        Rect all;
        MacSetRect(&all, 0, 0, 64, 48);
        DrawPicture(picture, &all);
        PixMapHandle pm = GetGWorldPixMap(world);
        const ColorTable &table = **(**pm).pmTable;
        const int bits = (**pm).pixelSize;
        // Squared distance over the high bytes of the table's 16-bit components, the same 8-bit
        // scale as the source pixels.
        auto distance = [&](int index, const uint8_t *rgb) {
            const RGBColor &c = table.ctTable[index].rgb;
            const int dr = (c.red >> 8) - rgb[0], dg = (c.green >> 8) - rgb[1], db = (c.blue >> 8) - rgb[2];
            return dr * dr + dg * dg + db * db;
        };
        const uint8_t *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint8_t byte = base[y * GetPixRowBytes(pm) + x * bits / 8];
                // Brings the pixel down to the low bits and masks off its neighbours. At 4 bits, x
                // = 0 shifts by 4 and x = 1 by 0; at 8 bits the shift is always 0.
                const int chosen = byte >> (8 - bits - (x * bits) % 8) & ((1 << bits) - 1);
                int best = INT32_MAX;
                // ctSize is the last valid index, so the loop includes it.
                for (int i = 0; i <= table.ctSize; ++i)
                    best = std::min(best, distance(i, source.At(x, y)));
                // Distances are compared, not indices, because several entries can be equally near
                // and each of them is acceptable.
                ASSERT_EQ(distance(chosen, source.At(x, y)), best) << x << "," << y;
            }
        TearDown();
    }
    // The last world was disposed of inside the loop. Clearing the member keeps the fixture's own
    // TearDown from passing the stale reference again.
    world_ = nullptr;
    KillPicture(picture);
}

TEST_F(DrawInto, BadPictureOrRectangleLeavesTheWorldAlone) {
    GWorldPtr world = MakeCurrent(32, 2, 2);
    Rect all;
    MacSetRect(&all, 0, 0, 2, 2);
    Handle stale = NewHandle(4);
    DisposeHandle(stale);
    DrawPicture(reinterpret_cast<PicHandle>(stale), &all);
    EXPECT_EQ(QDError(), memWZErr);
    PicHandle picture = PictureOfRgb(TestImage{1, 1, {0, 0, 0}});
    DrawPicture(picture, nullptr);
    EXPECT_EQ(QDError(), paramErr);
    // The world starts white and the valid picture is black, so even one drawn pixel would show.
    for (uint8_t v : WorldPixels(world).rgb)
        EXPECT_EQ(v, 0xFF);
    KillPicture(picture);
    KillPicture(picture);  // stale now: refused, no crash
    EXPECT_EQ(QDError(), memWZErr);
}

TEST(PictureFromGWorld, ShowsTheWorldPixelsAtEveryDepth) {
    const OSType formats[] = {1, 2, 4, 8, 16, 24, 32, 34, 36, 40, k24BGRPixelFormat};
    TestImage source = PatternImage(13, 5);
    PicHandle sourcePicture = PictureOfRgb(source);
    for (OSType format : formats) {
        SCOPED_TRACE(format);
        Rect bounds;
        // The rectangle is 13 by 5, the size of the source, so the picture is drawn unscaled.
        MacSetRect(&bounds, 100, -3, 113, 2);  // pictures keep the world's coordinates
        GWorldPtr world = nullptr;
        ASSERT_EQ(QTNewGWorld(&world, format, &bounds, nullptr, nullptr, 0), noErr);
        CGrafPtr saved;
        GDHandle savedDevice;
        GetGWorld(&saved, &savedDevice);
        SetGWorld(world, nullptr);
        DrawPicture(sourcePicture, &bounds);
        SetGWorld(saved, savedDevice);
        PicHandle picture = PictureFromGWorld(world);
        ASSERT_NE(picture, nullptr);
        Rect frame;
        ASSERT_EQ(QTLayerGetPictureFrame(picture, &frame), noErr);
        EXPECT_EQ(frame.left, 100);
        EXPECT_EQ(frame.top, -3);
        TestImage fromWorld = WorldPixels(world);
        EXPECT_EQ(PicturePixels(picture).rgb, fromWorld.rgb);
        // Only these formats keep 8 bits for each channel. The others lose colour on drawing, so
        // their picture is compared with the world's pixels and not with the source.
        if (format == 24 || format == 32 || format == k24BGRPixelFormat) {
            EXPECT_EQ(fromWorld.rgb, source.rgb);
        }
        KillPicture(picture);
        DisposeGWorld(world);
    }
    KillPicture(sourcePicture);
}

TEST(PictureWriter, NarrowAndVeryWideImagesSurvive) {
    // At 4 bytes per pixel, width 1 gives rowBytes of 4, below the 8 from which PICT rows are
    // packed; width 2 is the first packed one. Width 5000 gives 20000, more than a PICT rowBytes
    // field can hold, so it cannot be stored as a single image.
    for (int width : {1, 2, 5000}) {
        SCOPED_TRACE(width);
        TestImage source = PatternImage(width, 2);
        PicHandle picture = PictureOfRgb(source);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(PicturePixels(picture).rgb, source.rgb);
        KillPicture(picture);
    }
}

// The bytes of a one-row direct picture's row: after the 40-byte header and the 70 bytes of the
// DirectBitsRect fields comes the byte count (two bytes once rowBytes passes 250), then the packets.
std::vector<uint8_t> PackedFirstRow(PicHandle picture, int width) {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(*reinterpret_cast<Handle>(picture));
    size_t at = 110, length = bytes[at++];
    // The count is big-endian. Width 62 gives 248 and a one-byte count, width 63 gives 252 and two
    // bytes. The row must be at least 2 pixels wide, since narrower ones have no count.
    if (width * 4 > 250)
        length = length << 8 | bytes[at++];
    return std::vector<uint8_t>(bytes + at, bytes + at + length);
}

using Bytes = std::vector<uint8_t>;

// Neighbouring bytes always differ, so the writer finds no run inside such a stretch.
Bytes Distinct(int count, int first) {
    Bytes v;
    for (int i = 0; i < count; ++i)
        v.push_back(static_cast<uint8_t>(first + i));
    return v;
}
Bytes Same(int count, uint8_t value) { return Bytes(static_cast<size_t>(count), value); }
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes v;
    for (const Bytes &part : parts)
        v.insert(v.end(), part.begin(), part.end());
    return v;
}
// A literal packet starts with its length less one, so data may hold 1 to 128 bytes.
Bytes LiteralOf(const Bytes &data) { return Join({Bytes{static_cast<uint8_t>(data.size() - 1)}, data}); }
// A run packet starts with 257 less its length: 254 for 3 bytes and 129 for 128. The count must
// lie between 2 and 128.
Bytes RunOf(int count, uint8_t value) { return Bytes{static_cast<uint8_t>(257 - count), value}; }

// Pins down where packets break. Three bytes alike interrupt a literal, but two alike become a run
// only at the start of a packet; otherwise they stay in the literal. Neither kind exceeds 128
// bytes, so 130 sevens become runs of 128 and 2. A run may cross from one colour plane into the
// next, as the row is packed as a whole.
TEST(PictureWriter, PacksRowsInTheCanonicalForm) {
    // Rows are given as the writer stores them: all reds, then all greens, then all blues.
    struct Case {
        const char *name;
        std::vector<uint8_t> row;
        std::vector<uint8_t> packed;
    } cases[] = {
        {"three alike after 15 others", Join({Distinct(15, 100), Same(3, 9), Distinct(12, 150)}),
         Join({LiteralOf(Distinct(15, 100)), RunOf(3, 9), LiteralOf(Distinct(12, 150))})},
        {"three alike after 16 others", Join({Distinct(16, 100), Same(3, 9), Distinct(11, 150)}),
         Join({LiteralOf(Distinct(16, 100)), RunOf(3, 9), LiteralOf(Distinct(11, 150))})},
        {"three alike after 17 others", Join({Distinct(17, 100), Same(3, 9), Distinct(13, 150)}),
         Join({LiteralOf(Distinct(17, 100)), RunOf(3, 9), LiteralOf(Distinct(13, 150))})},
        {"three alike end the row", Join({Distinct(21, 100), Same(3, 4)}),
         Join({LiteralOf(Distinct(21, 100)), RunOf(3, 4)})},
        {"two alike stay in a literal", Join({Distinct(10, 100), Same(2, 4), Distinct(12, 150)}),
         LiteralOf(Join({Distinct(10, 100), Same(2, 4), Distinct(12, 150)}))},
        {"two alike at the end stay in the literal", Join({Distinct(22, 100), Same(2, 4)}),
         LiteralOf(Join({Distinct(22, 100), Same(2, 4)}))},
        {"two alike open a row", Join({Same(2, 4), Distinct(22, 100)}),
         Join({RunOf(2, 4), LiteralOf(Distinct(22, 100))})},
        {"literals stop at 128", Distinct(129, 1), Join({LiteralOf(Distinct(128, 1)), LiteralOf(Bytes{129})})},
        {"runs stop at 128", Join({Same(130, 7), Distinct(2, 1)}),
         Join({RunOf(128, 7), RunOf(2, 7), LiteralOf(Distinct(2, 1))})},
        {"one long run with two-byte counts", Same(300, 0), Join({RunOf(128, 0), RunOf(128, 0), RunOf(44, 0)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The row is three planes of equal length, so its size must divide by 3.
        ASSERT_EQ(c.row.size() % 3, 0u);
        const int width = static_cast<int>(c.row.size() / 3);
        TestImage image{width, 1, {}};
        // Turns the planes back into interleaved pixels. For a row of 30 bytes the width is 10,
        // and pixel 0 takes bytes 0, 10 and 20.
        for (int x = 0; x < width; ++x)
            for (int channel = 0; channel < 3; ++channel)
                image.rgb.push_back(c.row[static_cast<size_t>(channel * width + x)]);
        PicHandle picture = PictureOfRgb(image);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(PackedFirstRow(picture, width), c.packed);
        EXPECT_EQ(PicturePixels(picture).rgb, image.rgb);
        KillPicture(picture);
    }
}

TEST_F(DrawInto, UnscaledPicturesLandShiftedAndClipped) {
    // Wide enough that the row conversions run their many-pixels-at-once loops, not only their tails.
    const TestImage source = PatternImage(75, 4);
    PicHandle picture = PictureOfRgb(source);
    for (OSType format : {24u, 32u, static_cast<uint32_t>(k24BGRPixelFormat)}) {
        SCOPED_TRACE(format);
        GWorldPtr world = MakeCurrent(format, 80, 5);
        Rect destination;
        MacSetRect(&destination, -3, 2, 72, 6);  // the picture's size; three columns and one row fall outside
        DrawPicture(picture, &destination);
        EXPECT_EQ(QDError(), noErr);
        const TestImage pixels = WorldPixels(world);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 80; ++x) {
                // The destination starts at column -3 and row 2, so world pixel (x, y) shows
                // source pixel (x + 3, y - 2). Its right edge at 72 leaves eight white columns.
                const bool inside = x < 72 && y >= 2;
                const uint8_t white[3] = {255, 255, 255};
                ASSERT_EQ(std::memcmp(pixels.At(x, y), inside ? source.At(x + 3, y - 2) : white, 3), 0)
                    << x << "," << y;
            }
        TearDown();
    }
    world_ = nullptr;
    KillPicture(picture);
}

// The first two rows are intact, so a reader that drew while it decoded would leave them in the
// world. Finding it all white shows that the failure is detected before pixels are written.
TEST_F(DrawInto, PictureBadInItsLastRowDrawsNothing) {
    const TestImage source = PatternImage(4, 3);
    PicHandle good = PictureOfRgb(source);
    Handle goodBytes = reinterpret_cast<Handle>(good);
    Pict damaged;
    damaged.bytes.assign(*goodBytes, *goodBytes + GetHandleSize(goodBytes));
    // Rows of this width have one count byte; the last row's first packet is made to claim 128 bytes.
    size_t at = 110;
    // Each row is a count byte and that many packed bytes, so this steps over two rows to the
    // count byte of the third.
    for (int y = 0; y < 2; ++y)
        at += 1 + damaged.bytes[at];
    // A row of 4 pixels unpacks to 12 bytes, far fewer than the literal of 128 now claimed.
    damaged.bytes[at + 1] = 0x7F;
    PicHandle bad = damaged.Handle();
    for (OSType format : {24u, 32u}) {
        SCOPED_TRACE(format);
        GWorldPtr world = MakeCurrent(format, 4, 3);
        Rect all;
        MacSetRect(&all, 0, 0, 4, 3);
        DrawPicture(bad, &all);
        EXPECT_EQ(QDError(), paramErr);
        for (uint8_t v : WorldPixels(world).rgb)
            ASSERT_EQ(v, 0xFF);
        // Drawing into the same world must still work after the refusal, so the failed attempt may
        // leave nothing behind.
        DrawPicture(good, &all);
        EXPECT_EQ(WorldPixels(world).rgb, source.rgb);
        TearDown();
    }
    world_ = nullptr;
    KillPicture(bad);
    KillPicture(good);
}

}  // namespace
