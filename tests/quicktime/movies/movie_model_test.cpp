// The movie model through the toolbox calls: checked references, time and selection, sample walks
// with GetTrackNextInterestingTime, data sizes, and damaged files.
#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

#include "movie_support.h"

namespace {

// Each test gets a newly encoded movie, opened in SetUp and closed in TearDown, so a test may
// disable, edit or dispose of tracks without upsetting the others.
class MovieModelTest : public MovieTest {
protected:
    // 20 frames at 10 per second, key frames every 5 (mpeg4), plus sound.
    void SetUp() override {
        MovieTest::SetUp();
        path_ = Ffmpeg("model.mov",
                       "-f lavfi -i testsrc=size=32x24:rate=10:duration=2 -f lavfi -i sine=duration=2 "
                       "-c:v mpeg4 -g 5 -c:a pcm_s16be");
        opened_ = OpenMovie(path_);
        // A fatal failure here makes googletest skip the test body, so the tests use movie_ and
        // video_ without checking them again. TearDown still runs.
        ASSERT_EQ(opened_.error, noErr);
        movie_ = opened_.movie;
        // Track indexes start at 1: the picture is track 1 and the sound track 2, in the order of
        // the inputs above.
        video_ = GetMovieIndTrack(movie_, 1);
        scale_ = GetMovieTimeScale(movie_);
    }
    void TearDown() override {
        // StaleReferencesGiveErrors closes the movie itself, so Close has to bear a second call on
        // the same object.
        opened_.Close();
        MovieTest::TearDown();
    }

    // Every time the walk with these flags visits, from `start` on, forwards or backwards.
    std::vector<TimeValue> Walk(int16_t flags, TimeValue start, Fixed rate) {
        std::vector<TimeValue> times;
        TimeValue time = start, found = 0, duration = 0;
        // Only the first call carries nextTimeEdgeOK, so that a sample starting exactly at `start`
        // counts. With the flag on the later calls too, each would find the sample it stands on
        // and the walk would not move.
        GetTrackNextInterestingTime(video_, int16_t(flags | nextTimeEdgeOK), time, rate, &found, &duration);
        // A found time of -1 ends the walk. The cap of 1000 stops the test from hanging if a walk
        // fails to advance.
        while (found != -1 && times.size() < 1000) {
            EXPECT_GT(duration, 0);
            times.push_back(found);
            GetTrackNextInterestingTime(video_, flags, found, rate, &found, &duration);
        }
        return times;
    }

