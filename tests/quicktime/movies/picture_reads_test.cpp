// Pictures of movies large enough for the decoder's threads: whatever the order of the reads (in
// order, backwards, at random, the same time twice) and however many threads decode, each picture is
// the one a movie opened for that single read on one thread gives. A frame keeps its pixels as the
// DIB a host picture takes, and still acts as any picture.
#include <algorithm>

#include "movie_support.h"

namespace {

constexpr int kFrames = 30, kRate = 10;

struct ReadCase {
    const char *name;
    const char *arguments;  // after the input
    int width, height;
};

const ReadCase kCases[] = {
    // Reordered frames on B-frame pyramids, tagged BT.709 as HD sources are; MPEG-4's B-frames before
    // a key frame refer to the frames before it.
    {"h264_b_frames",
     "-c:v libx264 -pix_fmt yuv420p -g 12 -bf 3 -colorspace bt709 -color_primaries bt709 -color_trc bt709", 320, 240},
    {"h264_no_b_frames", "-c:v libx264 -pix_fmt yuv420p -g 12 -bf 0", 320, 240},
    {"mpeg4_b_frames", "-c:v mpeg4 -q:v 4 -g 12 -bf 2", 320, 240},
    // Frame threads on a codec of key frames only, at an odd size for the conversion's row ends.
    {"png_odd_size", "-vf scale=321:241 -c:v png", 321, 241},
    {"mjpeg", "-vf scale=330:250 -c:v mjpeg -q:v 3", 330, 250},
};

class PictureReadsTest : public MovieTest, public ::testing::WithParamInterface<ReadCase> {
protected:
    void TearDown() override {
        QTLayerSetThreads(0);
        MovieTest::TearDown();
    }

    std::string Make() {
        const ReadCase &c = GetParam();
        return Ffmpeg(std::string(c.name) + ".mov",
                      "-f lavfi -i testsrc2=size=320x240:rate=" + std::to_string(kRate) + ":duration=3 " + c.arguments);
    }

    static TestImage PictureAt(Movie movie, int frame) {
        const TimeValue time = TimeValue((2 * int64_t(frame) + 1) * GetMovieTimeScale(movie) / (2 * kRate));
        PicHandle picture = GetMoviePict(movie, time);
        TestImage pixels = picture ? PicturePixels(picture) : TestImage{};
        KillPicture(picture);
        return pixels;
    }
};

TEST_P(PictureReadsTest, EveryOrderAndThreadCountGivesTheSinglePictures) {
    const std::string path = Make();
    // The reference: one movie opened per picture, decoded on one thread.
    QTLayerSetThreads(1);
    std::vector<TestImage> alone;
    for (int frame = 0; frame < kFrames; ++frame) {
        OpenedMovie opened = OpenMovie(path, fsRdPerm);
        ASSERT_EQ(opened.error, noErr);
        alone.push_back(PictureAt(opened.movie, frame));
        ASSERT_EQ(alone.back().width, GetParam().width) << frame;
        opened.Close();
    }
    std::vector<int> order;
    for (int frame = 0; frame < kFrames; ++frame)
        order.push_back(frame);
    for (int frame = kFrames - 1; frame >= kFrames - 8; --frame)
        order.push_back(frame);
    // Ahead in the same run of frames, past the next key frame, back, the same frame twice.
    for (int frame : {2, 5, 6, 6, 13, 29, 0, 11, 12, 24, 23, 1, 17, 18, 19, 3})
        order.push_back(frame);
    for (int threads : {1, 0}) {
        QTLayerSetThreads(threads);
        OpenedMovie opened = OpenMovie(path, fsRdPerm);
        ASSERT_EQ(opened.error, noErr);
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(PictureAt(opened.movie, order[i]).rgb, alone[size_t(order[i])].rgb)
                << "threads " << threads << ", read " << i << ", frame " << order[i];
        opened.Close();
    }
}

int32_t DibHeight(const void *dib) {
    const auto *p = static_cast<const uint8_t *>(dib) + 8;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

TestImage DibPixels(const void *dib, int32_t size) {
    int32_t w = 0, h = 0;
    uint8_t *rgb = nullptr;
    const OSErr err = QTLayerPackedDIBToRGB(dib, size, &w, &h, &rgb);
    return TakeRgb(err, w, h, rgb);
}

// A movie's frame keeps its pixels as a DIB for the host, and is a picture like any other: its DIB,
// its bottom-up copy, its pixels and its PICT data once asked for all show the same frame.
TEST_F(MovieTest, FramePictureKeepsItsPixelsAsADib) {
    const std::string path =
        Ffmpeg("dib.mov", "-f lavfi -i testsrc2=size=320x240:rate=10:duration=1 -c:v libx264 -pix_fmt yuv420p");
    OpenedMovie opened = OpenMovie(path, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    PicHandle picture = GetMoviePict(opened.movie, GetMovieTimeScale(opened.movie) / 2);
    ASSERT_NE(picture, nullptr);
    int32_t size = 0;
    const auto *kept = static_cast<const uint8_t *>(QTLayerPicturePackedDIB(picture, &size));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(DibHeight(kept), -240);  // rows from the top
    const TestImage pixels = PicturePixels(picture);
    ASSERT_EQ(pixels.width, 320);
    EXPECT_EQ(DibPixels(kept, size).rgb, pixels.rgb);
    int32_t copySize = 0;
    void *copy = PictureToPackedDIB(picture, &copySize);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(DibHeight(copy), 240);  // rows from the bottom
    EXPECT_EQ(DibPixels(copy, copySize).rgb, pixels.rgb);
    DisposePackedDIB(copy);
    // The PICT data, made when the handle's size is asked for, draws the same pixels.
    EXPECT_GT(GetHandleSize(reinterpret_cast<Handle>(picture)), 512);
    EXPECT_EQ(QTLayerPicturePackedDIB(picture, nullptr), nullptr);
    EXPECT_EQ(PicturePixels(picture).rgb, pixels.rgb);
    KillPicture(picture);
    opened.Close();
}

INSTANTIATE_TEST_SUITE_P(Codecs, PictureReadsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

}  // namespace
