// QTVideoTrack objects from NewVideoTrack and VideoTrack(index), through the host by name: their
// settings, how appended pictures reach the media and the track, and what ffmpeg reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "movie_host.h"

using namespace movie_test;

namespace {

using Pixels = std::vector<uint8_t>;

// width x height of one colour, or of two halves (left, right) when `right` is given.
Pixels Halves(int width, int height, uint32_t left, uint32_t right) {
    // The result is packed RGB, top row first and without row padding, so 16 x 8 gives 384 bytes.
    // The split is at width / 2 rounded down: a width of 33 has 16 left and 17 right columns.
    Pixels rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t colour = x < width / 2 ? left : right;
            rgb.insert(rgb.end(), {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)});
        }
    return rgb;
}

// The host makes a picture of kind 5 from RGB bytes, and any other kind is converted from that
// one. An empty result is handed back as it is, so the caller can check it.
Ref Picture(PluginHost &host, int width, int height, const Pixels &rgb, int kind = 5) {
    Ref picture(qzh_picture_from_rgb(host.get(), width, height, rgb.data()));
    if (kind == 5 || !picture)
        return picture;
    return Ref(qzh_picture_as_kind(host.get(), picture.get(), kind));
}

// Every frame of the file's first video stream as RGB, as ffmpeg decodes it.
std::string DecodedFrames(const std::string &path) {
    std::string rgb;
    // Each frame takes width * height * 3 bytes with nothing in between, so the length of the
    // result also gives the number of frames. Error output is thrown away; a failed run shows as
    // missing bytes.
    Run("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v:0 -f rawvideo -pix_fmt rgb24 - 2>/dev/null", &rgb);
    return rgb;
}

// A new movie with one video track, and that track, kept apart so that tests can release them
// in either order.
struct NewTrack {
    // Members are destroyed in reverse order, so by default the track goes before the movie. The
    // track's release is what moves its appended frames from the media into the track.
    Ref movie;
    Ref track;
};

// If the movie cannot be made, both members stay empty, so checking the track covers both steps.
NewTrack MakeTrack(PluginHost &host, const std::string &name, std::vector<qzh_value> arguments) {
    NewTrack made;
    made.movie = host.CreateMovie(ScratchPath(name));
    if (made.movie)
        made.track = host.Call(made.movie, "NewVideoTrack", std::move(arguments)).object();
    return made;
}

// Hands back the host's status, so a test can expect an exception as the outcome of a setter.
int SetStatus(PluginHost &host, const Ref &object, const char *property, qzh_value value) {
    return qzh_set(host.get(), object.get(), property, &value);
}

TEST(VideoTrack, ANewTrackHasTheDefaultSettingsAndConvertsQualityPercentages) {
    PluginHost host;
    NewTrack made = MakeTrack(host, "defaults.mov", {Int(32), Int(24), Dbl(10.0)});
    ASSERT_TRUE(made.track);
    Ref &track = made.track;
    EXPECT_EQ(std::string(qzh_class_name(track.get())), "QTVideoTrack");
    EXPECT_EQ(host.Number(track, "CompressionQuality"), 75.0);
    EXPECT_EQ(host.Integer(track, "Depth"), 24);
    // No codec has been chosen yet, which reads as four zero bytes and not as an empty string. The
    // first appended frame or a setter fills it in.
    EXPECT_EQ(host.Text(track, "CompressionType"), std::string(4, '\0'));
    EXPECT_EQ(host.Integer(track, "Width"), 32);
    EXPECT_EQ(host.Integer(track, "Height"), 24);
    EXPECT_EQ(host.Text(track, "MediaType"), "vide");

    // A percentage is limited to 0 to 100 and kept as a whole number of 1/1024 steps, rounded to
    // the nearest. 33.3 is 340.99 steps, kept as 341, which reads back as 33.30078125; 99.99 is
    // 1023.9 steps and becomes 1024, or 100. NaN ends up as 0.
    const struct {
        double percent, readBack;
    } qualities[] = {{50, 50.0},  {33.3, 33.30078125}, {120, 100.0}, {-5, 0.0},
                     {0.04, 0.0}, {99.99, 100.0},      {NAN, 0.0},   {1e300, 100.0}};
    for (const auto &q : qualities) {
        SCOPED_TRACE(q.percent);
        host.Set(track, "CompressionQuality", Dbl(q.percent));
        EXPECT_EQ(host.Number(track, "CompressionQuality"), q.readBack);
    }
}