    std::string path_;
    OpenedMovie opened_;
    Movie movie_ = nullptr;
    Track video_ = nullptr;
    TimeScale scale_ = 0;
};

TEST_F(MovieModelTest, SampleWalksVisitEverySampleOnce) {
    const int32_t samples = GetMediaSampleCount(GetTrackMedia(video_));
    ASSERT_EQ(samples, 20);
    const std::vector<TimeValue> forward = Walk(nextTimeMediaSample, 0, fixed1);
    ASSERT_EQ(forward.size(), size_t(samples));
    // Frame i starts i tenths of a second in: with a time scale of 600, frame 3 would be at 3 *
    // 600 / 10 = 180.
    for (size_t i = 0; i < forward.size(); ++i)
        EXPECT_EQ(forward[i], TimeValue(i * scale_ / 10));
    // The duration is the end of the last sample, so one unit less lies inside it. Backwards the
    // edge is that sample's start, and the list comes out last to first, hence the reverse.
    std::vector<TimeValue> backward = Walk(nextTimeMediaSample, GetTrackDuration(video_) - 1, -fixed1);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    EXPECT_EQ(Walk(nextTimeStep, 0, fixed1), forward);

    const std::vector<TimeValue> keys = Walk(nextTimeSyncSample, 0, fixed1);
    // A key frame every 5 frames at 10 per second is one every half second: frames 0, 5, 10 and
    // 15.
    EXPECT_EQ(keys, (std::vector<TimeValue>{0, scale_ / 2, scale_, scale_ * 3 / 2}));

    // Without the edge flag the time itself does not count; past the end there is nothing.
    TimeValue found = 0;
    GetTrackNextInterestingTime(video_, nextTimeMediaSample, 0, fixed1, &found, nullptr);
    EXPECT_EQ(found, scale_ / 10);
    GetTrackNextInterestingTime(video_, nextTimeMediaSample, GetTrackDuration(video_), fixed1, &found, nullptr);
    EXPECT_EQ(found, -1);
    // Running off the end is an ordinary answer, told by -1 alone and not by an error.
    EXPECT_EQ(GetMoviesError(), noErr);
}

TEST_F(MovieModelTest, TimeAndSelection) {
    const TimeValue duration = GetMovieDuration(movie_);
    ASSERT_GT(duration, 0);
    TimeRecord record{};
    record.value.lo = uint32_t(-5);  // high half 0: 2^32 - 5, far past the end
    record.scale = scale_;
    record.base = GetMovieTimeBase(movie_);
    // Times outside the movie are pinned to its ends rather than refused: this one to the
    // duration, the -3 below to 0.
    SetMovieTime(movie_, &record);
    EXPECT_EQ(GetMovieTime(movie_, nullptr), duration);
    SetMovieTimeValue(movie_, -3);
    // Besides returning the time, the call fills in the record, with the movie's own base and
    // scale.
    EXPECT_EQ(GetMovieTime(movie_, &record), 0);
    EXPECT_EQ(record.base, GetMovieTimeBase(movie_));
    EXPECT_EQ(record.scale, scale_);

    // A record in another scale is converted; scale 0 takes the base's.
    record = TimeRecord{{0, uint32_t(scale_)}, 0, GetMovieTimeBase(movie_)};
    SetMovieTime(movie_, &record);
    EXPECT_EQ(GetMovieTime(movie_, nullptr), scale_);
    // 5 units at 10 per second are half a second, so the movie's time becomes 5 * scale_ / 10.
    // This record has no base and is still accepted.
    record = TimeRecord{{0, 5}, 10, nullptr};
    SetMovieTime(movie_, &record);
    EXPECT_EQ(GetMovieTime(movie_, nullptr), scale_ / 2);

    // Doubling the time scale must keep every moment where it was in seconds, so the numbers
    // double: the selection's start from scale_ / 2 to scale_, its length from scale_ to 2 *
    // scale_, and the current time likewise.
    SetMovieSelection(movie_, scale_ / 2, scale_);
    SetMovieTimeScale(movie_, scale_ * 2);
    TimeValue start = 0, length = 0;
    GetMovieSelection(movie_, &start, &length);
    EXPECT_EQ(start, scale_);
    EXPECT_EQ(length, scale_ * 2);
    EXPECT_EQ(GetMovieTime(movie_, nullptr), scale_);
    // The duration alone is allowed to be off by two units after the change of scale.
    EXPECT_NEAR(GetMovieDuration(movie_), duration * 2, 2);
    // A scale of 0 is refused and must leave the previous scale in force.
    SetMovieTimeScale(movie_, 0);
    EXPECT_EQ(GetMoviesError(), paramErr);
    EXPECT_EQ(GetMovieTimeScale(movie_), scale_ * 2);
}

TEST_F(MovieModelTest, DataSizesCountTheSamplesPlayed) {
    Media media = GetTrackMedia(video_);
    const int32_t all = GetMediaDataSize(media, 0, GetMediaDuration(media));
    ASSERT_GT(all, 0);
    EXPECT_EQ(GetTrackDataSize(video_, 0, GetTrackDuration(video_)), all);
    // The last argument is a length, not an end time. The cut at one second falls between frames 9
    // and 10, so no sample belongs to both halves and the two sizes add up exactly.
    const int32_t firstHalf = GetTrackDataSize(video_, 0, scale_);
    const int32_t secondHalf = GetTrackDataSize(video_, scale_, scale_);
    EXPECT_EQ(firstHalf + secondHalf, all);
    EXPECT_EQ(GetTrackDataSize(video_, GetTrackDuration(video_), scale_), 0);
    Track sound = GetMovieIndTrack(movie_, 2);
    // One second of 16-bit mono sound is 88200 bytes.
    EXPECT_EQ(GetTrackDataSize(sound, 0, scale_), 88200);
    // The movie's size is the sum over its tracks: the whole picture track plus two seconds of
    // sound, 176400 bytes.
    EXPECT_EQ(GetMovieDataSize(movie_, 0, GetMovieDuration(movie_)), all + 2 * 88200);
}

TEST_F(MovieModelTest, TrackPropertiesAndDescriptions) {
    Fixed width = 0, height = 0;
    GetTrackDimensions(video_, &width, &height);
    // Dimensions are 16.16 fixed-point numbers, so 32 pixels read as 32 * 0x10000 = 0x200000.
    EXPECT_EQ(width, 32 * fixed1);
    EXPECT_EQ(height, 24 * fixed1);
    EXPECT_TRUE(GetTrackEnabled(video_));
    // The track stays disabled for the rest of the test; the white picture at the end depends on
    // it.
    SetTrackEnabled(video_, false);
    EXPECT_FALSE(GetTrackEnabled(video_));
    SetTrackLayer(video_, -2);
    EXPECT_EQ(GetTrackLayer(video_), -2);
    // Volume is 8.8 fixed point, so 0x100 is 1.0, full volume.
    EXPECT_EQ(GetTrackVolume(GetMovieIndTrack(movie_, 2)), 0x100);
    // GetMovieTrack looks a track up by its ID and GetMovieIndTrack by its position; in this file
    // the two agree.
    EXPECT_EQ(GetMovieTrack(movie_, 2), GetMovieIndTrack(movie_, 2));
    EXPECT_EQ(GetMovieIndTrack(movie_, 3), nullptr);
    EXPECT_EQ(GetMoviesError(), badTrackIndex);

    Media media = GetTrackMedia(video_);
    EXPECT_EQ(GetMediaTrack(media), video_);
    ASSERT_EQ(GetMediaSampleDescriptionCount(media), 1);
    // The handle starts empty and the call resizes it to fit the description.
    Handle description = NewHandle(0);
    GetMediaSampleDescription(media, 1, description);
    ASSERT_GE(GetHandleSize(description), Size(sizeof(ImageDescription)));
    // The fixed fields come in native byte order; the extension atoms after them as stored.
    const auto *image = reinterpret_cast<const ImageDescription *>(*description);
    // idSize covers the whole description, extension atoms included, not just the fixed structure.
    EXPECT_EQ(image->idSize, GetHandleSize(description));
    EXPECT_EQ(image->cType, 0x6D703476u);  // 'mp4v'
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->height, 24);
    EXPECT_EQ(image->depth, 24);
    // The fixed part is 86 bytes. The first extension has its size at 86 and its type at 90, so 94
    // bytes are needed before the type can be read.
    if (image->idSize >= 94) {
        EXPECT_EQ(BigEndian32(reinterpret_cast<uint8_t *>(*description) + 90), 0x65736473u);  // 'esds'
    }
    // There is only one description. A bad index also empties the handle, so the previous
    // description cannot be taken for the answer.
    GetMediaSampleDescription(media, 2, description);
    EXPECT_EQ(GetMoviesError(), invalidSampleDescIndex);
    EXPECT_EQ(GetHandleSize(description), 0);
    DisposeHandle(description);

