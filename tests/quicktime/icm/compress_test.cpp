// Compression sequences: every listed codec writes frames ffmpeg decodes from a movie file, quality
// and key frame settings reach the encoders, and bad references are refused.
#include "support.h"

#include <algorithm>
#include <set>

namespace {

using icm_test::Code;
using icm_test::Compress;
using icm_test::Compressed;
using icm_test::Fields;
using icm_test::ListedTypes;
using icm_test::Name;
using icm_test::Settings;

// Compresses generated patterns, wraps the frames in a movie file and has ffmpeg decode them, then
// compares the pixels with the originals. Types named by this function must match exactly; the
// others must reach a least signal-to-noise ratio in decibels, where higher is closer. Further
// tests read the image description and the similarity values that come with the frames. The last
// group calls the sequence functions directly, where a sequence must be begun before frames are
// compressed and is unusable once ended.
bool IsLossless(const std::string &type) {
    return type == "raw " || type == "rle " || type == "png " || type == "tiff" || type == "tga ";
}

// The parameter is a codec type from the installed list, so a newly listed codec is tested without
// a change here.
class EveryCodec : public testing::TestWithParam<uint32_t> {};

// Three differing frames at depth 24 and a size no codec takes as it is (odd, not a multiple of 4).
TEST_P(EveryCodec, FramesDecodeFromAMovie) {
    const std::string type = Name(GetParam());
    const int32_t width = 45, height = 31;
    Settings settings;
    settings.type = GetParam();
    const Compressed compressed = Compress(settings, 24, width, height, 3);
    ASSERT_EQ(compressed.error, noErr) << type;
    ASSERT_EQ(compressed.frames.size(), 3u);
    const ImageDescription &d = Fields(compressed);
    EXPECT_EQ(d.cType, GetParam());
    // The description states its own length, extensions included, and that must equal the size of
    // the whole handle.
    EXPECT_EQ(size_t(d.idSize), compressed.description.size());
    EXPECT_GT(d.width, 0);
    EXPECT_GT(d.height, 0);
    for (const auto &frame : compressed.frames)
        EXPECT_LE(frame.size(), size_t(compressed.maxSize));
    std::vector<icm_test::Rgb> decoded;
    const std::string path = icm_test::WriteMovie(compressed, "every_" + std::to_string(GetParam()));
    ASSERT_TRUE(icm_test::DecodeWithFfmpeg(path, width, height, decoded)) << type;
    ASSERT_EQ(decoded.size(), 3u) << type;
    // A codec may describe a size other than 45 by 31. Its frames then have to reach only 16 dB
    // instead of 20, since fitting them to the original size costs fidelity.
    const bool sameSize = d.width == width && d.height == height;
    for (int i = 0; i < 3; ++i) {
        // The frame number varies the pattern, so frames that come back repeated or in the wrong
        // order are noticed.
        const icm_test::Rgb original = icm_test::Pattern(width, height, i);
        const double psnr = icm_test::Psnr(original, decoded[size_t(i)]);
        if (IsLossless(type))
            EXPECT_EQ(decoded[size_t(i)].pixels, original.pixels) << type << " frame " << i;
        else
            EXPECT_GT(psnr, sameSize ? 20.0 : 16.0) << type << " frame " << i;
    }
}

// Encoders that read the padding past the picture (smc) or keep the last frame as a reference once
// gave different bytes for the same frames from one sequence to the next.
TEST_P(EveryCodec, SameFramesCompressToTheSameBytesEveryTime) {
    Settings settings;
    settings.type = GetParam();
    settings.temporal = codecNormalQuality;
    // With a key frame every second frame, a codec that stores differences writes key, difference,
    // key, so both kinds of frame are compared.
    settings.keyFrameRate = 2;
    const Compressed first = Compress(settings, 24, 45, 31, 3);
    ASSERT_EQ(first.error, noErr);
    const Compressed second = Compress(settings, 24, 45, 31, 3);
    ASSERT_EQ(second.error, noErr);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the bytes of every frame.
    EXPECT_TRUE(first.frames == second.frames);
}

INSTANTIATE_TEST_SUITE_P(Listed, EveryCodec, testing::ValuesIn(ListedTypes()), icm_test::CodecTestName);

// Fidelity never falls as quality rises, and the extremes differ.
TEST(Compression, SpatialQualityReachesTheEncoders) {
    const std::vector<uint32_t> listed = ListedTypes();
    const int32_t width = 96, height = 64;
    const icm_test::Rgb original = icm_test::Pattern(width, height, 0);
    // These types are tested only where the list has them, because some encoders depend on how
    // libavcodec was built.
    for (const char *type : {"jpeg", "mp4v", "avc1", "cvid", "SVQ1", "mjp2", "h263", "h261"}) {
        if (std::find(listed.begin(), listed.end(), Code(type)) == listed.end())
            continue;
        std::vector<double> psnr;
        for (CodecQ quality : {0u, 512u, 1023u}) {
            Settings settings;
            settings.type = Code(type);
            settings.spatial = quality;
            const Compressed compressed = Compress(settings, 24, width, height, 1);
            ASSERT_EQ(compressed.error, noErr) << type;
            // The description must record the quality that was asked for, whatever the encoder
            // makes of it.
            EXPECT_EQ(Fields(compressed).spatialQuality, quality);
            std::vector<icm_test::Rgb> decoded;
            ASSERT_TRUE(
                icm_test::DecodeWithFfmpeg(icm_test::WriteMovie(compressed, "quality"), width, height, decoded));
            ASSERT_EQ(decoded.size(), 1u);
            psnr.push_back(icm_test::Psnr(original, decoded[0]));
        }
        // The 0.2 dB of slack forgives small dips between neighbouring settings. Results of 30.0,
        // 29.9 and 34.0 pass: 29.9 is above 29.8, 34.0 is above 29.7, and the whole gain is more
        // than 1 dB. An encoder that ignored the setting would fail the last check.
        EXPECT_GE(psnr[1], psnr[0] - 0.2) << type;
        EXPECT_GE(psnr[2], psnr[1] - 0.2) << type;
        EXPECT_GT(psnr[2], psnr[0] + 1.0) << type;
    }
}

TEST(Compression, TemporalQualityZeroMakesEveryFrameAKeyFrame) {
    for (const char *type : {"mp4v", "avc1", "rle ", "cvid", "SVQ1", "h263"}) {
        Settings settings;
        settings.type = Code(type);
        settings.temporal = 0;
        // A key frame rate of 5 would allow differences between key frames, so it must be the
        // temporal quality of 0 that rules them out.
        settings.keyFrameRate = 5;
        Compressed compressed = Compress(settings, 24, 64, 48, 8);
        ASSERT_EQ(compressed.error, noErr) << type;
        // A similarity of 0 marks a key frame; any other value means that the frame builds on the
        // one before.
        for (uint8_t similarity : compressed.similarity)
            EXPECT_EQ(similarity, 0) << type;
        EXPECT_EQ(Fields(compressed).temporalQuality, 0u);

        settings.temporal = codecNormalQuality;
        compressed = Compress(settings, 24, 64, 48, 8);
        ASSERT_EQ(compressed.error, noErr) << type;
        ASSERT_EQ(compressed.similarity.size(), 8u);
        // Frames 0 and 5 must be key frames, and 1 to 4, 6 and 7 must not be. This also shows that
        // the zeros above were not simply a value that never changes.
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(compressed.similarity[i] == 0, i % 5 == 0) << type << " frame " << i;
    }
}

TEST(Compression, DescriptionsCarryCodecSetUp) {
    struct Case {
        const char *type;
        uint32_t extension;
    } cases[] = {{"avc1", Code("avcC")}, {"mp4v", Code("esds")}};
    for (const Case &c : cases) {
        Settings settings;
        settings.type = Code(c.type);
        const Compressed compressed = Compress(settings, 24, 32, 32, 1);
        ASSERT_EQ(compressed.error, noErr) << c.type;
        // The fixed part of an image description takes 86 bytes and an atom header 8 more. The
        // size is asserted first because the lines below read that header directly.
        ASSERT_GE(compressed.description.size(), 86u + 8u);
        const uint8_t *atom = compressed.description.data() + 86;
        // Atom sizes are big-endian and count their own header, so a single extension must span
        // everything after byte 86.
        const uint32_t size = uint32_t(atom[0]) << 24 | atom[1] << 16 | atom[2] << 8 | atom[3];
        EXPECT_EQ(size, compressed.description.size() - 86);
        EXPECT_EQ(icm_test::Code(reinterpret_cast<const char *>(atom + 4)), c.extension);
    }
    Settings jpeg;
    jpeg.type = Code("jpeg");
    const Compressed compressed = Compress(jpeg, 24, 20, 10, 1);
    ASSERT_EQ(compressed.error, noErr);
    const ImageDescription &d = Fields(compressed);
    // Baseline JPEG needs no set-up data, so the description ends with its fixed part.
    EXPECT_EQ(d.idSize, 86);
    EXPECT_EQ(d.width, 20);
    EXPECT_EQ(d.height, 10);
    EXPECT_EQ(d.depth, 24);
    // A colour table ID of -1 means that the frames use no table.
    EXPECT_EQ(d.clutID, -1);
    EXPECT_EQ(d.frameCount, 1);
    // Resolution is a 16.16 fixed-point number, so 72 pixels per inch is 72 shifted left by 16.
    EXPECT_EQ(d.hRes, 72 << 16);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(d.name + 1), d.name[0]), "JPEG");
}

