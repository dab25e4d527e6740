// Track segment editing through the host by name: the copy bracket leaves media editing as it
// found it, empty destinations, time conversion by truncation, silence in sound tracks, deletion.
#include <gtest/gtest.h>

#include <cstring>

#include "movie_host.h"
#include "qt/memory.h"

using namespace movie_test;

namespace {

using host_values::Nil;
using host_values::Obj;

std::string Colors() { return ColorMovie("colors", "mjpeg"); }
// 2 s of a sine at 22050 Hz, 16-bit big-endian PCM.
std::string Sine() { return FfmpegMovie("sine", "-f lavfi -i sine=f=440:r=22050:d=2 -c:a pcm_s16be"); }

// Whether media editing is open on the media: a sample added there is taken (and then left out of
// the track, which only its edits show).
bool EditingOpen(Media media) {
    Handle description = NewHandle(0);
    GetMediaSampleDescription(media, 1, description);
    Handle data = NewHandleClear(16);
    const OSErr err = AddMediaSample(media, data, 0, 16, 1, description, 1, 0, nullptr);
    DisposeHandle(data);
    DisposeHandle(description);
    return err == noErr;
}

class TrackEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Colors().empty());
        ASSERT_FALSE(Sine().empty());
        source_ = host_.OpenEditableMovie(Colors());
        sourceTrack_ = host_.Call(source_, "VideoTrack", {Int(1)}).object();
        ASSERT_TRUE(sourceTrack_);
    }
    Track QT(const Ref &movie, int index) { return GetMovieIndTrack(QuickTimeMovieOf(host_, movie), index); }

    PluginHost host_;
    Ref source_, sourceTrack_;
};

TEST_F(TrackEditingTest, CopyBracketKeepsMediaEditingAsItWas) {
    std::vector<size_t> sizes;
    for (bool copyMedia : {true, false}) {
        SCOPED_TRACE(copyMedia ? "copied" : "referred to");
        Ref movie = host_.CreateMovie(ScratchPath(copyMedia ? "bracket-copy.mov" : "bracket-ref.mov"));
        Ref track = host_.Call(movie, "NewVideoTrack", {Int(64), Int(48), Dbl(10.0)}).object();
        ASSERT_TRUE(track);
        const int32_t count = qzh_movie_change_count(movie.get());
        // Into an empty track at 5 s: empty time first.
        host_.Call(track, "InsertVideoTrackSegment",
                   {Obj(sourceTrack_.get()), Dbl(1.0), Dbl(1.0), Dbl(5.0), Bool(copyMedia), Bool(false)});
        EXPECT_DOUBLE_EQ(host_.Number(track, "Duration"), 6.0);
        EXPECT_EQ(qzh_movie_change_count(movie.get()) - count, 1);
        Media media = GetTrackMedia(QT(movie, 1));
        // NewVideoTrack opened media editing; the bracket put it back open.
        EXPECT_TRUE(EditingOpen(media));
        host_.Call(track, "AppendVideoTrackSegment",
                   {Obj(sourceTrack_.get()), Dbl(1.0), Dbl(1.0), Bool(copyMedia), Bool(false)});
        host_.Call(track, "AppendVideoTrackSegment",
                   {Obj(sourceTrack_.get()), Dbl(1.0), Dbl(1.0), Bool(copyMedia), Bool(false)});
        EXPECT_DOUBLE_EQ(host_.Number(track, "Duration"), 8.0);
        // A nil source changes nothing.
        const int32_t before = qzh_movie_change_count(movie.get());
        host_.Call(track, "AppendVideoTrackSegment", {Nil(), Dbl(0.0), Dbl(1.0), Bool(copyMedia), Bool(false)});
        host_.Call(track, "InsertVideoTrackSegment",
                   {Nil(), Dbl(0.0), Dbl(1.0), Dbl(0.0), Bool(copyMedia), Bool(false)});
        EXPECT_EQ(qzh_movie_change_count(movie.get()), before);
        EXPECT_DOUBLE_EQ(host_.Number(track, "Duration"), 8.0);
        track = Ref();
        movie = Ref();
        const std::string path = ScratchPath(copyMedia ? "bracket-copy.mov" : "bracket-ref.mov");
        const auto probe = Probe(path, "-enable_drefs 1");
        EXPECT_NEAR(std::atof(probe.at("format.duration").c_str()), 8.0, 0.11);
        sizes.push_back(ReadBytes(path).size());
    }
    // Copied samples lie in the movie's own file, referred ones stay in the source's.
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_GT(sizes[0], sizes[1] + 1000);
}