    // A disabled track is not drawn: the picture is white.
    PicHandle picture = GetMoviePict(movie_, 0);
    const TestImage pixels = PicturePixels(picture);
    KillPicture(picture);
    // all_of is true of an empty range, so a picture without pixels has to be ruled out first.
    EXPECT_TRUE(!pixels.rgb.empty() &&
                std::all_of(pixels.rgb.begin(), pixels.rgb.end(), [](uint8_t v) { return v == 0xFF; }));
}

TEST_F(MovieModelTest, BoxScalesThePicture) {
    Rect natural, box;
    GetMovieNaturalBoundsRect(movie_, &natural);
    EXPECT_EQ(natural.right, 32);
    EXPECT_EQ(natural.bottom, 24);
    // The box is 74 - 10 = 64 wide and 68 - 20 = 48 high, twice the natural size. Its offset moves
    // the movie but adds nothing to the picture's size.
    MacSetRect(&box, 10, 20, 74, 68);
    SetMovieBox(movie_, &box);
    Rect got;
    GetMovieBox(movie_, &got);
    EXPECT_EQ(got.left, 10);
    EXPECT_EQ(got.top, 20);
    EXPECT_EQ(got.right, 74);
    EXPECT_EQ(got.bottom, 68);
    PicHandle picture = GetMoviePict(movie_, 0);
    const TestImage doubled = PicturePixels(picture);
    KillPicture(picture);
    EXPECT_EQ(doubled.width, 64);
    EXPECT_EQ(doubled.height, 48);
}

