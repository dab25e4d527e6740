// Movie files against ffmpeg and ffprobe: files ffmpeg makes open with the tracks ffprobe sees and
// show the frames ffmpeg decodes; files written here read back in ffprobe; writes survive a stop at
// any step; damaged files are refused cleanly.
#include <fstream>
#include <iterator>

#include "movie_support.h"

namespace {

// Checks the movie file calls against ffmpeg and ffprobe. Each test makes or creates a file, opens
// it through the toolbox and compares the result with what those programs, the file's bytes or a
// second opening show. The first fixture repeats its tests for each codec row and only reads. The
// second starts from one H.264 movie or a new file, and covers changing, adding, refusing and
// interrupting writes. Write tests close a movie before opening its file again, so the second look
// comes from the disk and not from the movie in memory.
constexpr const char *kTestSource = "-f lavfi -i testsrc=size=64x48:rate=10:duration=2 ";
constexpr const char *kSine = "-f lavfi -i sine=frequency=440:duration=2 ";

// One row gives one instance of each FfmpegFileTest test. The name becomes both the file name and
// the test's suffix, so it must be unique and made of letters, digits or underscores.
struct FfmpegCase {
    const char *name;
    const char *arguments;  // after the inputs
    bool withSound;
    double tolerance;  // mean absolute difference per channel against ffmpeg's own decode
    bool indexed;      // frames with a palette
};

// A tolerance of 0 demands the very pixels ffmpeg decodes. The lossy codecs get 1 or 3 levels out
// of 255, because two correct decoders may round differently. The -g 10 rows force a key frame at
// least every ten frames, so a file of 20 frames holds more than one.
const FfmpegCase kCases[] = {
    {"png", "-c:v png", false, 0, false},
    {"qtrle", "-c:v qtrle", true, 0, false},
    {"raw24", "-c:v rawvideo -pix_fmt rgb24", false, 0, false},
    {"raw32", "-c:v rawvideo -pix_fmt argb", false, 0, false},
    {"raw16", "-c:v rawvideo -pix_fmt rgb555be", false, 0.5, false},
    {"raw8", "-c:v rawvideo -pix_fmt pal8", false, 0, true},
    {"rawgray", "-c:v rawvideo -pix_fmt gray", false, 0, true},
    {"raw1", "-c:v rawvideo -pix_fmt monob", false, 0, false},
    {"smc", "-c:v smc -pix_fmt pal8", false, 0, true},
    {"rpza", "-c:v rpza", false, 1, false},
    {"cinepak", "-c:v cinepak", false, 1, false},
    {"mjpeg", "-c:v mjpeg -q:v 3", true, 3, false},
    {"mpeg4", "-c:v mpeg4 -q:v 3 -g 10", false, 3, false},
    {"svq1", "-c:v svq1", false, 3, false},
    {"h264", "-c:v libx264 -pix_fmt yuv420p -g 10", true, 3, false},
};

class FfmpegFileTest : public MovieTest, public ::testing::WithParamInterface<FfmpegCase> {
protected:
    // Options in an ffmpeg command apply to the next file named, so both inputs come first and the
    // codec options follow them, ahead of the output. The qtrle row, for example, becomes the test
    // picture, the sine, "-c:v qtrle" and then "-c:a pcm_s16be". The source strings end in a space
    // so that they can be joined as they are.
    std::string Make() {
        const FfmpegCase &c = GetParam();
        std::string arguments = std::string(kTestSource) + (c.withSound ? kSine : "") + c.arguments;
        if (c.withSound)
            arguments += " -c:a pcm_s16be";
        return Ffmpeg(std::string(c.name) + ".mov", arguments);
    }
};

// The error of the call is not looked at. If nothing is stored, the result stays 0, which equals
// neither the video nor the sound type, so the comparison in the caller fails.
OSType MediaTypeOf(Track track) {
    OSType type = 0;
    GetMediaHandlerDescription(GetTrackMedia(track), &type, nullptr, nullptr);
    return type;
}

// The streams are probed first and the track count is asserted before the loop, because the loop
// indexes both lists together and would otherwise run past the shorter one.
TEST_P(FfmpegFileTest, TracksMatchFfprobe) {
    const std::string path = Make();
    const std::vector<ProbedStream> streams = ProbeStreams(path);
    OpenedMovie opened = OpenMovie(path);
    ASSERT_EQ(opened.error, noErr);
    ASSERT_EQ(GetMovieTrackCount(opened.movie), int32_t(streams.size()));
    // Streams count from 0 and toolbox tracks from 1, so streams[0] is held against track 1. This
    // also requires the tracks to keep the order of the file.
    for (size_t i = 0; i < streams.size(); ++i) {
        Track track = GetMovieIndTrack(opened.movie, int32_t(i + 1));
        Media media = GetTrackMedia(track);
        // A stream that is not video is expected to be sound, which suffices because the rows make
        // nothing else.
        EXPECT_EQ(MediaTypeOf(track), streams[i].type == "video" ? OSType(VideoMediaType) : OSType(SoundMediaType));
        EXPECT_EQ(GetTrackID(track), streams[i].trackId);
        EXPECT_EQ(GetMediaTimeScale(media), streams[i].timeScale);
        // Both durations are in units of the media's own time scale, not the movie's, so they can
        // be compared exactly without rounding.
        EXPECT_EQ(GetMediaDuration(media), streams[i].durationTs);
        EXPECT_EQ(GetMediaSampleCount(media), streams[i].frames);
        EXPECT_EQ(GetTrackMovie(track), opened.movie);
    }
    // The movie lasts the two seconds of its sources, whatever its time scale.
    EXPECT_NEAR(double(GetMovieDuration(opened.movie)) / GetMovieTimeScale(opened.movie), 2.0, 0.05);
    Rect box;
    GetMovieBox(opened.movie, &box);
    EXPECT_EQ(box.right - box.left, 64);
    EXPECT_EQ(box.bottom - box.top, 48);
    opened.Close();
}

TEST_P(FfmpegFileTest, PictureIsTheFrameFfmpegDecodes) {
    const std::string path = Make();
    OpenedMovie opened = OpenMovie(path);
    ASSERT_EQ(opened.error, noErr);
    // At ten frames a second these times fall on frames 0, 7, 12 and 19, the last being the final
    // frame of the file. For codecs that store differences, the later ones come out right only if
    // decoding starts from an earlier key frame.
    for (double seconds : {0.0, 0.7, 1.2, 1.9}) {
        // Seconds become movie time units, with any fraction cut off: at a scale of 600, 1.2 s
        // would be 720.
        PicHandle picture = GetMoviePict(opened.movie, TimeValue(seconds * GetMovieTimeScale(opened.movie)));
        ASSERT_NE(picture, nullptr) << seconds;
        // The pixels are taken out before KillPicture, since the picture belongs to the test and
        // is gone after that call.
        const TestImage ours = PicturePixels(picture);
        KillPicture(picture);
        const TestImage theirs = FfmpegFrame(path, seconds, 64, 48, GetParam().indexed);
        EXPECT_LE(MeanDifference(ours, theirs), GetParam().tolerance) << "at " << seconds << " s";
    }
    opened.Close();
}

// The row's name replaces the plain index in the test's name, so a failure reads as ".../h264" and
// one codec can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Codecs, FfmpegFileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FfmpegCase> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

constexpr OSType kTitle = OSType(kUserDataTextFullName);
// ffmpeg writes its texts under the ISO code 'und'.
constexpr int16_t kUndetermined = 0x55C4;

// The tests here alter a movie and look at the file afterwards. The title "Old" is what tells the
// movie before a write from the one after it.
class MovieWriteTest : public MovieTest {
protected:
    // Two seconds of H.264 video (with an edit list hiding its B-frame delay) and sound, titled "Old".
    std::string MakeSource(const std::string &name = "source.mov") {
        // The result has two tracks with the video first; the offset test relies on track 1 being
        // the video, and others on the count of 2.
        return Ffmpeg(name, std::string(kTestSource) + kSine +
                                "-c:v libx264 -pix_fmt yuv420p -g 10 -c:a pcm_s16be -metadata title=Old");
    }
};

// Only texts are changed, so every stream value probed before the write must come back the same
// after it.
TEST_F(MovieWriteTest, UpdatedMovieReadsBackInFfprobe) {
    const std::string path = MakeSource();
    const std::vector<ProbedStream> before = ProbeStreams(path);
    OpenedMovie opened = OpenMovie(path);
    ASSERT_EQ(opened.error, noErr);
    // The language code 0x55C4 packs 'und' as three five-bit letters counted from a = 1: u is 21,
    // n is 14 and d is 4.
    EXPECT_EQ(MovieText(opened.movie, kTitle, kUndetermined), "Old");
    // Texts are looked up by region as well as type, so the title is not found under region 0.
    EXPECT_EQ(MovieText(opened.movie, kTitle, 0), "");
    // The same type and region replaces "Old", while the next call, with region 1, adds a second
    // title beside it.
    ASSERT_EQ(SetMovieText(opened.movie, kTitle, "Hello", kUndetermined), noErr);
    ASSERT_EQ(SetMovieText(opened.movie, kTitle, "Bonjour", 1), noErr);
    ASSERT_EQ(SetMovieText(opened.movie, OSType(kUserDataTextComment), "Note", 0), noErr);
    ASSERT_EQ(UpdateMovieResource(opened.movie, opened.refNum, movieInDataForkResID, nullptr), noErr);
    opened.Close();

    const std::vector<ProbedStream> after = ProbeStreams(path);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].type, before[i].type);
        EXPECT_EQ(after[i].trackId, before[i].trackId);
        EXPECT_EQ(after[i].timeScale, before[i].timeScale);
        EXPECT_EQ(after[i].durationTs, before[i].durationTs);
        EXPECT_EQ(after[i].frames, before[i].frames);
    }
    EXPECT_EQ(ProbeTag(path, "title"), "Hello");
    EXPECT_EQ(ProbeTag(path, "comment"), "Note");

    // The old movie stays in the file as 'free' space, ahead of the new one.
    const std::vector<TopLevelAtom> atoms = TopLevelAtoms(FileBytes(path));
    // Each four-letter type is followed by a space, so finding "free moov" means that the two
    // atoms are neighbours. A file might give "ftyp wide mdat free moov ".
    std::string order;
    for (const TopLevelAtom &atom : atoms)
        order += atom.type + " ";
    EXPECT_NE(order.find("free moov"), std::string::npos) << order;

    OpenedMovie reopened = OpenMovie(path);
    ASSERT_EQ(reopened.error, noErr);
    EXPECT_EQ(MovieText(reopened.movie, kTitle, kUndetermined), "Hello");
    EXPECT_EQ(MovieText(reopened.movie, kTitle, 1), "Bonjour");
    // Both languages live in one item of the title type, so the count is 1 and not 2.
    EXPECT_EQ(CountUserDataType(GetMovieUserData(reopened.movie), kTitle), 1);
    reopened.Close();
}

