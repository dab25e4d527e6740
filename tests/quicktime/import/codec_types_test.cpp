// Movies of codec types the layer decodes through libavcodec, written by ffmpeg: each track says it
// decodes, and its pictures equal ffmpeg's frames.
#include <cmath>
#include <cstring>

#include "movie_support.h"

namespace {

struct CodecCase {
    const char *name;
    const char *file;
    const char *arguments;
    const char *type;  // the sample description's codec type
};

// The HEVC entries force their type with -tag:v; in the ProRes ones it follows from the profile,
// so profile 0 gives apco and profile 3 apch.
const CodecCase kCodecs[] = {
    {"prores_proxy", "apco.mov", "-c:v prores_ks -profile:v 0", "apco"},
    {"prores_lt", "apcs.mov", "-c:v prores_ks -profile:v 1", "apcs"},
    {"prores_standard", "apcn.mov", "-c:v prores_ks -profile:v 2", "apcn"},
    {"prores_hq", "apch.mov", "-c:v prores_ks -profile:v 3", "apch"},
    {"prores_4444", "ap4h.mov", "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10", "ap4h"},
    {"dnxhr", "avdh.mov", "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p", "AVdh"},
    {"hevc_hvc1", "hvc1.mov", "-c:v libx265 -tag:v hvc1 -x265-params log-level=none", "hvc1"},
    {"hevc_hev1", "hev1.mov", "-c:v libx265 -tag:v hev1 -x265-params log-level=none", "hev1"},
    {"av1", "av01.mp4", "-c:v libaom-av1 -cpu-used 8 -b:v 200k", "av01"},
    {"vp9", "vp09.mp4", "-c:v libvpx-vp9 -b:v 200k", "vp09"},
    {"mpeg4", "mp4v.mov", "-c:v mpeg4 -q:v 3", "mp4v"},
    {"mpeg2", "m2v1.mov", "-c:v mpeg2video -q:v 3", "m2v1"},
};

// MovieTest already brings the test base class, so only the parameter interface is added;
// TestWithParam would bring a second one.
class CodecTypes : public MovieTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(CodecTypes, DecodeAsFfmpegDoes) {
    const CodecCase &c = GetParam();
    const std::string path =
        Ffmpeg(c.file, std::string("-f lavfi -i testsrc2=size=256x144:rate=25:duration=1 ") + c.arguments);
    OpenedMovie opened = OpenMovie(path, fsRdPerm);
    ASSERT_EQ(opened.error, noErr) << c.name;
    Track track = GetMovieIndTrack(opened.movie, 1);
    // The handle starts empty and is sized by the call that fills it. At least 8 bytes are needed,
    // as the type lies in bytes 4 to 7.
    Handle description = NewHandle(0);
    GetMediaSampleDescription(GetTrackMedia(track), 1, description);
    ASSERT_GE(GetHandleSize(description), 8);
    OSType type = 0;
    std::memcpy(&type, *description + 4, 4);  // native order, as the handle holds it
    DisposeHandle(description);
    // The first character goes into the highest byte, so apco is 0x6170636F.
    EXPECT_EQ(type, OSType(uint32_t(uint8_t(c.type[0])) << 24 | uint8_t(c.type[1]) << 16 | uint8_t(c.type[2]) << 8 |
                           uint8_t(c.type[3])));
    char why[256];
    EXPECT_EQ(QTLayerGetTrackDecodeStatus(track, why, sizeof why), noErr) << why;
    const TimeScale scale = GetMovieTimeScale(opened.movie);
    // Each time falls in the middle of a 40 ms frame, away from its edges: times 25 they give 0.5,
    // 12.5 and 24.5, so frames 0, 12 and 24, the last of the second.
    for (double seconds : {0.02, 0.5, 0.98}) {
        PicHandle picture = GetMoviePict(opened.movie, TimeValue(seconds * scale));
        const TestImage ours = PicturePixels(picture);
        KillPicture(picture);
        const TestImage theirs = FfmpegFrame(path, std::floor(seconds * 25) / 25, 256, 144, true);
        // Close likeness is enough, not equal bytes: for 8-bit values 30 dB is a root mean square
        // error of about 8 in 255.
        EXPECT_GE(Psnr(ours, theirs), 30.0) << c.name << " at " << seconds << " s";
    }
    opened.Close();
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Types, CodecTypes, ::testing::ValuesIn(kCodecs),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