TEST(Compression, SequencesEndedByTokenAndRefusedAfterwards) {
    GWorldPtr world = icm_test::WorldOf(24, icm_test::Pattern(16, 16));
    ASSERT_NE(world, nullptr);
    PixMapHandle pixels = GetGWorldPixMap(world);
    Rect frame{0, 0, 16, 16};
    Handle desc = NewHandleClear(86);
    ImageSequence sequence = 0;
    ASSERT_EQ(CompressSequenceBegin(&sequence, pixels, nullptr, &frame, nullptr, 24, Code("jpeg"), nullptr,
                                    codecNormalQuality, 0, 0, nullptr, 0, desc),
              noErr);
    // This gives 65536 + 2048 = 67584 bytes, ample for a 16 by 16 JPEG, in place of asking for the
    // largest compressed size.
    std::vector<char> buffer(65536 + 16 * 16 * 8);
    int32_t size = 0;
    EXPECT_EQ(CompressSequenceFrame(sequence, pixels, &frame, 0, buffer.data(), &size, nullptr, nullptr), noErr);
    // This lies inside the pixel map but differs from the 16 by 16 the sequence was begun with,
    // hence a size error and not a parameter error.
    Rect smaller{0, 0, 8, 8};
    EXPECT_EQ(CompressSequenceFrame(sequence, pixels, &smaller, 0, buffer.data(), &size, nullptr, nullptr),
              codecSizeErr);
    // A Rect lists top, left, bottom and right, so this one is 17 rows high and reaches one row
    // past the pixel map.
    Rect outside{0, 0, 17, 16};
    EXPECT_EQ(CompressSequenceFrame(sequence, pixels, &outside, 0, buffer.data(), &size, nullptr, nullptr), paramErr);
    EXPECT_EQ(CompressSequenceFrame(sequence, nullptr, &frame, 0, buffer.data(), &size, nullptr, nullptr), paramErr);
    EXPECT_EQ(CompressSequenceFrame(sequence, pixels, &frame, 0, nullptr, &size, nullptr, nullptr), paramErr);
    EXPECT_EQ(CDSequenceEnd(sequence), noErr);
    // The arguments are those of the call that succeeded above, so only the ended sequence can be
    // the cause.
    EXPECT_EQ(CompressSequenceFrame(sequence, pixels, &frame, 0, buffer.data(), &size, nullptr, nullptr), paramErr);
    EXPECT_EQ(CDSequenceEnd(sequence), paramErr);
    // Zero and values that were never handed out must be refused like an ended sequence.
    EXPECT_EQ(CDSequenceEnd(0), paramErr);
    EXPECT_EQ(CDSequenceEnd(0x12345678), paramErr);
    EXPECT_EQ(CompressSequenceFrame(0x24000001, pixels, &frame, 0, buffer.data(), &size, nullptr, nullptr), paramErr);
    DisposeHandle(desc);
    DisposeGWorld(world);
}

