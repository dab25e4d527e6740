// QTTrack objects from EditableMovie.Track(index), through the host by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "movie_host.h"

using namespace movie_test;

namespace {

// Checks plain track objects, fetched by an index from 1, against what ffprobe says about the same
// file. This summary holds the totals for one stream, which Packets fills from ffprobe's packet
// list and the tests compare with data sizes and with the number of steps a sample walk takes. The
// searches move a time cached in the movie object, and EOF is read from the movie, so a walk
// always needs both the movie and the track. Tests that edit work on a copy and compare its bytes
// or the movie's change count.
struct PacketSummary {
    int count = 0;
    int keyFrames = 0;
    int64_t bytes = 0;
};

// Streams are counted from 0 here, while track indexes start at 1. If ffprobe fails, the text has
// no packet lines and all totals stay 0, so a caller that relies on them should check the count
// first.
PacketSummary Packets(const std::string &path, int stream) {
    PacketSummary summary;
    std::string text;
    Run("ffprobe -v error -select_streams " + std::to_string(stream) +
            " -show_entries packet=size,flags -of csv=p=0 '" + path + "'",
        &text);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // A line holds size and flags, such as "1234,K__": that adds one packet, 1234 bytes and
        // one key frame, since the flag text starts with K. Lines without a comma are passed over.
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        ++summary.count;
        summary.bytes += std::atoll(line.substr(0, comma).c_str());
        summary.keyFrames += line.compare(comma + 1, 1, "K") == 0;
    }
    return summary;
}

TEST(Track, IndexesOutsideTheMovieGiveNilAndAnyTrackComesAsAPlainQTTrack) {
    const std::string path = MixedMovie();
    ASSERT_FALSE(path.empty());
    PluginHost host;
    Ref movie = host.OpenEditableMovie(path);
    ASSERT_TRUE(movie);
    ASSERT_EQ(host.Integer(movie, "TrackCount"), 3);
    // 0 and -1 lie below the first index and 4 is one past the last of the three tracks.
    for (int32_t index : {0, -1, 4})
        EXPECT_TRUE(host.Call(movie, "Track", {Int(index)}).nil()) << index;
    const char *types[] = {"vide", "vide", "soun"};
    for (int32_t index = 1; index <= 3; ++index) {
        Ref track = host.Call(movie, "Track", {Int(index)}).object();
        ASSERT_TRUE(track) << index;
        // Track gives the plain class for video and sound alike; the specific classes come from
        // VideoTrack and SoundTrack.
        EXPECT_EQ(std::string(qzh_class_name(track.get())), "QTTrack");
        EXPECT_EQ(host.Text(track, "MediaType"), types[index - 1]);
    }
}

