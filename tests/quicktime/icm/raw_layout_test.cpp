// 'raw ' frames in QuickTime's own layout at every depth: the exact bytes, the colour table, and
// ffmpeg's reading of them.
#include "support.h"

namespace {

using icm_test::Code;
using icm_test::Compressed;
using icm_test::Fields;

constexpr int32_t kWidth = 3, kHeight = 2;

// Index (indexed depths) or packed colour of pixel n (0..5) of the test world.
uint32_t Value(int32_t depth, int n) {
    static const uint32_t colours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000000};
    switch (depth) {
    case 1:
    case 33: return uint32_t(n % 2);
    case 2:
    case 34: return uint32_t(n % 4);
    case 4:
    case 36: return uint32_t(n * 3 % 16);
    case 8:
    case 40: return uint32_t(n * 41 % 256);
    default: return colours[n];
    }
}

int32_t BitsOf(int32_t depth) { return depth > 32 ? depth - 32 : depth; }

// A 3x2 world whose memory is written pixel by pixel in the world's own layout.
GWorldPtr KnownWorld(int32_t depth) {
    GWorldPtr world = nullptr;
    Rect bounds{0, 0, kHeight, kWidth};
    if (QTNewGWorld(&world, OSType(depth), &bounds, nullptr, nullptr, 0) != noErr)
        return nullptr;
    PixMapHandle pm = GetGWorldPixMap(world);
    uint8_t *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm));
    const int32_t rowBytes = GetPixRowBytes(pm), bits = BitsOf(depth);
    std::memset(base, 0, size_t(rowBytes) * kHeight);
    for (int n = 0; n < kWidth * kHeight; ++n) {
        const int32_t x = n % kWidth, y = n / kWidth;
        uint8_t *row = base + y * rowBytes;
        const uint32_t v = Value(depth, n);
        if (bits <= 8)
            row[x * bits / 8] |= uint8_t(v << (8 - bits - x * bits % 8));
        else if (bits == 16)
            reinterpret_cast<uint16_t *>(row)[x] = uint16_t((v >> 19 & 31) << 10 | (v >> 11 & 31) << 5 | (v >> 3 & 31));
        else if (bits == 24)
            row[x * 3] = uint8_t(v >> 16), row[x * 3 + 1] = uint8_t(v >> 8), row[x * 3 + 2] = uint8_t(v);
        else
            row[x * 4] = 0xFF, row[x * 4 + 1] = uint8_t(v >> 16), row[x * 4 + 2] = uint8_t(v >> 8),
                    row[x * 4 + 3] = uint8_t(v);
    }
    return world;
}

Compressed CompressWorld(GWorldPtr world, int16_t depth, int frames = 1) {
    Compressed result;
    PixMapHandle pixels = GetGWorldPixMap(world);
    Rect frame{0, 0, kHeight, kWidth};
    result.error =
        GetMaxCompressionSize(pixels, &frame, depth, codecNormalQuality, Code("raw "), nullptr, &result.maxSize);
    Handle desc = NewHandleClear(86);
    ImageSequence sequence = 0;
    if (result.error == noErr)
        result.error = CompressSequenceBegin(&sequence, pixels, nullptr, &frame, nullptr, depth, Code("raw "), nullptr,
                                             codecNormalQuality, 0, 0, nullptr, 0, desc);
    std::vector<char> buffer(size_t(std::max(result.maxSize, 1)));
    for (int i = 0; i < frames && result.error == noErr; ++i) {
        int32_t size = 0;
        result.error = CompressSequenceFrame(sequence, pixels, &frame, 0, buffer.data(), &size, nullptr, nullptr);
        result.frames.emplace_back(buffer.data(), buffer.data() + size);
        result.similarity.push_back(0);
    }
    CDSequenceEnd(sequence);
    result.description.assign(*desc, *desc + GetHandleSize(desc));
    DisposeHandle(desc);
    return result;
}

// The expected frame: rows padded to even length, indices packed from the top bits, 16 bits
// big-endian, 24 bits R G B, 32 bits A R G B.
std::vector<uint8_t> ExpectedRaw(int32_t depth) {
    const int32_t bits = BitsOf(depth), rowBytes = (kWidth * bits + 15) / 16 * 2;
    std::vector<uint8_t> bytes(size_t(rowBytes) * kHeight, 0);
    for (int n = 0; n < kWidth * kHeight; ++n) {
        const int32_t x = n % kWidth, y = n / kWidth;
        uint8_t *row = bytes.data() + y * rowBytes;
        const uint32_t v = Value(depth, n);
        if (bits <= 8) {
            row[x * bits / 8] |= uint8_t(v << (8 - bits - x * bits % 8));
        } else if (bits == 16) {
            const uint16_t p = uint16_t((v >> 19 & 31) << 10 | (v >> 11 & 31) << 5 | (v >> 3 & 31));
            row[x * 2] = uint8_t(p >> 8), row[x * 2 + 1] = uint8_t(p);
        } else if (bits == 24) {
            row[x * 3] = uint8_t(v >> 16), row[x * 3 + 1] = uint8_t(v >> 8), row[x * 3 + 2] = uint8_t(v);
        } else {
            row[x * 4] = 0xFF, row[x * 4 + 1] = uint8_t(v >> 16), row[x * 4 + 2] = uint8_t(v >> 8),
                    row[x * 4 + 3] = uint8_t(v);
        }
    }
    return bytes;
}