// Every reference is checked: stale and forged ones give the matching error and a neutral answer.
TEST_F(MovieModelTest, StaleReferencesGiveErrors) {
    Track sound = GetMovieIndTrack(movie_, 2);
    Media soundMedia = GetTrackMedia(sound);
    UserData soundData = GetTrackUserData(sound);
    // Disposing of the track also ends its media and user data, which is why all three references
    // are taken beforehand.
    DisposeMovieTrack(sound);
    EXPECT_EQ(GetMovieTrackCount(movie_), 1);
    EXPECT_EQ(GetTrackDuration(sound), 0);
    EXPECT_EQ(GetMoviesError(), invalidTrack);
    EXPECT_EQ(GetMediaTimeScale(soundMedia), 0);
    EXPECT_EQ(GetMoviesError(), invalidMedia);
    EXPECT_EQ(CountUserDataType(soundData, 0), 0);
    EXPECT_EQ(GetMoviesError(), paramErr);

    MovieEditState state = NewMovieEditState(movie_);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(DisposeMovieEditState(state), noErr);
    EXPECT_EQ(DisposeMovieEditState(state), invalidEditState);

    // One value was never a reference at all, the other is a live reference to a track. The check
    // must therefore look at the kind as well as at whether the reference is known.
    Movie forged = reinterpret_cast<Movie>(uintptr_t(0x1234));
    Movie wrongKind = reinterpret_cast<Movie>(video_);
    for (Movie bad : {forged, wrongKind}) {
        EXPECT_EQ(GetMovieDuration(bad), 0);
        EXPECT_EQ(GetMoviesError(), invalidMovie);
        EXPECT_EQ(GetMoviePict(bad, 0), nullptr);
        EXPECT_EQ(GetMoviesError(), invalidMovie);
    }
    Track video = video_;
    Movie movie = movie_;
    // Closing the movie takes its remaining track with it, so both references go stale at once.
    opened_.Close();
    EXPECT_EQ(GetMovieTrackCount(movie), 0);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
    EXPECT_EQ(GetTrackMedia(video), nullptr);
    EXPECT_EQ(GetMoviesError(), invalidTrack);
    DisposeMovie(movie);  // a second dispose is refused, not a double free
    EXPECT_EQ(GetMoviesError(), invalidMovie);
}

class ReorderedFramesTest : public MovieTest {};

// With B-frames the samples are shown in another order than they are decoded: the walk goes by the
// times they are shown (composition offsets, then the edit list), as ffprobe's presentation times.
TEST_F(ReorderedFramesTest, WalksVisitDisplayTimesInOrder) {
    const std::string path = Ffmpeg("bframes.mov",
                                    "-f lavfi -i testsrc=size=32x24:rate=15:duration=2 -c:v libx264 "
                                    "-pix_fmt yuv420p -g 10 -bf 2 -x264-params b-adapt=0");
    std::istringstream lines(
        RunCommand("ffprobe -v error -show_entries packet=pts_time,flags -of csv=p=0 '" + path + "'"));
    std::vector<double> shown, keys;
    std::string line;
    while (std::getline(lines, line)) {
        // Each line holds the time, a comma and the flags; atof stops at the comma, and a K after
        // it marks a key frame.
        const double seconds = std::atof(line.c_str());
        shown.push_back(seconds);
        if (line.find(",K") != std::string::npos)
            keys.push_back(seconds);
    }
    // Packets are listed in decoding order, so the times are sorted into display order. Key frames
    // already come in rising order.
    std::sort(shown.begin(), shown.end());
    ASSERT_EQ(shown.size(), 30u);
    OpenedMovie opened = OpenMovie(path, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    Track track = GetMovieIndTrack(opened.movie, 1);
    const double scale = GetMovieTimeScale(opened.movie);
    auto walk = [&](int16_t flags, TimeValue start, Fixed rate) {
        std::vector<double> times;
        TimeValue found = 0, duration = 0;
        GetTrackNextInterestingTime(track, int16_t(flags | nextTimeEdgeOK), start, rate, &found, &duration);
        while (found != -1 && times.size() < 100) {
            EXPECT_GT(duration, 0);
            times.push_back(found / scale);
            GetTrackNextInterestingTime(track, flags, found, rate, &found, &duration);
        }
        return times;
    };
    // An ASSERT leaves only this lambda, so a wrong count ends one comparison and not the test.
    // Two milliseconds allow for rounding to the movie's scale; frames are about 67 apart.
    auto expectNear = [](const std::vector<double> &got, const std::vector<double> &expected) {
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[i], 0.002) << i;
    };
    expectNear(walk(nextTimeMediaSample, 0, fixed1), shown);
    std::vector<double> backward = walk(nextTimeMediaSample, GetTrackDuration(track) - 1, -fixed1);
    std::reverse(backward.begin(), backward.end());
    expectNear(backward, shown);
    expectNear(walk(nextTimeSyncSample, 0, fixed1), keys);

    // The picture at each frame's time is the frame ffmpeg shows there, across key frames too.
    const std::string decoded = RunCommand("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -");
    const size_t frameBytes = 32 * 24 * 3;
    ASSERT_EQ(decoded.size(), 30 * frameBytes);
    for (size_t i = 0; i < 30; ++i) {
        // Rounding down could land in the frame before: at a scale of 600, 0.133333 s is 79.9998,
        // which must become 80 and not 79. The small subtraction keeps floating-point noise from
        // pushing a whole number up by one.
        PicHandle picture = GetMoviePict(opened.movie, TimeValue(std::ceil(shown[i] * scale - 1e-6)));
        TestImage expected{32, 24, {}};
        expected.rgb.assign(decoded.begin() + long(i * frameBytes), decoded.begin() + long((i + 1) * frameBytes));
        EXPECT_LT(MeanDifference(PicturePixels(picture), expected), 1.0) << "frame " << i;
        KillPicture(picture);
    }
    opened.Close();
}