TEST(Track, PropertiesAgreeWithFfprobe) {
    const std::string path = MixedMovie();
    ASSERT_FALSE(path.empty());
    const auto probe = Probe(path);
    PluginHost host;
    Ref movie = host.OpenEditableMovie(path);
    ASSERT_TRUE(movie);
    for (int stream = 0; stream < 3; ++stream) {
        SCOPED_TRACE(stream);
        Ref track = host.Call(movie, "Track", {Int(stream + 1)}).object();
        ASSERT_TRUE(track);
        const bool video = StreamField(probe, stream, "codec_type") == "video";
        EXPECT_EQ(host.Text(track, "MediaType"), video ? "vide" : "soun");
        // ffprobe prints the id in hexadecimal, such as 0x1, and strtol with base 16 accepts the
        // 0x prefix.
        EXPECT_EQ(host.Integer(track, "TrackID"), std::strtol(StreamField(probe, stream, "id").c_str(), nullptr, 16));
        const std::string timeBase = StreamField(probe, stream, "time_base");
        // The time base is a fraction such as 1/15360, and its denominator is the media's time
        // scale.
        EXPECT_EQ(host.Integer(track, "TimeScale"), std::atoi(timeBase.substr(timeBase.find('/') + 1).c_str()));
        if (video) {  // sound durations in ffprobe leave out the priming that the media holds
            EXPECT_EQ(host.Integer(track, "TimeDuration"),
                      std::atoi(StreamField(probe, stream, "duration_ts").c_str()));
        }
        // The track's duration runs from the start of the movie, so a delayed stream's start time
        // is added: a start at 1 s and 1 s of pictures give 2 s. The tolerance is 2 ms.
        const double end = std::atof(StreamField(probe, stream, "start_time").c_str()) +
                           std::atof(StreamField(probe, stream, "duration").c_str());
        EXPECT_NEAR(host.Number(track, "Duration"), end, 2e-3);
        // ffmpeg enables the first track of each kind; its reader shows that as the default disposition.
        EXPECT_EQ(host.Boolean(track, "Enabled"), StreamField(probe, stream, "disposition.default") == "1");
        if (video) {  // the sound's edit list trims part of its first and last packets
            const int32_t movieDuration = host.Integer(movie, "TimeDuration");
            // The range covers the whole movie, so the size of the samples in it must equal the
            // sum of all packets of the stream.
            EXPECT_EQ(host.Call(track, "DataSize", {Int(0), Int(movieDuration)}).integer(),
                      Packets(path, stream).bytes);
        }
    }
    Ref delayed = host.Call(movie, "Track", {Int(2)}).object();
    // The offset is in movie time units, so one second equals the movie's time scale, not the
    // media's.
    EXPECT_EQ(host.Integer(delayed, "TrackOffset"), host.Integer(movie, "TimeScale"));  // starts 1 s in
}

TEST(Track, WalkingSamplesOrKeyFramesUntilEOFVisitsEachOnce) {
    const std::string mixed = MixedMovie();
    // H.264 may store frames in another order than it shows them, so this movie checks that the
    // walk still meets each frame once.
    const std::string reordered = ColorMovie("pict-h264", "libx264 -pix_fmt yuv420p");
    ASSERT_FALSE(mixed.empty());
    ASSERT_FALSE(reordered.empty());
    const struct {
        // A reference to one of the two local strings above, which outlive the table.
        const std::string &path;
        int32_t trackIndex;
        int32_t quicktimeVersion;  // before 2.1 the next sample is searched without stepping
    } cases[] = {
        {mixed, 1, 0}, {mixed, 2, 0}, {reordered, 1, 0}, {mixed, 1, 0x02000000}, {mixed, 2, 0x02000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path + " track " + std::to_string(c.trackIndex) + " version " +
                     std::to_string(c.quicktimeVersion));
        const PacketSummary expected = Packets(c.path, c.trackIndex - 1);
        // A failed ffprobe run would give 0 here, and a walk that visits nothing would then agree
        // with it.
        ASSERT_GT(expected.count, 0);
        PluginHost host({c.quicktimeVersion, nullptr});
        Ref movie = host.OpenEditableMovie(c.path);
        ASSERT_TRUE(movie);
        Ref track = host.Call(movie, "Track", {Int(c.trackIndex)}).object();
        ASSERT_TRUE(track);
        const struct {
            const char *first, *next;
            int expected;
        } walks[] = {{"FindFirstSample", "FindNextSample", expected.count},
                     {"FindFirstKeyFrame", "FindNextKeyFrame", expected.keyFrames}};
        for (const auto &walk : walks) {
            SCOPED_TRACE(walk.first);
            int visited = 0;
            host.Call(track, walk.first);
            // The first search stands on a sample, which is counted before the next step, and the
            // step after the last sample sets EOF. Five samples thus give five visits. The limit
            // of four times the expected number ends a walk that never reaches EOF.
            while (!host.Boolean(movie, "EOF") && visited <= 4 * walk.expected) {
                ++visited;
                host.Call(track, walk.next);
            }
            EXPECT_EQ(visited, walk.expected);
        }
    }
}