// A frame rate is scaled by ten until it is whole: 29.97 becomes 2997 units per second with 100
// per frame, 12.5 becomes 125 with 10, and 30 stays 30 with 1. The form with four arguments takes
// time scale and frame duration as given, even 0 or a negative duration, and the rate is their
// quotient.
TEST(VideoTrack, BothFormsOfNewVideoTrackGiveTheirFrameTiming) {
    const struct {
        std::vector<qzh_value> arguments;
        int32_t timeScale, frameDuration;
        double frameRate;
    } cases[] = {
        {{Int(320), Int(240), Dbl(29.97)}, 2997, 100, 29.97},
        {{Int(320), Int(240), Dbl(12.5)}, 125, 10, 12.5},
        {{Int(320), Int(240), Dbl(30.0)}, 30, 1, 30.0},
        {{Int(320), Int(240), Int(600), Int(20)}, 600, 20, 30.0},
        {{Int(320), Int(240), Int(600), Int(0)}, 600, 0, INFINITY},  // the division, unguarded
        {{Int(320), Int(240), Int(600), Int(-20)}, 600, -20, -30.0},
    };
    PluginHost host;
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(n);
        NewTrack made = MakeTrack(host, "timing" + std::to_string(n++) + ".mov", c.arguments);
        ASSERT_TRUE(made.track);
        EXPECT_EQ(host.Integer(made.track, "TimeScale"), c.timeScale);
        EXPECT_EQ(host.Integer(made.track, "FrameDuration"), c.frameDuration);
        EXPECT_DOUBLE_EQ(host.Number(made.track, "FrameRate"), c.frameRate);
        EXPECT_EQ(host.Integer(made.track, "Width"), 320);
        EXPECT_EQ(host.Integer(made.track, "Height"), 240);
    }
}

TEST(VideoTrack, CompressionTypeIsCheckedAgainstTheInstalledCodecsLoadedAgainAfterTheLastTrack) {
    PluginHost host;
    // The track of the first round is released at the end of the loop body. It was the last one,
    // so the second round needs the codec list loaded again.
    for (int round = 0; round < 2; ++round) {  // the second round runs on a list loaded anew
        SCOPED_TRACE(round);
        NewTrack made = MakeTrack(host, "codec" + std::to_string(round) + ".mov", {Int(16), Int(16), Dbl(5.0)});
        ASSERT_TRUE(made.track);
        host.Set(made.track, "CompressionType", Str("jpeg"));
        EXPECT_EQ(host.Text(made.track, "CompressionType"), "jpeg");

        // The value is stored before it is checked, so the exception does not bring the earlier
        // type back, and the next read gives the rejected one.
        EXPECT_EQ(SetStatus(host, made.track, "CompressionType", Str("zzzz")), QZH_EXCEPTION);
        EXPECT_STREQ(qzh_exception_class(host.get()), "UnsupportedFormatException");
        EXPECT_EQ(host.Text(made.track, "CompressionType"), "zzzz");  // the rejected type stays

        // Shorter types are filled up with spaces to four characters before the check, so the
        // padded form is what gets rejected and kept.
        EXPECT_EQ(SetStatus(host, made.track, "CompressionType", Str("jp")), QZH_EXCEPTION);  // "jp  "
        EXPECT_EQ(host.Text(made.track, "CompressionType"), "jp  ");
        // Nil stands for uncompressed frames and raises no exception.
        host.Set(made.track, "CompressionType", Nil());
        EXPECT_EQ(host.Text(made.track, "CompressionType"), "raw ");
    }
}