TEST_F(MovieWriteTest, TrackOffsetBecomesAnEmptyEditOthersSee) {
    const std::string path = MakeSource();
    OpenedMovie opened = OpenMovie(path);
    ASSERT_EQ(opened.error, noErr);
    const TimeScale scale = GetMovieTimeScale(opened.movie);
    Track video = GetMovieIndTrack(opened.movie, 1);
    // Half of the time scale is half a second. The track's two seconds then end at 2.5, as its
    // duration includes the offset.
    SetTrackOffset(video, scale / 2);
    EXPECT_EQ(GetTrackOffset(video), scale / 2);
    EXPECT_NEAR(double(GetTrackDuration(video)) / scale, 2.5, 0.01);
    ASSERT_EQ(UpdateMovieResource(opened.movie, opened.refNum, movieInDataForkResID, nullptr), noErr);

    // Before the video starts the picture is white; half a second later it is the first frame.
    PicHandle early = GetMoviePict(opened.movie, scale / 4);
    const TestImage white = PicturePixels(early);
    KillPicture(early);
    // all_of is true for an empty range, so without this check a picture with no pixels would pass
    // as white.
    ASSERT_FALSE(white.rgb.empty());
    EXPECT_TRUE(std::all_of(white.rgb.begin(), white.rgb.end(), [](uint8_t v) { return v == 0xFF; }));
    // Movie time scale / 2 is now the start of the video's media. ffmpeg is asked for 0.5 s of the
    // rewritten file, so both sides take the offset into account.
    PicHandle first = GetMoviePict(opened.movie, scale / 2);
    EXPECT_LE(MeanDifference(PicturePixels(first), FfmpegFrame(path, 0.5, 64, 48)), 3);
    KillPicture(first);
    opened.Close();

    // ffprobe prints the bare number. If it prints nothing, atof gives 0 and the check against 0.5
    // fails.
    const std::string start =
        RunCommand("ffprobe -v error -select_streams v -show_entries stream=start_time -of csv=p=0 '" + path + "'");
    EXPECT_NEAR(std::atof(start.c_str()), 0.5, 0.01) << start;
}