// Calls of FindNextSample until EOF, bounded.
int StepsToEOF(PluginHost &host, const Ref &movie, const Ref &track) {
    // Counts calls, including the last one that finds nothing and sets EOF. The limit returns 100
    // when the end is never reached, which no caller expects.
    int steps = 0;
    while (!host.Boolean(movie, "EOF") && steps < 100) {
        host.Call(track, "FindNextSample");
        ++steps;
    }
    return steps;
}

TEST(Track, TheSearchMovesOnlyTheCachedTimeAndStartsFromIt) {
    const std::string path = MixedMovie();
    ASSERT_FALSE(path.empty());
    PluginHost host;
    Ref movie = host.OpenEditableMovie(path);
    ASSERT_TRUE(movie);
    Ref delayed = host.Call(movie, "Track", {Int(2)}).object();  // 5 samples from 1 s on
    ASSERT_TRUE(delayed);
    const Movie qtMovie = QuickTimeMovieOf(host, movie);
    // Taken before the searches, to show that they do not count as changes to the movie.
    const int32_t count = qzh_movie_change_count(movie.get());

    host.Call(delayed, "FindFirstSample");
    host.Call(delayed, "FindNextSample");
    EXPECT_EQ(GetMovieTime(qtMovie, nullptr), 0);
    EXPECT_EQ(qzh_movie_change_count(movie.get()), count);
    EXPECT_EQ(StepsToEOF(host, movie, delayed), 4);  // from the second sample: three more, then the end

    host.Call(delayed, "FindFirstSample");
    host.Call(delayed, "FindNextSample");
    EXPECT_EQ(host.Integer(movie, "TimeValue"), 0);  // the movie's own time replaces the cached one
    // Reading TimeValue put the cached time back to 0, one second before this track's first
    // sample, so the first step reaches that sample instead of the third.
    EXPECT_EQ(StepsToEOF(host, movie, delayed), 6);  // from 0: all five samples, then the end

    // Gives 1.9 s in movie units, for example 1140 at a scale of 600. The multiplication has to
    // come first, since 19 / 10 alone is 1 in integers.
    host.Set(movie, "TimeValue", Int(host.Integer(movie, "TimeScale") * 19 / 10));  // in the last sample
    EXPECT_EQ(StepsToEOF(host, movie, delayed), 1);
}

// The change count and the mark that makes a release write the file are separate. Enabled and
// TimeScale raise the count without causing a write, TrackOffset does neither, and Delete does
// both.
TEST(Track, EachMemberMarksTheMovieAsItShould) {
    const std::string source = MixedMovie();
    ASSERT_FALSE(source.empty());
    const struct {
        const char *member;
        bool isMethod;
        qzh_value value;
        int32_t countAdded;
        bool written;  // the release writes the movie back
    } cases[] = {
        {"TrackOffset", false, Int(500), 0, false},
        {"Enabled", false, Bool(false), 1, false},
        {"TimeScale", false, Int(600), 1, false},
        {"Delete", true, {}, 1, true},
    };
    PluginHost host;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.member);
        const std::string path = CopyOf(source, std::string("track-marks-") + c.member + ".mov");
        // Read before the movie is opened and compared after the block has released movie and
        // track, because the write happens on release.
        const std::string before = ReadBytes(path);
        {
            Ref movie = host.OpenEditableMovie(path);
            ASSERT_TRUE(movie);
            Ref track = host.Call(movie, "Track", {Int(1)}).object();
            ASSERT_TRUE(track);
            const int32_t count = qzh_movie_change_count(movie.get());
            if (c.isMethod)
                host.Call(track, c.member);
            else
                host.Set(track, c.member, c.value);
            EXPECT_EQ(qzh_movie_change_count(movie.get()) - count, c.countAdded);
        }
        EXPECT_EQ(ReadBytes(path) != before, c.written);
    }
}