TEST(VideoTrack, FramesStayInTheMediaUntilTheObjectGoesAndThenPlayInTheTrack) {
    const std::string path = ScratchPath("pending.mov");
    PluginHost host;
    {
        Ref movie = host.CreateMovie(path);
        ASSERT_TRUE(movie);
        Ref track = host.Call(movie, "NewVideoTrack", {Int(16), Int(8), Int(600), Int(60)}).object();
        ASSERT_TRUE(track);
        Ref picture = Picture(host, 16, 8, Halves(16, 8, 0xFF0000, 0x0000FF));
        const int32_t count = qzh_movie_change_count(movie.get());
        for (int i = 1; i <= 5; ++i) {
            host.Call(track, "AppendPicture", {Obj(picture)});
            // Each frame adds its 60 units to the media at once, while the durations of track and
            // movie stay 0 until the track object is released.
            EXPECT_EQ(host.Integer(track, "TimeDuration"), 60 * i);
        }
        EXPECT_EQ(qzh_movie_change_count(movie.get()), count + 5);
        EXPECT_EQ(host.Number(track, "Duration"), 0.0);
        EXPECT_EQ(host.Number(movie, "Duration"), 0.0);
        EXPECT_EQ(host.Text(track, "CompressionType"), "raw ");  // the first frame chose the default
        // The release inserts the waiting frames into the track: 5 frames of 60 units at 600 per
        // second make the 0.5 s expected below. It has to happen before CommitChanges for the file
        // to hold them.
        track.reset();
        Ref plain = host.Call(movie, "Track", {Int(1)}).object();
        EXPECT_DOUBLE_EQ(host.Number(plain, "Duration"), 0.5);
        EXPECT_DOUBLE_EQ(host.Number(movie, "Duration"), 0.5);
        EXPECT_TRUE(host.Call(movie, "CommitChanges").boolean());
    }
    const auto probe = Probe(path, "-count_frames");
    EXPECT_EQ(StreamField(probe, 0, "codec_tag_string"), "raw ");
    EXPECT_EQ(StreamField(probe, 0, "nb_read_frames"), "5");
    EXPECT_EQ(std::atof(StreamField(probe, 0, "duration").c_str()), 0.5);
}

TEST(VideoTrack, SettingsChangedMidSequenceWaitForTheNextSequence) {
    const std::string path = ScratchPath("midway.mov");
    const Pixels rgb = Halves(16, 16, 0x123456, 0xFEDCBA);  // colours that 8 bits or JPEG would change
    PluginHost host;
    {
        Ref movie = host.CreateMovie(path);
        Ref track = host.Call(movie, "NewVideoTrack", {Int(16), Int(16), Dbl(10.0)}).object();
        ASSERT_TRUE(track);
        Ref picture = Picture(host, 16, 16, rgb);
        // The first append begins the sequence with this codec, 24 bits and the default quality.
        // The three setters that follow it are stored, but the running sequence keeps what it
        // began with.
        host.Set(track, "CompressionType", Str("raw "));
        host.Call(track, "AppendPicture", {Obj(picture)});
        host.Set(track, "CompressionType", Str("jpeg"));
        host.Set(track, "CompressionQuality", Dbl(1.0));
        host.Set(track, "Depth", Int(8));
        host.Call(track, "AppendPicture", {Obj(picture)});
        host.Call(track, "AppendPicture", {Obj(picture)});
        // The properties show the newly set values, not those the running sequence still uses.
        EXPECT_EQ(host.Text(track, "CompressionType"), "jpeg");
        EXPECT_EQ(host.Integer(track, "Depth"), 8);
        track.reset();
        EXPECT_TRUE(host.Call(movie, "CommitChanges").boolean());
    }
    const auto probe = Probe(path);
    EXPECT_EQ(StreamField(probe, 0, "codec_tag_string"), "raw ");
    const std::string frames = DecodedFrames(path);
    ASSERT_EQ(frames.size(), 3 * rgb.size());  // all three at 24 bits, uncompressed
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(frames.substr(i * rgb.size(), rgb.size()), std::string(rgb.begin(), rgb.end())) << i;
}

