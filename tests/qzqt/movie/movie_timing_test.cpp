// EditableMovie time, selection and pictures, through the host by name. Where a test must move the
// movie behind the object's back (as a player showing the same movie would), it calls the layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "movie_host.h"
#include "qt/movies.h"

using namespace movie_test;

namespace {

// Opens a fresh copy of one short movie through the host and also keeps the QuickTime movie
// beneath it. Tests change one side and read the other to see what the object caches and what it
// sends on.
class MovieTiming : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the movie
    // without checking it again.
    void SetUp() override {
        source_ = ColorMovie("timing", "mjpeg -pix_fmt yuvj420p");
        ASSERT_FALSE(source_.empty());
        movie_ = host_.OpenEditableMovie(CopyOf(source_, "timing.mov"));
        ASSERT_TRUE(movie_);
        qtMovie_ = QuickTimeMovieOf(host_, movie_);
        // SetUp reads the duration but not the position. The EOF test depends on this, since it
        // begins with nothing read or set.
        duration_ = host_.Integer(movie_, "TimeDuration");
        ASSERT_GT(duration_, 0);
    }

    // Asks the movie itself, so it leaves the object's cached time alone, unlike reading Position.
    TimeValue MovieTime() { return GetMovieTime(qtMovie_, nullptr); }
    // Returns start and length in the movie's time units, going around the cache as MovieTime
    // does. A result of -1 would mean that the call wrote nothing.
    std::pair<TimeValue, TimeValue> MovieSelection() {
        TimeValue start = -1, length = -1;
        GetMovieSelection(qtMovie_, &start, &length);
        return {start, length};
    }

    std::string source_;
    PluginHost host_;
    // Declared after the host and therefore destroyed before it, so the release still has a host
    // to work with.
    Ref movie_;
    // Borrowed from movie_ and usable only while that object lives. The fixture does not dispose
    // of it.
    Movie qtMovie_ = nullptr;
    // In units of the time scale found at opening. A test that sets TimeScale can no longer
    // compare times with it.
    int32_t duration_ = 0;
};

TEST_F(MovieTiming, DurationAndScaleAreTheMoviesAndAgreeWithFfprobe) {
    const auto probe = Probe(source_);
    // ffprobe prints a rounded decimal number, hence the tolerance. The next check is an exact
    // quotient and needs none.
    EXPECT_NEAR(host_.Number(movie_, "Duration"), std::atof(probe.at("format.duration").c_str()), 1e-3);
    EXPECT_DOUBLE_EQ(host_.Number(movie_, "Duration"), double(duration_) / host_.Integer(movie_, "TimeScale"));
    EXPECT_EQ(host_.Integer(movie_, "TrackCount"), 1);
}

TEST_F(MovieTiming, PositionIsBroughtIntoTheMovie) {
    const int32_t scale = host_.Integer(movie_, "TimeScale");
    // Times before the start go to 0 and 99 s goes to the end, but 1e12 s lands on 0. A player
    // treats huge times differently and goes to the end.
    const struct {
        double seconds;
        int32_t expected;
    } cases[] = {
        {-3.0, 0}, {1.5, scale * 3 / 2}, {99.0, duration_}, {1e12, 0}, {double(duration_) / scale, duration_},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        host_.Set(movie_, "Position", Dbl(c.seconds));
        // EOF is asked before Position because reading Position refreshes the cached time. In this
        // order the answer comes from what the setter stored.
        EXPECT_EQ(host_.Boolean(movie_, "EOF"), c.expected >= duration_);
        EXPECT_EQ(MovieTime(), c.expected);
        EXPECT_DOUBLE_EQ(host_.Number(movie_, "Position"), double(c.expected) / scale);
    }
}

TEST_F(MovieTiming, TimeValueIsStoredWithoutLimitsAndSentAsAnUnsigned64BitTime) {
    // The object keeps the value as given, 5 units past the end, and EOF answers from that. The
    // movie itself stops at its duration.
    host_.Set(movie_, "TimeValue", Int(duration_ + 5));
    EXPECT_TRUE(host_.Boolean(movie_, "EOF"));
    EXPECT_EQ(MovieTime(), duration_);
    // -5 travels with a high half of 0, as 2^32 - 5: past the end, not before the start.
    host_.Set(movie_, "TimeValue", Int(-5));
    EXPECT_FALSE(host_.Boolean(movie_, "EOF"));  // the cached -5
    EXPECT_EQ(MovieTime(), duration_);
    host_.Set(movie_, "TimeValue", Int(7));
    EXPECT_EQ(host_.Integer(movie_, "TimeValue"), 7);
}