TEST(Track, SettersReachTheTrack) {
    const std::string path = CopyOf(MixedMovie(), "track-setters.mov");
    PluginHost host;
    Ref movie = host.OpenEditableMovie(path);
    ASSERT_TRUE(movie);
    Ref track = host.Call(movie, "Track", {Int(1)}).object();
    ASSERT_TRUE(track);
    host.Set(track, "Enabled", Bool(false));
    EXPECT_FALSE(host.Boolean(track, "Enabled"));
    host.Set(track, "TrackOffset", Int(250));
    EXPECT_EQ(host.Integer(track, "TrackOffset"), 250);
    host.Set(track, "TimeScale", Int(600));
    EXPECT_EQ(host.Integer(track, "TimeScale"), 600);
}

TEST(Track, AfterDeleteTheObjectGivesNeutralAnswersAndDoesNothing) {
    const std::string path = CopyOf(MixedMovie(), "track-delete.mov");
    PluginHost host;
    Ref movie = host.OpenEditableMovie(path);
    ASSERT_TRUE(movie);
    Ref track = host.Call(movie, "Track", {Int(1)}).object();
    // A second object for the same track, which Delete on the first one does not clear; the end of
    // the test relies on it.
    Ref sameTrack = host.Call(movie, "Track", {Int(1)}).object();
    ASSERT_TRUE(track && sameTrack);
    host.Call(track, "Delete");
    EXPECT_EQ(host.Integer(movie, "TrackCount"), 2);

    EXPECT_DOUBLE_EQ(host.Number(track, "Duration"), 0.0);
    EXPECT_FALSE(host.Boolean(track, "Enabled"));
    EXPECT_EQ(host.Text(track, "MediaType"), "");
    for (const char *property : {"TrackOffset", "TimeScale", "TimeDuration", "TrackID"})
        EXPECT_EQ(host.Integer(track, property), 0) << property;
    EXPECT_EQ(host.Call(track, "DataSize", {Int(0), Int(1000)}).integer(), 0);
    // Taken after the first Delete, so that the two setters and the second Delete below must add
    // nothing.
    const int32_t count = qzh_movie_change_count(movie.get());
    host.Set(track, "Enabled", Bool(true));
    host.Set(track, "TimeScale", Int(600));
    host.Call(track, "Delete");
    // This setter shows that the counter still works. It also puts the movie at its start, so EOF
    // would turn true below if the search on the deleted track had run and failed.
    host.Set(movie, "Position", Dbl(0.0));
    EXPECT_EQ(qzh_movie_change_count(movie.get()), count + 1);  // only the Position setter counted
    host.Call(track, "FindFirstSample");
    EXPECT_FALSE(host.Boolean(movie, "EOF"));  // the search did nothing
    EXPECT_EQ(host.Integer(movie, "TrackCount"), 2);

    // Another object for the deleted track still holds it: QuickTime refuses it, and the failed
    // search puts the cached time at the end.
    host.Call(sameTrack, "FindFirstSample");
    EXPECT_TRUE(host.Boolean(movie, "EOF"));
    EXPECT_EQ(host.Integer(sameTrack, "TrackID"), 0);
}

TEST(Track, TrackObjectsKeepTheirMovieObjectAlive) {
    const std::string path = MixedMovie();
    ASSERT_FALSE(path.empty());
    PluginHost host;
    // Taken before any movie exists, so that the final count shows whether movie and track objects
    // have all gone.
    const int32_t baseline = qzh_object_count(host.get());
    Ref movie = host.OpenEditableMovie(path);
    ASSERT_TRUE(movie);
    Ref first = host.Call(movie, "Track", {Int(1)}).object();
    Ref second = host.Call(movie, "Track", {Int(1)}).object();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    // Drops only the test's own reference. The track objects still hold the movie, so their
    // properties and searches must go on working.
    movie.reset();
    EXPECT_EQ(host.Text(first, "MediaType"), "vide");
    first.reset();
    EXPECT_EQ(host.Integer(second, "TrackID"), 1);
    host.Call(second, "FindFirstSample");
    second.reset();
    // Releasing the last track object also frees the movie. A reference from the movie back to its
    // tracks would keep the count above the baseline.
    EXPECT_EQ(qzh_object_count(host.get()), baseline);
}

}  // namespace