TEST(VideoTrack, PicturesOfEveryKindAndNilAreDrawnScaledIntoTheFrame) {
    const std::string path = ScratchPath("kinds.mov");
    PluginHost host;
    const int kinds[] = {5, 1, 4};
    {
        Ref movie = host.CreateMovie(path);
        Ref track = host.Call(movie, "NewVideoTrack", {Int(32), Int(16), Dbl(4.0)}).object();
        ASSERT_TRUE(track);
        // 8 x 4 pixels drawn into 32 x 16 are enlarged four times, so the seam at column 4 of the
        // picture lands at column 16 of the frame. The columns 13 and 18 checked below lie on
        // either side of it.
        const Pixels small = Halves(8, 4, 0xFF0000, 0x0000FF);
        for (int kind : kinds) {
            Ref picture = Picture(host, 8, 4, small, kind);
            ASSERT_TRUE(picture) << kind;
            // Confirms that the conversion gave the kind asked for; otherwise one way of drawing
            // could be checked three times.
            ASSERT_EQ(qzh_picture_kind(picture.get()), kind);
            host.Call(track, "AppendPicture", {Obj(picture)});
        }
        // Nil still adds a frame, so the file must hold four.
        host.Call(track, "AppendPicture", {Nil()});
        track.reset();
        EXPECT_TRUE(host.Call(movie, "CommitChanges").boolean());
    }
    const std::string frames = DecodedFrames(path);
    const size_t frameSize = 32 * 16 * 3;
    ASSERT_EQ(frames.size(), 4 * frameSize);
    auto pixel = [&](int frame, int x, int y) {
        // Frame 1, column 13, row 7 starts at 1536 + (7 * 32 + 13) * 3 = 2247. The casts to
        // uint8_t are needed because char may be signed: a byte of 0xFF would otherwise widen to
        // 0xFFFFFFFF and spill into the other channels.
        const size_t at = frame * frameSize + (y * 32 + x) * 3;
        return uint32_t(uint8_t(frames[at])) << 16 | uint32_t(uint8_t(frames[at + 1])) << 8 | uint8_t(frames[at + 2]);
    };
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(kinds[frame]);
        for (int y : {0, 7, 15}) {  // away from the seam, which scaling may blend
            EXPECT_EQ(pixel(frame, 0, y), 0xFF0000u);
            EXPECT_EQ(pixel(frame, 13, y), 0xFF0000u);
            EXPECT_EQ(pixel(frame, 18, y), 0x0000FFu);
            EXPECT_EQ(pixel(frame, 31, y), 0x0000FFu);
        }
    }
    for (int y : {0, 15})
        for (int x : {0, 31})
            EXPECT_EQ(pixel(3, x, y), 0xFFFFFFu);  // nil leaves the erased frame
}