TEST(Compression, BeginRefusesBadArguments) {
    GWorldPtr world = icm_test::WorldOf(24, icm_test::Pattern(16, 16));
    ASSERT_NE(world, nullptr);
    PixMapHandle pixels = GetGWorldPixMap(world);
    Rect frame{0, 0, 16, 16}, empty{0, 0, 0, 16};
    Handle desc = NewHandleClear(86);
    // Starts at a value other than 0 so that a refused begin can be seen to clear it.
    ImageSequence sequence = 77;
    // Fixes the arguments that stay the same, so each call below differs from a valid one in the
    // argument under test.
    auto begin = [&](PixMapHandle pm, const Rect *rect, int16_t depth, uint32_t type, Handle description) {
        return CompressSequenceBegin(&sequence, pm, nullptr, rect, nullptr, depth, type, nullptr, codecNormalQuality, 0,
                                     0, nullptr, 0, description);
    };
    EXPECT_EQ(begin(pixels, &frame, 24, Code("mjpb"), desc), noCodecErr);  // decode only
    EXPECT_EQ(begin(pixels, &frame, 24, Code("zzzz"), desc), noCodecErr);
    EXPECT_EQ(sequence, 0);
    EXPECT_EQ(begin(nullptr, &frame, 24, Code("jpeg"), desc), paramErr);
    EXPECT_EQ(begin(pixels, nullptr, 24, Code("jpeg"), desc), paramErr);
    EXPECT_EQ(begin(pixels, &empty, 24, Code("jpeg"), desc), paramErr);
    EXPECT_EQ(begin(pixels, &frame, 3, Code("raw "), desc), paramErr);
    EXPECT_EQ(begin(pixels, &frame, 24, Code("jpeg"), nullptr), nilHandleErr);
    // A handle that was disposed must be treated like a null one, although its value is not null.
    Handle gone = NewHandle(86);
    DisposeHandle(gone);
    EXPECT_EQ(begin(pixels, &frame, 24, Code("jpeg"), gone), nilHandleErr);
    // Called directly because the lambda always passes the address of sequence.
    EXPECT_EQ(CompressSequenceBegin(nullptr, pixels, nullptr, &frame, nullptr, 24, Code("jpeg"), nullptr, 0, 0, 0,
                                    nullptr, 0, desc),
              paramErr);
    // Starts at 1 so that the 0 checked below must have been written by the failing call.
    int32_t size = 1;
    EXPECT_EQ(GetMaxCompressionSize(pixels, &frame, 24, 0, Code("zzzz"), nullptr, &size), noCodecErr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(GetMaxCompressionSize(pixels, &frame, 24, 0, Code("jpeg"), nullptr, nullptr), paramErr);
    // The world goes first and pixels is kept, so the next call receives a pixel map whose world
    // no longer exists.
    DisposeGWorld(world);
    EXPECT_EQ(GetMaxCompressionSize(pixels, &frame, 24, 0, Code("jpeg"), nullptr, &size), paramErr);  // stale world
    DisposeHandle(desc);
}

}  // namespace