TEST_F(TrackEditingTest, DeleteTruncatesItsTimes) {
    Ref movie = host_.OpenEditableMovie(CopyOf(Colors(), "delete.mov"));
    host_.Set(movie, "TimeScale", Int(100));
    Ref track = host_.Call(movie, "VideoTrack", {Int(1)}).object();
    ASSERT_TRUE(track);
    Media media = GetTrackMedia(QT(movie, 1));
    ASSERT_TRUE(EditingOpen(media));
    // 2.3 s at time scale 100 is 229, not 230.
    host_.Call(track, "DeleteTrackSegment", {Dbl(0.0), Dbl(2.3)});
    EXPECT_EQ(GetTrackDuration(QT(movie, 1)), 300 - 229);
    // Editing opened by VideoTrack stays open: the layer counts nested openings.
    EXPECT_TRUE(EditingOpen(media));
    // A refused delete changes nothing but still counts.
    const int32_t count = qzh_movie_change_count(movie.get());
    host_.Call(track, "DeleteTrackSegment", {Dbl(-1.0), Dbl(2.0)});
    EXPECT_EQ(GetTrackDuration(QT(movie, 1)), 71);
    EXPECT_EQ(qzh_movie_change_count(movie.get()) - count, 1);
}

TEST_F(TrackEditingTest, SoundTracks) {
    Ref sine = host_.OpenEditableMovie(Sine());
    Ref sineTrack = host_.Call(sine, "SoundTrack", {Int(1)}).object();
    ASSERT_TRUE(sineTrack);
    ASSERT_EQ(host_.Integer(sineTrack, "TimeScale"), 22050);
    // An empty new sound track takes the time scale of what it receives.
    Ref movie = host_.CreateMovie(ScratchPath("sound-append.mov"));
    Ref track = host_.Call(movie, "NewSoundTrack").object();
    ASSERT_TRUE(track);
    host_.Call(track, "AppendSoundTrackSegment", {Obj(sineTrack.get()), Dbl(0.0), Dbl(1.0), Bool(true), Bool(false)});
    EXPECT_EQ(host_.Integer(track, "TimeScale"), 22050);
    EXPECT_DOUBLE_EQ(host_.Number(track, "Duration"), 1.0);

    // Empty time makes silence that ffmpeg plays: 0.25 s of it in a 2 s track.
    const std::string path = CopyOf(Sine(), "silence.mov");
    {
        Ref opened = host_.OpenEditableMovie(path);
        Ref sound = host_.Call(opened, "SoundTrack", {Int(1)}).object();
        host_.Call(sound, "InsertEmptySoundTrackSegment", {Dbl(0.5), Dbl(0.25)});
        EXPECT_DOUBLE_EQ(host_.Number(sound, "Duration"), 2.25);
    }
    std::string pcm;
    ASSERT_TRUE(movie_test::Run("ffmpeg -v error -i '" + path + "' -f s16le -ac 1 - 2>/dev/null", &pcm));
    size_t longest = 0, run = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        run = pcm[i] == 0 && pcm[i + 1] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_EQ(longest, size_t(22050 / 4));
    EXPECT_NEAR(double(pcm.size() / 2), 22050 * 2.25, 1024);
}

}  // namespace
