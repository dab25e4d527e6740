// Threads inside one compression call: a frame large enough to be shared out gives output that
// decodes to the same pixels as on one thread, for every listed codec.
#include "support.h"

#include "qt/layer.h"

namespace {

using icm_test::Compress;
using icm_test::Compressed;
using icm_test::ListedTypes;
using icm_test::Name;
using icm_test::Settings;

std::vector<icm_test::Rgb> Decoded(const Compressed &compressed, const std::string &name, int32_t width,
                                   int32_t height) {
    std::vector<icm_test::Rgb> frames;
    if (!icm_test::DecodeWithFfmpeg(icm_test::WriteMovie(compressed, name), width, height, frames))
        frames.clear();
    return frames;
}

class ThreadedCodec : public testing::TestWithParam<uint32_t> {};

TEST_P(ThreadedCodec, DecodesAsOnOneThread) {
    const std::string type = Name(GetParam());
    // Large enough to be shared out (PNG: in several pieces), odd so that no row length is round.
    const bool png = type == "png ";
    const int32_t width = png ? 641 : 321, height = png ? 481 : 241;
    Settings settings;
    settings.type = GetParam();
    Compressed single, threaded;
    {
        ThreadsSet one(1);
        single = Compress(settings, 24, width, height, 2);
    }
    {
        ThreadsSet many(8);
        threaded = Compress(settings, 24, width, height, 2);
    }
    ASSERT_EQ(single.error, noErr) << type;
    ASSERT_EQ(threaded.error, noErr) << type;
    const std::string name = "threads_" + std::to_string(GetParam());
    const std::vector<icm_test::Rgb> expected = Decoded(single, name + "_1", width, height);
    ASSERT_EQ(expected.size(), 2u) << type;
    const std::vector<icm_test::Rgb> decoded = Decoded(threaded, name + "_8", width, height);
    ASSERT_EQ(decoded.size(), 2u) << type;
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(decoded[i].pixels, expected[i].pixels) << type << " frame " << i;
    // JPEG frames are shared out as strips joined by restart markers (DRI, then RSTn); on one
    // thread there is one strip.
    if (type == "jpeg" || type == "mjpa") {
        auto restarts = [](const std::vector<uint8_t> &frame) {
            int count = 0;
            for (size_t i = 0; i + 1 < frame.size(); ++i)
                count += frame[i] == 0xFF && (frame[i + 1] == 0xDD || (frame[i + 1] & 0xF8) == 0xD0);
            return count;
        };
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(restarts(single.frames[i]), 0) << type << " frame " << i;
            EXPECT_GT(restarts(threaded.frames[i]), 1) << type << " frame " << i;
        }
    }
    if (png) {
        for (size_t i = 0; i < 2; ++i)
            EXPECT_EQ(decoded[i].pixels, icm_test::Pattern(width, height, int32_t(i)).pixels) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Listed, ThreadedCodec, testing::ValuesIn(ListedTypes()), icm_test::CodecTestName);

// Raw frames large enough to be shared out are copied in bands of rows: byte for byte as on one thread,
// from every world form into every depth.
TEST(ThreadedRawFrames, AreAsOnOneThread) {
    // Worlds of 24 bits (RGB and BGR), 32 and 16 bits, each into a raw depth of its own and another.
    const std::pair<OSType, int16_t> kForms[] = {{24, 24}, {k24BGRPixelFormat, 24}, {k32ARGBPixelFormat, 24}, {24, 32},
                                                 {16, 16}, {k32ARGBPixelFormat, 16}};
    for (const auto &[format, depth] : kForms) {
        SCOPED_TRACE(testing::Message() << "world " << format << " into depth " << depth);
        Settings settings;
        settings.depth = depth;
        Compressed single, threaded;
        {
            ThreadsSet one(1);
            single = Compress(settings, format, 1201, 901, 1);
        }
        {
            ThreadsSet many(8);
            threaded = Compress(settings, format, 1201, 901, 1);
        }
        ASSERT_EQ(single.error, noErr);
        ASSERT_EQ(threaded.error, noErr);
        ASSERT_EQ(single.frames.size(), 1u);
        EXPECT_TRUE(threaded.frames == single.frames);
    }
}

TEST(LayerThreads, ACallOverridesTheMachineUntilReset) {
    const int32_t machine = QTLayerGetThreads();
    EXPECT_GE(machine, 1);
    QTLayerSetThreads(3);
    EXPECT_EQ(QTLayerGetThreads(), 3);
    QTLayerSetThreads(-2);  // not a count: back to the default, as 0
    EXPECT_EQ(QTLayerGetThreads(), machine);
}

}  // namespace