// A DIB of the frame's size is compressed from its own rows, other kinds are drawn: the frames are
// the same pixels either way, in one sequence, for the codecs that keep them exactly.
TEST(VideoTrack, PicturesOfTheFramesSizeGiveTheirPixelsWhetherDrawnOrNot) {
    const int width = 33, height = 16;  // DIB rows of 99 bytes and a byte of padding
    // Neighbouring bytes differ by 7 or 8 modulo 256, so a row shifted by its padding byte, or red
    // and blue exchanged, would not compare equal.
    Pixels rgb;
    for (int i = 0; i < width * height * 3; ++i)
        rgb.push_back(uint8_t(i * 7 + i / 97));
    for (const char *codec : {"raw ", "png "}) {
        SCOPED_TRACE(codec);
        const std::string path = ScratchPath(std::string("own_rows_") + codec[0] + ".mov");
        PluginHost host;
        {
            Ref movie = host.CreateMovie(path);
            Ref track = host.Call(movie, "NewVideoTrack", {Int(width), Int(height), Dbl(4.0)}).object();
            ASSERT_TRUE(track);
            // Uses the status instead of a plain setter, so that a codec which is not installed
            // ends the test here.
            ASSERT_EQ(SetStatus(host, track, "CompressionType", Str(codec)), QZH_OK);
            for (int kind : {5, 4, 5})
                host.Call(track, "AppendPicture", {Obj(Picture(host, width, height, rgb, kind))});
            track.reset();
            EXPECT_TRUE(host.Call(movie, "CommitChanges").boolean());
        }
        const std::string frames = DecodedFrames(path);
        ASSERT_EQ(frames.size(), 3 * rgb.size());
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_TRUE(frames.compare(frame * rgb.size(), rgb.size(), std::string(rgb.begin(), rgb.end())) == 0)
                << "frame " << frame;
    }
}

TEST(VideoTrack, VideoTrackByIndexContinuesTheTracksOwnRhythm) {
    const std::string source = FfmpegMovie("ten-fps", "-f lavfi -i testsrc=s=64x48:r=10:d=1 -c:v mjpeg");
    ASSERT_FALSE(source.empty());
    const std::string path = CopyOf(source, "continued.mov");
    PluginHost host;
    {
        Ref movie = host.OpenEditableMovie(path);
        ASSERT_TRUE(movie);
        // ffmpeg picks the time scale, so it is read from the file, and the expected frame
        // duration is a tenth of it for 10 frames per second.
        const int32_t scale = host.Integer(host.Call(movie, "Track", {Int(1)}).object(), "TimeScale");
        for (int32_t index : {0, 2, -1})
            EXPECT_TRUE(host.Call(movie, "VideoTrack", {Int(index)}).nil()) << index;
        EXPECT_TRUE(host.Call(movie, "SoundTrack", {Int(1)}).nil());  // video media is no sound
        Ref first = host.Call(movie, "VideoTrack", {Int(1)}).object();
        Ref second = host.Call(movie, "VideoTrack", {Int(1)}).object();
        ASSERT_TRUE(first && second);
        EXPECT_NE(first.get(), second.get());
        EXPECT_EQ(host.Integer(first, "FrameDuration"), scale / 10);
        EXPECT_DOUBLE_EQ(host.Number(first, "FrameRate"), 10.0);
        EXPECT_EQ(host.Integer(first, "Width"), 64);
        EXPECT_EQ(host.Integer(first, "Height"), 48);
        // Releasing an object that appended nothing must add nothing to the track; the frame count
        // at the end would show it.
        second.reset();
        Ref picture = Picture(host, 64, 48, Halves(64, 48, 0x202020, 0xE0E0E0));
        host.Set(first, "CompressionType", Str("jpeg"));
        movie.reset();  // the track objects keep the movie alive
        for (int i = 0; i < 5; ++i)
            host.Call(first, "AppendPicture", {Obj(picture)});
    }  // the track goes first, putting the frames into the track, then the movie writes itself
    const auto probe = Probe(path, "-count_frames");
    // Ten frames were in the file and five were appended at the same rate, so 1 s grows to 1.5 s.
    EXPECT_EQ(StreamField(probe, 0, "nb_read_frames"), "15");
    EXPECT_NEAR(std::atof(StreamField(probe, 0, "duration").c_str()), 1.5, 1e-6);
}

