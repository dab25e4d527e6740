// Frames compressed straight from packed DIBs: the same bytes as the same pictures drawn into the
// 24-bit world the sequence began with, whichever way the DIB's rows are stored.
#include "support.h"

#include <algorithm>

namespace {

using icm_test::Compress;
using icm_test::Compressed;
using icm_test::ListedTypes;
using icm_test::Pattern;
using icm_test::Settings;

struct PackedDib {
    void *bytes = nullptr;
    int32_t size = 0;
    PackedDib(const icm_test::Rgb &image, bool topDown) {
        bytes = QTLayerPackedDIBFromRGB(image.width, image.height, image.pixels.data(), &size);
        if (bytes == nullptr || !topDown)
            return;
        // The same rows from the top, told by a negative height.
        auto *dib = static_cast<uint8_t *>(bytes);
        const size_t stride = (size_t(image.width) * 3 + 3) / 4 * 4;
        for (int32_t y = 0; y < image.height / 2; ++y)
            std::swap_ranges(dib + 40 + stride * size_t(y), dib + 40 + stride * size_t(y + 1),
                             dib + 40 + stride * size_t(image.height - 1 - y));
        const int32_t height = -image.height;
        std::memcpy(dib + 8, &height, 4);
    }
    ~PackedDib() { DisposePackedDIB(bytes); }
};

// The sequence begins from a 24-bit world, as a track's offscreen; each frame comes from a DIB.
Compressed CompressDibs(const Settings &settings, int32_t width, int32_t height, int count, bool topDown) {
    return icm_test::CompressWith(
        settings, 24, width, height, count,
        [&](int i, GWorldPtr, ImageSequence sequence, char *buffer, int32_t *size, uint8_t *similarity) {
            const PackedDib dib(Pattern(width, height, i), topDown);
            return QTLayerCompressSequencePackedDIB(sequence, dib.bytes, dib.size, buffer, size, similarity);
        });
}

void ExpectSameFrames(const Settings &settings, int32_t width, int32_t height, int count) {
    const Compressed drawn = Compress(settings, 24, width, height, count);
    ASSERT_EQ(drawn.error, noErr);
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down rows" : "bottom-up rows");
        const Compressed fromDibs = CompressDibs(settings, width, height, count, topDown);
        ASSERT_EQ(fromDibs.error, noErr);
        EXPECT_EQ(fromDibs.description, drawn.description);
        EXPECT_EQ(fromDibs.similarity, drawn.similarity);
        ASSERT_EQ(fromDibs.frames.size(), drawn.frames.size());
        for (size_t i = 0; i < drawn.frames.size(); ++i)
            EXPECT_TRUE(fromDibs.frames[i] == drawn.frames[i]) << "frame " << i;
    }
}

class DibFrames : public testing::TestWithParam<uint32_t> {};

// An odd size, whose DIB rows carry padding, with key and delta frames for the codecs that have them.
TEST_P(DibFrames, AreTheFramesOfTheDrawnPictures) {
    Settings settings;
    settings.type = GetParam();
    settings.temporal = codecNormalQuality;
    settings.keyFrameRate = 2;
    ExpectSameFrames(settings, 45, 31, 3);
}

INSTANTIATE_TEST_SUITE_P(Listed, DibFrames, testing::ValuesIn(ListedTypes()), icm_test::CodecTestName);

// Frames large enough to be written on several threads, for the layer's own writers.
TEST(DibFrames, LargeFramesOfTheLayersWritersAreTheDrawnOnes) {
    for (const char *type : {"raw ", "jpeg", "png "}) {
        SCOPED_TRACE(type);
        Settings settings;
        settings.type = icm_test::Code(type);
        ExpectSameFrames(settings, 641, 480, 2);
    }
}

// A DIB the call does not read as it stands compresses nothing: the next frame is still the first.
TEST(DibFrames, OtherDibsAreRefusedWithNothingCompressed) {
    Settings settings;
    settings.type = icm_test::Code("mp4v");
    settings.temporal = codecNormalQuality;
    settings.keyFrameRate = 2;
    const Compressed drawn = Compress(settings, 24, 32, 16, 2);
    ASSERT_EQ(drawn.error, noErr);

    GWorldPtr world = icm_test::WorldOf(24, Pattern(32, 16, 0));
    PixMapHandle pixels = GetGWorldPixMap(world);
    Rect frame{0, 0, 16, 32};
    ImageDescriptionHandle desc = NewHandleClear(86);
    ImageSequence sequence = 0;
    ASSERT_EQ(
        CompressSequenceBegin(&sequence, pixels, nullptr, &frame, nullptr, 24, settings.type, nullptr, settings.spatial,
                              settings.temporal, settings.keyFrameRate, nullptr, codecFlagUpdatePreviousComp, desc),
        noErr);
    std::vector<char> buffer(size_t(drawn.maxSize));
    int32_t size = 0;
    const PackedDib wrongSize(Pattern(31, 16, 0), false);
    EXPECT_EQ(
        QTLayerCompressSequencePackedDIB(sequence, wrongSize.bytes, wrongSize.size, buffer.data(), &size, nullptr),
        codecSizeErr);
    std::vector<uint8_t> deep(40 + 32 * 16 * 4, 0x80);  // 32 bits a pixel, uncompressed
    const int32_t header[] = {40, 32, 16};
    std::memcpy(deep.data(), header, sizeof header);
    const uint16_t planesAndBits[] = {1, 32};
    std::memcpy(deep.data() + 12, planesAndBits, sizeof planesAndBits);
    std::memset(deep.data() + 16, 0, 24);
    EXPECT_EQ(
        QTLayerCompressSequencePackedDIB(sequence, deep.data(), int32_t(deep.size()), buffer.data(), &size, nullptr),
        paramErr);
    const PackedDib cut(Pattern(32, 16, 0), false);
    EXPECT_EQ(QTLayerCompressSequencePackedDIB(sequence, cut.bytes, cut.size - 1, buffer.data(), &size, nullptr),
              paramErr);
    EXPECT_EQ(QTLayerCompressSequencePackedDIB(sequence, nullptr, -1, buffer.data(), &size, nullptr), paramErr);
    EXPECT_EQ(QTLayerCompressSequencePackedDIB(0, cut.bytes, cut.size, buffer.data(), &size, nullptr), paramErr);
    for (int i = 0; i < 2; ++i) {
        const PackedDib dib(Pattern(32, 16, i), false);
        ASSERT_EQ(QTLayerCompressSequencePackedDIB(sequence, dib.bytes, dib.size, buffer.data(), &size, nullptr),
                  noErr);
        EXPECT_TRUE(std::vector<uint8_t>(buffer.data(), buffer.data() + size) == drawn.frames[size_t(i)])
            << "frame " << i;
    }
    CDSequenceEnd(sequence);
    DisposeHandle(desc);
    DisposeGWorld(world);
}

}  // namespace
