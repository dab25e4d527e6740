// Pictures of a few pixels: every listed encoder takes them, and codecs with a smallest size code
// them at one that ffmpeg reads back.
#include "support.h"

namespace {

using icm_test::Code;
using icm_test::Compress;
using icm_test::Compressed;
using icm_test::Fields;
using icm_test::ListedTypes;
using icm_test::Name;
using icm_test::Settings;

std::string TestName(uint32_t type) {
    std::string name;
    for (char c : Name(type))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class EveryCodecSmall : public testing::TestWithParam<uint32_t> {};

// Each side 1..8 and a few odd ones: two frames each, a coded size no smaller than the picture, and
// frames within the worst case.
TEST_P(EveryCodecSmall, TakesEverySizeFromOnePixel) {
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (int32_t w = 1; w <= 8; ++w)
        for (int32_t h = 1; h <= 8; ++h)
            sizes.emplace_back(w, h);
    for (auto size : {std::pair{13, 1}, {1, 13}, {15, 3}, {3, 15}, {17, 5}, {9, 2}, {2, 9}, {11, 7}})
        sizes.push_back(size);
    for (auto [width, height] : sizes) {
        Settings settings;
        settings.type = GetParam();
        settings.temporal = codecNormalQuality;
        const Compressed compressed = Compress(settings, 32, width, height, 2);
        ASSERT_EQ(compressed.error, noErr) << width << "x" << height;
        ASSERT_EQ(compressed.frames.size(), 2u);
        EXPECT_GE(Fields(compressed).width, width) << width << "x" << height;
        EXPECT_GE(Fields(compressed).height, height) << width << "x" << height;
        for (const auto &frame : compressed.frames)
            EXPECT_LE(frame.size(), size_t(compressed.maxSize));
    }
}

INSTANTIATE_TEST_SUITE_P(Listed, EveryCodecSmall, testing::ValuesIn(ListedTypes()),
                         [](const auto &info) { return TestName(info.param); });

struct SizeCase {
    const char *type;
    int16_t depth;
    int32_t width, height;
    int32_t codedWidth, codedHeight;
    double psnr;  // least fidelity of ffmpeg's decode to the world's pixels
};

class SmallestSize : public testing::TestWithParam<SizeCase> {};

// Regression: 'rpza' of a world with a side of 1, or 2x2, aborted the process inside the encoder,
// and 1x2, 2x5 and 5x2 came out cut short; 'SVQ1' with a side below 4 decoded as noise.
TEST_P(SmallestSize, CodedAtASizeTheCodecHolds) {
    const SizeCase &c = GetParam();
    Settings settings;
    settings.type = Code(c.type);
    settings.depth = c.depth;
    const Compressed compressed = Compress(settings, OSType(c.depth), c.width, c.height, 2);
    ASSERT_EQ(compressed.error, noErr);
    EXPECT_EQ(Fields(compressed).width, c.codedWidth);
    EXPECT_EQ(Fields(compressed).height, c.codedHeight);
    GWorldPtr world = icm_test::WorldOf(OSType(c.depth), icm_test::Pattern(c.width, c.height, 1));
    const icm_test::Rgb expected = icm_test::WorldRgb(world);
    DisposeGWorld(world);
    std::vector<icm_test::Rgb> decoded;
    const std::string path = icm_test::WriteMovie(
        compressed, std::string("small_") + c.type[0] + std::to_string(c.width) + "x" + std::to_string(c.height));
    ASSERT_TRUE(icm_test::DecodeWithFfmpeg(path, c.width, c.height, decoded));
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_GT(icm_test::Psnr(decoded[1], expected), c.psnr);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SmallestSize,
    testing::Values(
        // Grays throughout: the four-colour blocks of this libavcodec's encoder swap red and blue, which
        // grays do not show. Too small for the encoder's packet: each side at least one 4x4 block.
        SizeCase{"rpza", 40, 1, 1, 4, 4, 30}, SizeCase{"rpza", 40, 2, 2, 4, 4, 30},
        SizeCase{"rpza", 40, 1, 2, 4, 4, 30}, SizeCase{"rpza", 40, 1, 4, 4, 4, 30},
        SizeCase{"rpza", 40, 4, 1, 4, 4, 30}, SizeCase{"rpza", 40, 1, 8, 4, 8, 30},
        SizeCase{"rpza", 40, 8, 1, 8, 4, 30}, SizeCase{"rpza", 40, 2, 5, 4, 5, 30},
        SizeCase{"rpza", 40, 5, 2, 5, 4, 30}, SizeCase{"rpza", 40, 13, 1, 13, 4, 30},
        // Room enough: the picture's own size.
        SizeCase{"rpza", 40, 2, 3, 2, 3, 30}, SizeCase{"rpza", 40, 3, 3, 3, 3, 30},
        SizeCase{"rpza", 40, 2, 4, 2, 4, 30}, SizeCase{"rpza", 40, 4, 2, 4, 2, 30},
        SizeCase{"rpza", 40, 3, 5, 3, 5, 30}, SizeCase{"rpza", 40, 9, 2, 9, 2, 30},
        // Grays, so that chroma subsampling of a few pixels does not hide the noise; scaling back from
        // the coded size costs some fidelity.
        SizeCase{"SVQ1", 40, 1, 1, 4, 4, 20}, SizeCase{"SVQ1", 40, 3, 3, 4, 4, 20},
        SizeCase{"SVQ1", 40, 2, 40, 4, 40, 20}, SizeCase{"SVQ1", 40, 40, 3, 40, 4, 20},
        SizeCase{"SVQ1", 40, 5, 5, 5, 5, 20}),
    [](const auto &info) {
        return TestName(Code(info.param.type)) + "_" + std::to_string(info.param.width) + "x" +
               std::to_string(info.param.height);
    });

}  // namespace