TEST_F(MovieWriteTest, CreatedFilesHoldAMovieOnlyOnceAdded) {
    const std::string path = PathOf("new.mov");
    // Three bytes that are no movie stand in the way, to show that creation refuses an existing
    // file unless told to delete it.
    WriteFileBytes(path, {1, 2, 3});
    const FSSpec spec = SpecOf(path);
    int16_t refNum = 0;
    Movie movie = nullptr;
    const int32_t flags = createMovieFileDeleteCurFile | createMovieFileDontCreateResFile | newMovieActive;
    EXPECT_EQ(CreateMovieFile(&spec, kMovieFileCreator, smRoman, createMovieFileDontCreateResFile, &refNum, &movie),
              dupFNErr);
    ASSERT_EQ(CreateMovieFile(&spec, kMovieFileCreator, smRoman, flags, &refNum, &movie), noErr);
    EXPECT_EQ(FileBytes(path).size(), 0u);
    // An update replaces a movie already in the file. The file is still empty although a movie
    // exists in memory, so there is nothing to replace and opening finds none either.
    EXPECT_EQ(UpdateMovieResource(movie, refNum, movieInDataForkResID, nullptr), resNotFound);
    Movie none = nullptr;
    int16_t resId = 0;
    EXPECT_EQ(NewMovieFromFile(&none, refNum, &resId, nullptr, 0, nullptr), noMovieFound);
    EXPECT_EQ(none, nullptr);

    // Cleared so that the ID checked below is known to come from AddMovieResource. Once the movie
    // has been added, the same update that failed above succeeds.
    resId = 0;
    ASSERT_EQ(AddMovieResource(movie, refNum, &resId, nullptr), noErr);
    EXPECT_EQ(resId, movieInDataForkResID);
    ASSERT_EQ(UpdateMovieResource(movie, refNum, movieInDataForkResID, nullptr), noErr);
    DisposeMovie(movie);
    CloseMovieFile(refNum);

    OpenedMovie opened = OpenMovie(path);
    ASSERT_EQ(opened.error, noErr);
    // An empty movie is still a valid one: no tracks, no duration, and the time scale of 600 that
    // a new movie starts with.
    EXPECT_EQ(GetMovieTrackCount(opened.movie), 0);
    EXPECT_EQ(GetMovieDuration(opened.movie), 0);
    EXPECT_EQ(GetMovieTimeScale(opened.movie), 600);
    opened.Close();
}