class DamagedFileTest : public MovieTest {};

// Damage at the places readers trust: every variant opens cleanly or is refused, and whatever opens
// can be drawn without trouble.
TEST_F(DamagedFileTest, DamagedFilesAreRefusedOrHarmless) {
    const std::string source = Ffmpeg("good.mov", "-f lavfi -i testsrc=size=16x16:rate=5:duration=1 -c:v qtrle");
    const std::vector<uint8_t> good = FileBytes(source);
    size_t moov = 0;
    for (const TopLevelAtom &atom : TopLevelAtoms(good))
        if (atom.type == "moov")
            moov = atom.offset;
    // Zero stands for "not found"; the movie atom comes after other atoms here, so its real offset
    // is never zero.
    ASSERT_GT(moov, 0u);
    auto at = [&](const char *type) {
        const std::string code(type, 4);
        const auto it = std::search(good.begin() + long(moov), good.end(), code.begin(), code.end());
        return size_t(it - good.begin()) - 4;  // the atom's size field
    };
    // Atom fields are big-endian, so the highest byte goes first.
    auto put32 = [](std::vector<uint8_t> &bytes, size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = uint8_t(value >> (24 - 8 * i));
    };
    struct Damage {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> apply;
    };
    // Offsets count from an atom's size field. Eight bytes of header and four of version and flags
    // put the entry count at 12 in stco, stts and stsd; stsz has a common sample size there, so
    // its count is at 16 and its first entry at 20.
    const Damage damages[] = {
        {"truncated in the movie", [&](std::vector<uint8_t> &b) { b.resize(moov + (good.size() - moov) / 2); }},
        {"truncated in the media", [&](std::vector<uint8_t> &b) { b.resize(moov); }},
        {"movie size overruns", [&](std::vector<uint8_t> &b) { put32(b, moov, 0x7FFFFFF0); }},
        {"track size below its header", [&](std::vector<uint8_t> &b) { put32(b, at("trak"), 4); }},
        {"child size of zero", [&](std::vector<uint8_t> &b) { put32(b, at("mdia"), 0); }},
        {"sample count that does not fit", [&](std::vector<uint8_t> &b) { put32(b, at("stsz") + 16, 0x7FFFFFFF); }},
        {"chunk count that does not fit", [&](std::vector<uint8_t> &b) { put32(b, at("stco") + 12, 0x40000000); }},
        {"time-to-sample count that does not fit",
         [&](std::vector<uint8_t> &b) { put32(b, at("stts") + 12, 0xFFFFFFFF); }},
        {"chunk beyond the file", [&](std::vector<uint8_t> &b) { put32(b, at("stco") + 16, 0x7FFFFF00); }},
        {"description count that does not fit", [&](std::vector<uint8_t> &b) { put32(b, at("stsd") + 12, 1000000); }},
        {"zero time scale", [&](std::vector<uint8_t> &b) { put32(b, at("mdhd") + 20, 0); }},
        {"first sample of no bytes", [&](std::vector<uint8_t> &b) { put32(b, at("stsz") + 20, 0); }},
    };
    for (const Damage &damage : damages) {
        // Each variant starts from the undamaged bytes, so damage does not add up, and the offsets
        // found in `good` still hold.
        std::vector<uint8_t> bytes = good;
        damage.apply(bytes);
        const std::string path = PathOf("damaged.mov");
        WriteFileBytes(path, bytes);
        OpenedMovie opened = OpenMovie(path);
        if (opened.error != noErr) {
            EXPECT_EQ(opened.movie, nullptr) << damage.name;
            continue;
        }
        // No result is compared here: the calls only have to come back, whatever the damage left
        // to draw.
        for (TimeValue t : {0, GetMovieDuration(opened.movie) / 2})
            KillPicture(GetMoviePict(opened.movie, t));
        TimeValue found = 0;
        GetTrackNextInterestingTime(GetMovieIndTrack(opened.movie, 1), nextTimeMediaSample | nextTimeEdgeOK, 0, fixed1,
                                    &found, nullptr);
        opened.Close();
    }
}

}  // namespace