TEST_F(MovieTiming, EOFAnswersFromTheTimeLastReadOrSetHere) {
    // This moves the movie without the object knowing, so the object's cached time is still its
    // first one.
    SetMovieTimeValue(qtMovie_, duration_);
    EXPECT_FALSE(host_.Boolean(movie_, "EOF"));  // nothing read or set through the object yet
    host_.Set(movie_, "Position", Dbl(host_.Number(movie_, "Duration")));
    EXPECT_TRUE(host_.Boolean(movie_, "EOF"));
    // The cache still holds the end, so EOF stays True until the next line but one reads Position.
    // That getter finds 0 and stores it, after which EOF is False.
    SetMovieTimeValue(qtMovie_, 0);
    EXPECT_TRUE(host_.Boolean(movie_, "EOF"));
    EXPECT_DOUBLE_EQ(host_.Number(movie_, "Position"), 0.0);
    EXPECT_FALSE(host_.Boolean(movie_, "EOF"));
}

// The movie takes start and length together, so a setter for one has to supply the other. It uses
// the cached value, not the movie's current one.
TEST_F(MovieTiming, SelectionSettersSendTheOtherValueAsCached) {
    // With 600 units a second the values are easy to follow: 2.0 s is 1200 and 0.5 s is 300.
    host_.Set(movie_, "TimeScale", Int(600));
    host_.Set(movie_, "SelStart", Dbl(2.0));
    EXPECT_EQ(MovieSelection(), std::make_pair(1200, 0));
    host_.Set(movie_, "SelLength", Dbl(0.5));
    EXPECT_EQ(MovieSelection(), std::make_pair(1200, 300));

    // The movie's length is now 60, but the object still has 300 cached. Setting the start to 1.0
    // s therefore sends (600, 300) and undoes the outside change.
    SetMovieSelection(qtMovie_, 0, 60);
    host_.Set(movie_, "SelStart", Dbl(1.0));
    EXPECT_EQ(MovieSelection(), std::make_pair(600, 300));
    SetMovieSelection(qtMovie_, 0, 60);
    // The getter finds 60 units, which is 0.1 s at scale 600, and stores it. The next setter then
    // sends (900, 60) instead of going back to 300.
    EXPECT_DOUBLE_EQ(host_.Number(movie_, "SelLength"), 0.1);  // a getter refreshes both
    host_.Set(movie_, "SelStart", Dbl(1.5));
    EXPECT_EQ(MovieSelection(), std::make_pair(900, 60));

    host_.Set(movie_, "TimeScale", Int(100));
    host_.Set(movie_, "SelStart", Dbl(2.3));  // 229.99999999999997 truncates
    EXPECT_EQ(MovieSelection().first, 229);
}

TEST_F(MovieTiming, CachedTimesKeepTheirNumbersAcrossATimeScaleChange) {
    host_.Set(movie_, "TimeScale", Int(600));
    host_.Set(movie_, "TimeValue", Int(1200));  // 2 s
    // The cached 1200 is not converted to the new scale. It meant 2 s at 600 units a second and
    // means 1 s at 1200, and the commit sends that same number to the movie.
    host_.Set(movie_, "TimeScale", Int(1200));
    ASSERT_TRUE(host_.Call(movie_, "CommitChanges").boolean());
    EXPECT_EQ(host_.Integer(movie_, "TimeValue"), 1200);
    EXPECT_DOUBLE_EQ(host_.Number(movie_, "Position"), 1.0);
}

// Two separate effects are checked. Position adds to the count without marking the movie, the
// selection setters mark it without counting, and TimeScale and TimeValue do both.
TEST(MovieTimingMarks, EachSetterCountsAChangeMarksTheMovieOrBothAsItShould) {
    const std::string source = ColorMovie("timing", "mjpeg -pix_fmt yuvj420p");
    ASSERT_FALSE(source.empty());
    const struct {
        const char *property;
        qzh_value value;
        int32_t countAdded;
        bool written;  // the release writes the movie back: the setter marked it changed
    } cases[] = {
        {"Position", Dbl(1.0), 1, false}, {"TimeScale", Int(600), 1, true}, {"TimeValue", Int(100), 1, true},
        {"SelStart", Dbl(0.5), 0, true},  {"SelLength", Dbl(0.5), 0, true},
    };
    PluginHost host;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.property);
        // Some cases write their file on release, so each property starts from a copy of its own.
        const std::string path = CopyOf(source, std::string("marks-") + c.property + ".mov");
        const std::string before = ReadBytes(path);
        {
            Ref movie = host.OpenEditableMovie(path);
            ASSERT_TRUE(movie);
            // Only the difference matters, so the count that the opening leaves behind plays no
            // part.
            const int32_t count = qzh_movie_change_count(movie.get());
            host.Set(movie, c.property, c.value);
            EXPECT_EQ(qzh_movie_change_count(movie.get()) - count, c.countAdded);
        }
        // SaveOnClose is left True, so the release writes a marked movie, and the file's bytes
        // tell whether it did.
        EXPECT_EQ(ReadBytes(path) != before, c.written);
    }
}

