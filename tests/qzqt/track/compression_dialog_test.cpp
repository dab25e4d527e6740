// QTVideoTrack's dialog mode: SelectCompressionSettings answered by scripts, the frame timing taken
// from the component's 16.16 rate, and the frames the component compresses, key frames and all.
#include <gtest/gtest.h>

#include <sstream>

#include "movie_host.h"
#include "qt/components.h"
#include "qt/ui.h"

using namespace movie_test;

namespace {

// Scripted answers for one test, taken away after it.
struct Answers {
    explicit Answers(const char *text) { QTLayerSetScriptedAnswers(text); }
    ~Answers() { QTLayerSetScriptedAnswers("cancel"); }
};

struct NewTrack {
    Ref movie;
    Ref track;
    std::string path;
};

NewTrack MakeTrack(PluginHost &host, const std::string &name, std::vector<qzh_value> arguments) {
    NewTrack made;
    made.path = ScratchPath(name);
    made.movie = host.CreateMovie(made.path);
    if (made.movie)
        made.track = host.Call(made.movie, "NewVideoTrack", std::move(arguments)).object();
    return made;
}

// A bar moving over a gradient, so that difference frames have something to leave out.
Ref MovingPicture(PluginHost &host, int n, int width = 64, int height = 48) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool bar = std::abs(x - (n * 2) % width) < 5;
            rgb.insert(rgb.end(), {uint8_t(bar ? 240 : x * 4), uint8_t(bar ? 240 : y * 5), uint8_t(bar ? 30 : 120)});
        }
    return Ref(qzh_picture_from_rgb(host.get(), width, height, rgb.data()));
}

void AppendFrames(PluginHost &host, const Ref &track, int count) {
    for (int n = 0; n < count; ++n)
        host.Call(track, "AppendPicture", {Obj(MovingPicture(host, n))});
}

// Releases the track (its frames go into the movie) and commits.
void Finish(PluginHost &host, NewTrack &made) {
    made.track = Ref();
    EXPECT_TRUE(host.Call(made.movie, "CommitChanges").boolean());
}