// A track opened by index reads its codec from its sample description, and the codec of the frames a
// session appended is what the next session starts with.
TEST(VideoTrack, VideoTrackByIndexReadsItsCompressionType) {
    const std::string source =
        FfmpegMovie("h264", "-f lavfi -i testsrc=s=64x48:r=10:d=1 -pix_fmt yuv420p -c:v libx264");
    ASSERT_FALSE(source.empty());
    const std::string path = CopyOf(source, "typed.mov");
    PluginHost host;
    {
        Ref movie = host.OpenEditableMovie(path);
        ASSERT_TRUE(movie);
        Ref track = host.Call(movie, "VideoTrack", {Int(1)}).object();
        ASSERT_TRUE(track);
        EXPECT_EQ(host.Text(track, "CompressionType"), "avc1");
        // Differs from the codec of the existing frames, so the appended one needs a sample
        // description of its own.
        host.Set(track, "CompressionType", Str("jpeg"));
        Ref picture = Picture(host, 64, 48, Halves(64, 48, 0x202020, 0xE0E0E0));
        host.Call(track, "AppendPicture", {Obj(picture)});
        track.reset();
        // The media now holds H.264 frames followed by a JPEG one. A fresh object that reads jpeg
        // has taken the type of the appended frame and not that of the first description.
        Ref again = host.Call(movie, "VideoTrack", {Int(1)}).object();
        ASSERT_TRUE(again);
        EXPECT_EQ(host.Text(again, "CompressionType"), "jpeg");
    }
}

// A sequence that cannot begin (SVQ1 refuses this width) must not leave its buffer behind for
// the next codec: a DVCPRO50 frame is larger than the SVQ1 worst case it was sized for.
TEST(VideoTrack, ACodecThatCannotBeginLeavesNoBufferForTheNextOne) {
    PluginHost host;
    NewTrack made = MakeTrack(host, "begin-fails.mov", {Int(8191), Int(2), Dbl(10.0)});
    ASSERT_TRUE(made.track);
    Ref picture = Picture(host, 8, 2, Halves(8, 2, 0x102030, 0xF0E0D0));
    host.Set(made.track, "CompressionType", Str("SVQ1"));
    host.Call(made.track, "AppendPicture", {Obj(picture)});
    // The failed append raises no exception; the missing media time is the only sign that no frame
    // was added.
    EXPECT_EQ(host.Integer(made.track, "TimeDuration"), 0);
    host.Set(made.track, "CompressionType", Str("dv5n"));
    host.Call(made.track, "AppendPicture", {Obj(picture)});
    // Exactly one frame duration: the second codec began its own sequence on the same object and
    // added its frame, and the refused picture was not made up for.
    EXPECT_EQ(host.Integer(made.track, "TimeDuration"), host.Integer(made.track, "FrameDuration"));
}

TEST(VideoTrack, FramesThatCannotBeMadeAreSkipped) {
    PluginHost host;
    const struct {
        const char *name;
        std::vector<qzh_value> arguments;
        int32_t depth;
        const char *codec;
    } cases[] = {
        {"no offscreen", {Int(16), Int(16), Dbl(10.0)}, 7, "raw "},  // no graphics world has depth 7
        {"empty frame", {Int(0), Int(0), Dbl(10.0)}, 24, "raw "},    // nothing to draw into
        {"no frame duration", {Int(16), Int(16), Int(600), Int(0)}, 24, "raw "},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NewTrack made = MakeTrack(host, "skip" + std::to_string(n++) + ".mov", c.arguments);
        ASSERT_TRUE(made.track);
        // The setter accepts any depth, even 7; the failure comes only when a picture is appended.
        host.Set(made.track, "Depth", Int(c.depth));
        host.Set(made.track, "CompressionType", Str(c.codec));
        Ref picture = Picture(host, 8, 8, Halves(8, 8, 0, 0xFFFFFF));
        host.Call(made.track, "AppendPicture", {Obj(picture)});
        // A second attempt on the same object checks that the first failure left nothing behind
        // that would let a frame through or break the next call.
        host.Call(made.track, "AppendPicture", {Obj(picture)});
        EXPECT_EQ(host.Integer(made.track, "TimeDuration"), 0);
        // Releasing a track that has no frames must leave the movie in a state that can still be
        // committed.
        made.track.reset();
        EXPECT_TRUE(host.Call(made.movie, "CommitChanges").boolean());
    }
}

}  // namespace