TEST_F(MovieWriteTest, ReadOnlyFilesAreNotWritten) {
    const std::string path = MakeSource();
    const std::vector<uint8_t> before = FileBytes(path);
    OpenedMovie opened = OpenMovie(path, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    // The refusal must come before anything is written, so the bytes are compared as well as the
    // error.
    EXPECT_EQ(UpdateMovieResource(opened.movie, opened.refNum, movieInDataForkResID, nullptr), wrPermErr);
    opened.Close();
    EXPECT_EQ(FileBytes(path), before);
}

// A write stopped after any of its steps leaves a file that opens as the old movie or the new one,
// and once the new one shows, it stays.
TEST_F(MovieWriteTest, AStoppedWriteLeavesTheOldMovieOrTheNew) {
    const std::string source = MakeSource();
    const std::vector<uint8_t> original = FileBytes(source);
    bool sawOld = false, sawNew = false;
    // Each round restores the original bytes, so it stops a first write and never continues the
    // one before. Titles of Old, Old, New, New, New, New would pass; Old, New, Old would not.
    for (int32_t steps = 1; steps <= 6; ++steps) {
        WriteFileBytes(source, original);
        OpenedMovie opened = OpenMovie(source);
        ASSERT_EQ(opened.error, noErr);
        ASSERT_EQ(SetMovieText(opened.movie, kTitle, "New", kUndetermined), noErr);
        QTLayerStopNextMovieWriteAfter(steps);
        // The result is ignored on purpose, because a stopped write may or may not report an
        // error; only the file left behind counts.
        UpdateMovieResource(opened.movie, opened.refNum, movieInDataForkResID, nullptr);
        opened.Close();

        OpenedMovie after = OpenMovie(source);
        ASSERT_EQ(after.error, noErr) << "after " << steps << " steps";
        const std::string title = MovieText(after.movie, kTitle, kUndetermined);
        EXPECT_TRUE(title == "Old" || title == "New") << title;
        EXPECT_FALSE(sawNew && title == "Old") << "after " << steps << " steps";
        sawNew = sawNew || title == "New";
        sawOld = sawOld || title == "Old";
        EXPECT_EQ(GetMovieTrackCount(after.movie), 2);
        after.Close();
    }
    // Both outcomes must occur, otherwise the range of steps would not reach across the moment
    // when the new movie takes over.
    EXPECT_TRUE(sawOld && sawNew);
}

// A movie written into another file keeps its media where it is: the new file refers to the old one.
TEST_F(MovieWriteTest, MediaInAnotherFileIsFoundThroughItsReference) {
    const std::string source = MakeSource();
    OpenedMovie opened = OpenMovie(source, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    const std::string copy = PathOf("refers.mov");
    const FSSpec spec = SpecOf(copy);
    int16_t refNum = 0;
    // Only the file is created and no movie is asked for, hence the null pointer; the movie added
    // to it is the one opened from the source.
    ASSERT_EQ(CreateMovieFile(&spec, kMovieFileCreator, smRoman, createMovieFileDontCreateMovie, &refNum, nullptr),
              noErr);
    int16_t resId = movieInDataForkResID;
    ASSERT_EQ(AddMovieResource(opened.movie, refNum, &resId, nullptr), noErr);
    CloseMovieFile(refNum);
    // Both files are closed before the copy is opened, so its media can be reached only through
    // what the copy itself stores.
    opened.Close();

    OpenedMovie referring = OpenMovie(copy);
    ASSERT_EQ(referring.error, noErr);
    ASSERT_EQ(GetMovieTrackCount(referring.movie), 2);
    // One whole time scale is one second. The expected frame comes from the source file, where the
    // media still lies.
    PicHandle picture = GetMoviePict(referring.movie, GetMovieTimeScale(referring.movie));
    EXPECT_LE(MeanDifference(PicturePixels(picture), FfmpegFrame(source, 1.0, 64, 48)), 3);
    KillPicture(picture);
    referring.Close();
}

}  // namespace