// Frame numbers of the key frames ffprobe finds in the first video stream.
std::vector<int> KeyFrames(const std::string &path, int *packets = nullptr) {
    std::string text;
    Run("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + path + "'", &text);
    std::vector<int> keys;
    std::istringstream lines(text);
    std::string line;
    int n = 0;
    for (; std::getline(lines, line); ++n)
        if (!line.empty() && line[0] == 'K')
            keys.push_back(n);
    if (packets != nullptr)
        *packets = n;
    return keys;
}

TEST(CompressionDialog, CancellingLeavesDirectModeWithTheDialogCodec) {
    PluginHost host;
    const int32_t open = QTLayerOpenComponentCount();
    for (const char *answers : {"cancel", "codec=zzzz", "quality=5000", "rate=0", "rate=-12"}) {
        SCOPED_TRACE(answers);
        Answers scripted(answers);
        NewTrack made = MakeTrack(host, "cancel.mov", {Int(64), Int(48), Dbl(10.0)});
        ASSERT_TRUE(made.track);
        EXPECT_FALSE(host.Call(made.track, "SelectCompressionSettings").boolean());
        EXPECT_EQ(QTLayerOpenComponentCount(), open);
        EXPECT_EQ(host.Text(made.track, "CompressionType"), "rpza");
        EXPECT_EQ(host.Integer(made.track, "FrameDuration"), 1);
        AppendFrames(host, made.track, 4);
        Finish(host, made);
        // Direct mode: every frame a sync sample, compressed as the record says.
        EXPECT_EQ(KeyFrames(made.path), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(StreamField(Probe(made.path), 0, "codec_tag_string"), "rpza");
    }
}

TEST(CompressionDialog, TheFrameRateComesFromTheComponentsFixedPointValue) {
    const struct {
        const char *rate;
        int32_t timeScale, frameDuration;
        double frameRate;
    } cases[] = {
        {"12.5", 125, 10, 12.5},
        {"30", 30, 1, 30.0},
        {"29.96999", 29969, 1000, 29.969},  // 1964113/65536 = 29.969986..., truncated to thousandths
        {"29.97", 2997, 100, 29.97},        // 1964114/65536 = 29.970001...
    };
    PluginHost host;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        Answers scripted((std::string("compression: rate=") + c.rate).c_str());
        NewTrack made = MakeTrack(host, "rates.mov", {Int(32), Int(24), Int(600), Int(20)});
        ASSERT_TRUE(made.track);
        EXPECT_TRUE(host.Call(made.track, "SelectCompressionSettings").boolean());
        EXPECT_EQ(host.Integer(made.track, "TimeScale"), c.timeScale);
        EXPECT_EQ(host.Integer(made.track, "FrameDuration"), c.frameDuration);
        EXPECT_DOUBLE_EQ(host.Number(made.track, "FrameRate"), c.frameRate);
    }
}

// A track of time scale 600 and frame duration 20 offers the component 30 frames a second and a key
// frame every 30; the frames are then added with the component's sync flags.
TEST(CompressionDialog, TheComponentGetsTheFrameRateAndItsKeyFramesReachTheSyncTable) {
    PluginHost host;
    Answers scripted("codec=mp4v temporal=512");
    NewTrack made = MakeTrack(host, "offered.mov", {Int(64), Int(48), Int(600), Int(20)});
    ASSERT_TRUE(made.track);
    ASSERT_TRUE(host.Call(made.track, "SelectCompressionSettings").boolean());
    EXPECT_EQ(host.Integer(made.track, "TimeScale"), 30);
    EXPECT_EQ(host.Integer(made.track, "FrameDuration"), 1);
    EXPECT_EQ(host.Text(made.track, "CompressionType"), "mp4v");
    AppendFrames(host, made.track, 61);
    Finish(host, made);
    int packets = 0;
    EXPECT_EQ(KeyFrames(made.path, &packets), (std::vector<int>{0, 30, 60}));
    EXPECT_EQ(packets, 61);
    // The sync sample table as the layer reads it back lists the same frames; the writer lets the
    // file go first, as a second editor of it is turned down.
    made.movie = Ref();
    Ref movie = host.OpenEditableMovie(made.path);
    host.Set(movie, "SaveOnClose", Bool(false));
    Ref track = host.Call(movie, "VideoTrack", {Int(1)}).object();
    ASSERT_TRUE(track);
    Track layerTrack = GetMovieIndTrack(QuickTimeMovieOf(host, movie), 1);
    std::vector<TimeValue> syncTimes;
    TimeValue time = 0;
    int16_t flags = nextTimeSyncSample | nextTimeEdgeOK;
    while (time >= 0 && syncTimes.size() < 10) {
        TimeValue next = -1;
        GetTrackNextInterestingTime(layerTrack, flags, time, fixed1, &next, nullptr);
        if (next < 0)
            break;
        syncTimes.push_back(next);
        time = next;
        flags = nextTimeSyncSample;
    }
    // Frames 0, 30 and 60 at a movie time scale of 600, 20 units a frame.
    EXPECT_EQ(syncTimes, (std::vector<TimeValue>{0, 600, 1200}));
}

TEST(CompressionDialog, SettingsChangedAfterTheDialogReachTheComponentAndDepth0DrawsIn16Bits) {
    const struct {
        const char *answers;
        const char *typeAfter;  // CompressionType set after the dialog, or null
        const char *codecTag;
        const char *pixelFormat;  // as ffprobe reports it, or null
    } cases[] = {
        {"codec=raw depth=0", nullptr, "raw ", "rgb555be"},
        {"codec=raw depth=24", nullptr, "raw ", "rgb24"},
        {"codec=raw", "jpeg", "jpeg", nullptr},
    };
    PluginHost host;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answers);
        Answers scripted(c.answers);
        NewTrack made = MakeTrack(host, "again.mov", {Int(64), Int(48), Dbl(10.0)});
        ASSERT_TRUE(made.track);
        ASSERT_TRUE(host.Call(made.track, "SelectCompressionSettings").boolean());
        if (c.typeAfter != nullptr)
            host.Set(made.track, "CompressionType", Str(c.typeAfter));
        AppendFrames(host, made.track, 3);
        Finish(host, made);
        const auto probe = Probe(made.path);
        EXPECT_EQ(StreamField(probe, 0, "codec_tag_string"), c.codecTag);
        if (c.pixelFormat != nullptr) {
            EXPECT_EQ(StreamField(probe, 0, "pix_fmt"), c.pixelFormat);
        }
        EXPECT_EQ(StreamField(probe, 0, "nb_frames"), "3");
    }
}