class RawDepth : public testing::TestWithParam<int32_t> {};

TEST_P(RawDepth, FrameHasQuickTimesLayoutAndDecodes) {
    const int32_t depth = GetParam();
    GWorldPtr world = KnownWorld(depth);
    ASSERT_NE(world, nullptr);
    const Compressed compressed = CompressWorld(world, int16_t(depth));
    ASSERT_EQ(compressed.error, noErr);
    ASSERT_EQ(compressed.frames.size(), 1u);
    EXPECT_EQ(compressed.frames[0], ExpectedRaw(depth));
    EXPECT_EQ(compressed.maxSize, int32_t(ExpectedRaw(depth).size()));

    const ImageDescription &d = Fields(compressed);
    EXPECT_EQ(d.cType, Code("raw "));
    EXPECT_EQ(d.depth, depth);
    EXPECT_EQ(d.spatialQuality, uint32_t(codecLosslessQuality));
    const bool colourTable = depth <= 8;
    EXPECT_EQ(d.clutID, colourTable ? 0 : -1);
    if (colourTable) {
        // seed, flags, size, then value and 16-bit R G B per entry, all big-endian.
        const size_t entries = size_t(1) << depth;
        ASSERT_EQ(compressed.description.size(), 86 + 8 + entries * 8);
        const uint8_t *table = compressed.description.data() + 86;
        EXPECT_EQ(table[6] << 8 | table[7], int(entries - 1));
        const icm_test::Rgb world_rgb = icm_test::WorldRgb(world);
        // Pixel 0's index is 0 at every depth: its entry is the world's colour of that pixel.
        const uint8_t *entry = table + 8;
        EXPECT_EQ(entry[2], world_rgb.pixels[0]);
        EXPECT_EQ(entry[4], world_rgb.pixels[1]);
        EXPECT_EQ(entry[6], world_rgb.pixels[2]);
    } else {
        EXPECT_EQ(compressed.description.size(), 86u);
    }

    // ffmpeg's raw decoder reads 3-pixel 24-bit rows without the padding its own muxer writes
    // (wider rows it reads right), so this one is checked by its bytes alone.
    if (depth == 24)
        return DisposeGWorld(world);
    std::vector<icm_test::Rgb> decoded;
    const std::string path = icm_test::WriteMovie(compressed, "raw" + std::to_string(depth));
    ASSERT_TRUE(icm_test::DecodeWithFfmpeg(path, kWidth, kHeight, decoded));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].pixels, icm_test::WorldRgb(world).pixels);
    DisposeGWorld(world);
}

INSTANTIATE_TEST_SUITE_P(Depths, RawDepth, testing::Values(1, 2, 4, 8, 16, 24, 32, 34, 36, 40),
                         [](const auto &info) { return "depth" + std::to_string(info.param); });

// A world of another depth is converted: colours to the nearest entry of the standard table, gray
// by brightness, '24BG' byte order turned round.
TEST(RawConversion, OtherSourceDepthsReachTheRequestedLayout) {
    GWorldPtr world = KnownWorld(24);
    ASSERT_NE(world, nullptr);
    Compressed eight = CompressWorld(world, 8);
    ASSERT_EQ(eight.error, noErr);
    // Pure red, green and blue are in the standard table's colour cube; white is 0 and black 255.
    EXPECT_EQ(eight.frames[0][0], 35);   // FF0000: red step 0, green 5, blue 5 -> 0*36 + 5*6 + 5
    EXPECT_EQ(eight.frames[0][1], 185);  // 00FF00
    EXPECT_EQ(eight.frames[0][2], 210);  // 0000FF
    EXPECT_EQ(eight.frames[0][3], 0);    // row padding
    EXPECT_EQ(eight.frames[0][5], 0);    // white
    EXPECT_EQ(eight.frames[0][6], 255);  // black

    Compressed gray = CompressWorld(world, 40);
    ASSERT_EQ(gray.error, noErr);
    EXPECT_EQ(Fields(gray).clutID, -1);
    EXPECT_EQ(gray.frames[0][5], 0x00);  // white is 0 in QuickTime's grays
    EXPECT_EQ(gray.frames[0][6], 0xFF);

    Compressed thousands = CompressWorld(world, 16);
    ASSERT_EQ(thousands.error, noErr);
    EXPECT_EQ(thousands.frames[0], ExpectedRaw(16));

    Compressed best = CompressWorld(world, 0);  // the source's own depth
    ASSERT_EQ(best.error, noErr);
    EXPECT_EQ(Fields(best).depth, 24);
    DisposeGWorld(world);

    GWorldPtr bgr = nullptr;
    Rect bounds{0, 0, kHeight, kWidth};
    ASSERT_EQ(QTNewGWorld(&bgr, k24BGRPixelFormat, &bounds, nullptr, nullptr, 0), noErr);
    uint8_t *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(GetGWorldPixMap(bgr)));
    base[0] = 0x01, base[1] = 0x02, base[2] = 0x03;  // B G R of the first pixel
    Compressed swapped = CompressWorld(bgr, 24);
    ASSERT_EQ(swapped.error, noErr);
    EXPECT_EQ(swapped.frames[0][0], 0x03);
    EXPECT_EQ(swapped.frames[0][1], 0x02);
    EXPECT_EQ(swapped.frames[0][2], 0x01);
    DisposeGWorld(bgr);
}

}  // namespace