TEST(MovieTimingEmpty, AnEmptyMovieIsAtItsEnd) {
    PluginHost host;
    Ref movie = host.CreateMovie(ScratchPath("empty-timing.mov"));
    ASSERT_TRUE(movie);
    // Time 0 has already reached a duration of 0, so the movie is at its end before anything is
    // played.
    EXPECT_TRUE(host.Boolean(movie, "EOF"));
    EXPECT_DOUBLE_EQ(host.Number(movie, "Duration"), 0.0);
    EXPECT_EQ(host.Integer(movie, "TimeDuration"), 0);
    EXPECT_EQ(host.Integer(movie, "TrackCount"), 0);
    EXPECT_TRUE(host.Get(movie, "Picture").nil());
}

// The mean difference per channel between a host picture and the frame ffmpeg decodes at
// `seconds`, both 64x48; negative when either is missing.
double DifferenceFromFfmpeg(PluginHost &host, Value picture, const std::string &path, double seconds) {
    Ref object = picture.object();
    if (!object)
        return -1;
    // From here on rgb belongs to this function, and the exits below free it. The failures return
    // -2 and -3, so a test that fails shows which step gave no picture.
    int32_t width = 0, height = 0;
    uint8_t *rgb = nullptr;
    if (qzh_picture_rgb(host.get(), object.get(), &width, &height, &rgb) != QZH_OK || width != 64 || height != 48) {
        qzh_free(rgb);
        return -2;
    }
    std::string expected;
    // The seek stands before the input, and the frame arrives as bare rgb24 bytes: three per
    // pixel, with no header and no row padding.
    Run("ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i '" + path +
            "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
        &expected);
    double total = 0;
    // For 64x48 this is 9216 bytes. A failed ffmpeg run gives fewer and ends in the -3 below,
    // before the loop could read past the end.
    const size_t size = size_t(width) * size_t(height) * 3;
    if (expected.size() != size) {
        qzh_free(rgb);
        return -3;
    }
    // A char may be signed, so ffmpeg's byte goes through uint8_t first. Otherwise a value of 200
    // could count as -56 and inflate the difference.
    for (size_t i = 0; i < size; ++i)
        total += std::abs(int(rgb[i]) - int(uint8_t(expected[i])));
    qzh_free(rgb);
    return total / double(size);
}

TEST(MoviePictures, PictureShowsTheFrameFfmpegDecodesAtThePosition) {
    const struct {
        const char *name;
        const char *codec;
    } codecs[] = {
        {"pict-mjpeg", "mjpeg -pix_fmt yuvj420p"},
        {"pict-mpeg4", "mpeg4 -q:v 2"},
        {"pict-png", "png"},
        {"pict-h264", "libx264 -pix_fmt yuv420p"},
    };
    PluginHost host;
    for (const auto &c : codecs) {
        SCOPED_TRACE(c.name);
        const std::string path = ColorMovie(c.name, c.codec);
        ASSERT_FALSE(path.empty());
        // The source is opened without a copy. Setting Position does not mark a movie as changed,
        // so the release leaves the file as it is.
        Ref movie = host.OpenEditableMovie(path);
        ASSERT_TRUE(movie);
        // On a scale of 0 to 255. Decoders and colour conversions round differently, so equal
        // bytes cannot be expected, while a wrong frame should differ by more.
        const double tolerance = 12.0;
        const double atOpening = DifferenceFromFfmpeg(host, host.Get(movie, "Picture"), path, 0.0);
        // The lower bound has to be checked too, because the negative results for a missing
        // picture would pass the upper one.
        EXPECT_GE(atOpening, 0.0);
        EXPECT_LT(atOpening, tolerance);
        const double poster = DifferenceFromFfmpeg(host, host.Get(movie, "Poster"), path, 0.0);
        EXPECT_GE(poster, 0.0);
        EXPECT_LT(poster, tolerance);
        // The positions differ, so a picture that kept showing the opening frame would be compared
        // with the wrong ones.
        for (double seconds : {1.5, 2.5}) {
            host.Set(movie, "Position", Dbl(seconds));
            const double difference = DifferenceFromFfmpeg(host, host.Get(movie, "Picture"), path, seconds);
            EXPECT_GE(difference, 0.0) << seconds;
            EXPECT_LT(difference, tolerance) << seconds;
        }
    }
}

}  // namespace