namespace {

// The described depth may differ from the requested one when a codec stores another: png asked for
// 4 describes 8, and jpeg asked for 8, 16 or 32 describes 24.
struct DepthCase {
    const char *type;
    int16_t depth;  // requested, and the world's
    int16_t describedDepth;
    double psnr;  // least fidelity to the world's pixels; 0: exactly them
};

class CodecDepth : public testing::TestWithParam<DepthCase> {};

// Codecs that take more than one depth write each one so that ffmpeg reads the world's pixels back.
TEST_P(CodecDepth, DepthsOtherThanMillionsDecode) {
    const DepthCase &c = GetParam();
    const int32_t width = 21, height = 13;
    Settings settings;
    settings.type = Code(c.type);
    settings.depth = c.depth;
    // For these depths the number itself serves as the world's pixel format, which is why it is
    // cast to an OSType.
    const Compressed compressed = Compress(settings, OSType(c.depth), width, height, 2);
    ASSERT_EQ(compressed.error, noErr);
    EXPECT_EQ(Fields(compressed).depth, c.describedDepth);
    // The expected pixels are read back from a world of the same depth and not taken from the
    // pattern, since a world of 8 or 16 bits cannot hold every colour of it. Pattern number 1 is
    // the second frame, so it is compared with decoded[1].
    GWorldPtr world = icm_test::WorldOf(OSType(c.depth), icm_test::Pattern(width, height, 1));
    const icm_test::Rgb expected = icm_test::WorldRgb(world);
    DisposeGWorld(world);
    std::vector<icm_test::Rgb> decoded;
    const std::string path =
        icm_test::WriteMovie(compressed, std::string("depth_") + c.type[0] + std::to_string(c.depth));
    ASSERT_TRUE(icm_test::DecodeWithFfmpeg(path, width, height, decoded));
    ASSERT_EQ(decoded.size(), 2u);
    if (c.psnr == 0)
        EXPECT_EQ(decoded[1].pixels, expected.pixels);
    else
        EXPECT_GT(icm_test::Psnr(decoded[1], expected), c.psnr);
}

// Depth 40 is QuickDraw's 8-bit grey, numbered as 32 + 8. Lossless types carry 0 and must match
// exactly, while smc, rpza, jpeg and mjp2 lose detail and get a limit in decibels.
INSTANTIATE_TEST_SUITE_P(
    Depths, CodecDepth,
    testing::Values(DepthCase{"rle ", 16, 16, 0}, DepthCase{"rle ", 32, 32, 0}, DepthCase{"png ", 32, 32, 0},
                    DepthCase{"png ", 8, 8, 0}, DepthCase{"png ", 40, 40, 0}, DepthCase{"png ", 4, 8, 0},
                    DepthCase{"tga ", 16, 16, 0}, DepthCase{"tga ", 32, 32, 0}, DepthCase{"tga ", 8, 8, 0},
                    DepthCase{"tga ", 40, 40, 0}, DepthCase{"tiff", 32, 32, 0}, DepthCase{"tiff", 8, 8, 0},
                    DepthCase{"tiff", 40, 40, 0}, DepthCase{"smc ", 8, 8, 30}, DepthCase{"smc ", 24, 8, 22},
                    DepthCase{"mjp2", 40, 40, 30}, DepthCase{"jpeg", 32, 24, 30}, DepthCase{"rpza", 16, 16, 24},
                    DepthCase{"jpeg", 8, 24, 30}, DepthCase{"jpeg", 16, 24, 30}),
    [](const auto &info) {
        // Test names may not contain spaces, so only letters and digits of the type are kept: "rle
        // " at depth 16 becomes "rle_16".
        std::string name;
        for (char ch : std::string(info.param.type))
            if (std::isalnum(static_cast<unsigned char>(ch)))
                name += ch;
        return name + "_" + std::to_string(info.param.depth);
    });

}  // namespace