// A second dialog keeps the component, ends its sequence and starts the next frames afresh; the
// test picture goes with it; destroying the track closes the component.
TEST(CompressionDialog, ASecondDialogStartsANewSequenceOnTheSameComponent) {
    PluginHost host;
    const int32_t open = QTLayerOpenComponentCount();
    const int32_t dialogs = QTLayerDialogCount();
    Answers scripted("codec=raw; codec=jpeg; cancel");
    NewTrack made = MakeTrack(host, "second.mov", {Int(64), Int(48), Dbl(10.0)});
    ASSERT_TRUE(made.track);
    Ref picture = MovingPicture(host, 0, 320, 240);
    ASSERT_TRUE(host.Call(made.track, "SelectCompressionSettings", {Obj(picture)}).boolean());
    AppendFrames(host, made.track, 2);
    ASSERT_TRUE(host.Call(made.track, "SelectCompressionSettings").boolean());
    EXPECT_EQ(QTLayerOpenComponentCount(), open + 1);
    AppendFrames(host, made.track, 2);
    Track layerTrack = GetMovieIndTrack(QuickTimeMovieOf(host, made.movie), 1);
    EXPECT_EQ(GetMediaSampleDescriptionCount(GetTrackMedia(layerTrack)), 2);
    EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(layerTrack)), 4);
    // The third dialog is cancelled: the component is closed and direct mode goes on with jpeg.
    EXPECT_FALSE(host.Call(made.track, "SelectCompressionSettings").boolean());
    EXPECT_EQ(QTLayerOpenComponentCount(), open);
    AppendFrames(host, made.track, 1);
    EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(layerTrack)), 5);
    EXPECT_EQ(QTLayerDialogCount(), dialogs + 3);
    EXPECT_FALSE(host.Call(made.track, "SelectCompressionSettings").boolean());  // out of answers
    Finish(host, made);
    EXPECT_EQ(QTLayerOpenComponentCount(), open);
    // Readers that take one codec per stream still see every sample.
    EXPECT_EQ(StreamField(Probe(made.path), 0, "nb_frames"), "5");
}

TEST(CompressionDialog, DestroyingTheTrackInDialogModeClosesTheComponent) {
    PluginHost host;
    const int32_t open = QTLayerOpenComponentCount();
    Answers scripted("codec=jpeg");
    NewTrack made = MakeTrack(host, "closed.mov", {Int(32), Int(24), Dbl(5.0)});
    ASSERT_TRUE(host.Call(made.track, "SelectCompressionSettings").boolean());
    EXPECT_EQ(QTLayerOpenComponentCount(), open + 1);
    AppendFrames(host, made.track, 2);
    Finish(host, made);
    EXPECT_EQ(QTLayerOpenComponentCount(), open);
    EXPECT_EQ(StreamField(Probe(made.path), 0, "nb_frames"), "2");
}

// Without the picture's size there is no test buffer: the dialog is shown without a test image.
TEST(CompressionDialog, ATestPictureThatCannotBeDrawnLeavesTheDialogWithoutOne) {
    PluginHost host({0, nullptr, {"lockPictureDescription"}});
    Answers scripted("codec=jpeg");
    const int32_t dialogs = QTLayerDialogCount();
    NewTrack made = MakeTrack(host, "no-test.mov", {Int(32), Int(24), Dbl(5.0)});
    ASSERT_TRUE(made.track);
    Ref picture = MovingPicture(host, 0);
    EXPECT_TRUE(host.Call(made.track, "SelectCompressionSettings", {Obj(picture)}).boolean());
    EXPECT_EQ(QTLayerDialogCount(), dialogs + 1);
    EXPECT_EQ(host.Text(made.track, "CompressionType"), "jpeg");
}

}  // namespace
