// QTSoundTrack objects from NewSoundTrack and SoundTrack(index), through the host by name: the
// format their sound description gives, and the levels, their limits and how they are kept.
#include <gtest/gtest.h>

#include <cstdlib>

#include "movie_host.h"
#include "qt/memory.h"
#include "qt/sound.h"

using namespace movie_test;

namespace {

// Drives sound track objects through the host by member name and checks the answers against
// ffprobe, QuickTime's own media calls and the bytes of the movie file. Each test makes its own
// PluginHost, gets a movie from it and then a track, from NewSoundTrack or from SoundTrack with an
// index that starts at 1. A track object keeps its own copy of the levels beside those in the
// media, so the tests use a second object or a reopened file to tell the two apart. Writing back
// happens when the movie and its tracks are released, which the inner blocks bring about.
constexpr OSType kTwos = 0x74776F73;

// No sample has been added yet, so the format comes from the creating object and not from a sound
// description. A second object fetched for such a track reads zeros instead, as a later test
// shows.
TEST(SoundTrack, ANewTrackReportsItsStartingFormatAndLevels) {
    PluginHost host;
    Ref movie = host.CreateMovie(ScratchPath("new-sound.mov"));
    ASSERT_TRUE(movie);
    Ref track = host.Call(movie, "NewSoundTrack").object();
    ASSERT_TRUE(track);
    EXPECT_EQ(std::string(qzh_class_name(track.get())), "QTSoundTrack");
    EXPECT_EQ(host.Text(track, "MediaType"), "soun");
    EXPECT_EQ(host.Integer(track, "SampleRate"), 44100);
    EXPECT_EQ(host.Integer(track, "SampleSize"), 16);
    EXPECT_TRUE(host.Boolean(track, "Stereo"));
    EXPECT_EQ(host.Text(track, "Compressor"), "NONE");
    // 256 is 1.0 in QuickTime's 8.8 fixed-point volume, so the cap of 512 tested below is twice
    // full volume.
    EXPECT_EQ(host.Integer(track, "Volume"), 256);
    for (const char *level : {"Balance", "Bass", "Treble"})
        EXPECT_EQ(host.Integer(track, level), 0) << level;
    EXPECT_TRUE(host.Call(movie, "VideoTrack", {Int(1)}).nil());  // sound media is no video
}

// Each row is one ffmpeg encoding with the four-character code and sample size expected from the
// track object; rate and channel count are taken from ffprobe instead of the table.
TEST(SoundTrack, FilesMadeByFfmpegReportWhatTheirSoundDescriptionHolds) {
    const struct {
        const char *name;
        const char *arguments;
        const char *compressor;
        int32_t sampleSize;  // the real size for PCM; what the field holds for compressed sound
    } cases[] = {
        {"s16be-mono", "-ar 44100 -ac 1 -c:a pcm_s16be", "twos", 16},
        {"s16le-stereo", "-ar 22050 -ac 2 -c:a pcm_s16le", "sowt", 16},
        {"u8", "-ar 8000 -ac 1 -c:a pcm_u8", "raw ", 8},
        {"s24be", "-ar 48000 -ac 2 -c:a pcm_s24be", "in24", 24},
        {"s32be", "-ar 32000 -ac 2 -c:a pcm_s32be", "in32", 32},
        {"f32be", "-ar 48000 -ac 1 -c:a pcm_f32be", "fl32", 32},
        {"six-channels", "-ar 48000 -ac 6 -c:a pcm_s16be", "twos", 16},
        {"lpcm-96k", "-ar 96000 -ac 2 -c:a pcm_s16be", "lpcm", 16},
        {"aac", "-ar 48000 -ac 2 -c:a aac", "mp4a", 16},
        {"ima4", "-ar 22050 -ac 1 -c:a adpcm_ima_qt", "ima4", 16},
        {"ulaw", "-ar 8000 -ac 1 -c:a pcm_mulaw", "ulaw", 16},
    };
    PluginHost host;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            FfmpegMovie(std::string("sound-") + c.name, std::string("-f lavfi -i sine=d=0.5 ") + c.arguments);
        ASSERT_FALSE(path.empty());
        const auto probe = Probe(path);
        // Makes sure that ffmpeg wrote the format the row is about. If it chose another code, the
        // case stops here and the track object is not blamed.
        ASSERT_EQ(StreamField(probe, 0, "codec_tag_string"), c.compressor);
        Ref movie = host.OpenEditableMovie(path);
        ASSERT_TRUE(movie);
        host.Set(movie, "SaveOnClose", Bool(false));
        // Indexes start at 1 and the file has a single track, so 0 and 2 lie just outside on
        // either side and must give nil.
        EXPECT_TRUE(host.Call(movie, "SoundTrack", {Int(0)}).nil());
        EXPECT_TRUE(host.Call(movie, "SoundTrack", {Int(2)}).nil());
        Ref track = host.Call(movie, "SoundTrack", {Int(1)}).object();
        ASSERT_TRUE(track);
        EXPECT_EQ(host.Text(track, "Compressor"), c.compressor);
        // The lpcm-96k row matters here: 96000 is above 65535, the largest whole part a 16.16 rate
        // field can hold, so that field alone cannot supply the answer.
        EXPECT_EQ(host.Integer(track, "SampleRate"), std::atoi(StreamField(probe, 0, "sample_rate").c_str()));
        // Stereo means exactly two channels: the mono rows and the six-channel row must all give
        // false.
        EXPECT_EQ(host.Boolean(track, "Stereo"), StreamField(probe, 0, "channels") == "2");
        EXPECT_EQ(host.Integer(track, "SampleSize"), c.sampleSize);
        const int probed = std::atoi(StreamField(probe, 0, "bits_per_sample").c_str());
        // A size other than 16 must equal ffprobe's. A 16 is compared only when ffprobe says 16
        // too, because compressed sound holds 16 in the field whatever ffprobe reports for the
        // codec.
        if (c.sampleSize != 16 || probed == 16) {
            EXPECT_EQ(c.sampleSize, probed);  // PCM sizes as ffprobe sees them
        }
    }
}

// Volume has an upper limit of 512 but no lower one, and the levels are cut to signed 16 bits. So
// 513 reads back as 512, -70000 becomes -70000 + 65536 = -4464, Bass 40000 becomes 40000 - 65536 =
// -25536, and Balance 65537 becomes 1.
TEST(SoundTrack, VolumeIsCappedAboveAndLevelsKeepTheir16Bits) {
    PluginHost host;
    Ref movie = host.CreateMovie(ScratchPath("levels.mov"));
    Ref track = host.Call(movie, "NewSoundTrack").object();
    ASSERT_TRUE(track);
    const struct {
        const char *property;
        int32_t value, readBack;
    } cases[] = {
        {"Volume", 600, 512},      {"Volume", 256, 256},    {"Volume", -100, -100}, {"Volume", 513, 512},
        {"Volume", -70000, -4464}, {"Volume", 70000, 512},  {"Balance", 64, 64},    {"Balance", 65537, 1},
        {"Balance", -129, -129},   {"Bass", 40000, -25536}, {"Treble", -300, -300}, {"Treble", 65535, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.property) + " " + std::to_string(c.value));
        host.Set(track, c.property, Int(c.value));
        EXPECT_EQ(host.Integer(track, c.property), c.readBack);
    }
}

// Bass and treble reach the media as a pair, and the setter of one fills in the other from the
// object's own copy. Two objects for one track can therefore overwrite each other's values until
// one of them reads again.
TEST(SoundTrack, SettingOneLevelSendsTheOtherAsThisObjectLastKnewIt) {
    PluginHost host;
    Ref movie = host.CreateMovie(ScratchPath("cached.mov"));
    Ref first = host.Call(movie, "NewSoundTrack").object();
    ASSERT_TRUE(first);
    Ref second = host.Call(movie, "SoundTrack", {Int(1)}).object();
    ASSERT_TRUE(second);
    host.Set(second, "Treble", Int(50));
    host.Set(first, "Bass", Int(10));  // first still holds treble 0
    // The 50 set through the second object is gone, because the first object sent bass 10 together
    // with its own treble 0. This read and the next also refresh the second object, which then
    // sends treble 70 with bass 10.
    EXPECT_EQ(host.Integer(second, "Treble"), 0);
    EXPECT_EQ(host.Integer(second, "Bass"), 10);
    host.Set(second, "Treble", Int(70));
    EXPECT_EQ(host.Integer(first, "Treble"), 70);  // reading refreshes
    // The read just before gave this object treble 70, so it now sends 20 and 70. Without that
    // read it would send its old 0 again.
    host.Set(first, "Bass", Int(20));
    EXPECT_EQ(host.Integer(second, "Treble"), 70);
}

// A description that the test adds itself, for what ffmpeg never writes.
void AddSoundSample(Media media, uint32_t sampleRate) {
    // The cleared handle leaves every field that is not set below at zero.
    Handle description = NewHandleClear(sizeof(SoundDescription));
    ASSERT_NE(description, nullptr);
    // This points into a relocatable block, so all fields are filled in before the next handle is
    // allocated.
    auto *sound = reinterpret_cast<SoundDescription *>(*description);
    sound->descSize = sizeof(SoundDescription);
    sound->dataFormat = kTwos;
    sound->dataRefIndex = 1;
    sound->numChannels = 1;
    sound->sampleSize = 16;
    // The rate is an unsigned 16.16 fixed-point number: the caller passes whole hertz in the upper
    // 16 bits and the fraction in the lower.
    sound->sampleRate = sampleRate;
    // 100 mono samples of 2 bytes each make the 200 bytes, matching the sample count passed to
    // AddMediaSample.
    Handle data = NewHandleClear(200);
    // AddMediaSample needs an open media editing session. The samples go into the media only and
    // are not inserted into the track, which is enough for reading the description.
    ASSERT_EQ(BeginMediaEdits(media), noErr);
    EXPECT_EQ(AddMediaSample(media, data, 0, 200, 1, description, 100, 0, nullptr), noErr);
    EndMediaEdits(media);
    DisposeHandle(data);
    DisposeHandle(description);
}

TEST(SoundTrack, AMediaWithoutDescriptionGivesZerosAndARateKeepsOnlyItsWholePart) {
    PluginHost host;
    Ref movie = host.CreateMovie(ScratchPath("fraction.mov"));
    Ref created = host.Call(movie, "NewSoundTrack").object();
    ASSERT_TRUE(created);
    Ref fetched = host.Call(movie, "SoundTrack", {Int(1)}).object();
    ASSERT_TRUE(fetched);
    EXPECT_EQ(host.Integer(fetched, "SampleRate"), 0);
    EXPECT_EQ(host.Integer(fetched, "SampleSize"), 0);
    EXPECT_FALSE(host.Boolean(fetched, "Stereo"));
    // The missing code reads as four zero bytes, not as an empty string, so the length is part of
    // the check.
    EXPECT_EQ(host.Text(fetched, "Compressor"), std::string(4, '\0'));

    Media media = GetTrackMedia(GetMovieIndTrack(QuickTimeMovieOf(host, movie), 1));
    AddSoundSample(media, 0x5622F000);  // 22050.9375
    // Both objects existed before the description was added, yet both must report it: the format
    // is read from the media on each call. The creating object thereby gives up its starting
    // 44100, NONE and stereo. The rate 22050.9375 gives 22050, where rounding would give 22051.
    for (const Ref *track : {&created, &fetched}) {
        EXPECT_EQ(host.Integer(*track, "SampleRate"), 22050);
        EXPECT_EQ(host.Text(*track, "Compressor"), "twos");
        EXPECT_FALSE(host.Boolean(*track, "Stereo"));
    }
}

TEST(SoundTrack, LevelsSurviveCommitAndReopen) {
    const std::string source = FfmpegMovie("levels-source", "-f lavfi -i sine=d=0.5 -c:a pcm_s16be");
    ASSERT_FALSE(source.empty());
    // The edits go to a copy, so the movie that ffmpeg made stays as it was.
    const std::string path = CopyOf(source, "levels-kept.mov");
    const struct {
        const char *property;
        int32_t value;
    } levels[] = {{"Volume", 128}, {"Balance", -64}, {"Bass", 100}, {"Treble", -50}};
    PluginHost host;
    {
        Ref movie = host.OpenEditableMovie(path);
        Ref track = host.Call(movie, "SoundTrack", {Int(1)}).object();
        ASSERT_TRUE(track);
        for (const auto &level : levels)
            host.Set(track, level.property, Int(level.value));
        EXPECT_TRUE(host.Call(movie, "CommitChanges").boolean());
    }
    // The first movie and track objects are gone by now, so the values read below come from the
    // file and not from an object's copy.
    Ref movie = host.OpenEditableMovie(path);
    ASSERT_TRUE(movie);
    Ref track = host.Call(movie, "SoundTrack", {Int(1)}).object();
    ASSERT_TRUE(track);
    for (const auto &level : levels)
        EXPECT_EQ(host.Integer(track, level.property), level.value) << level.property;
    EXPECT_EQ(std::atoi(Probe(path).at("streams.stream.0.sample_rate").c_str()), 44100);  // still plays
}

// Whether releasing the movie wrote it back, seen in the file's bytes.
TEST(SoundTrack, SettersMarkTheMovieAndDoNothingWithoutAMediaHandler) {
    const std::string source = FfmpegMovie("marks-source", "-f lavfi -i sine=d=0.3 -c:a pcm_s16le");
    ASSERT_FALSE(source.empty());
    // The marks field says whether the file's bytes must differ once the movie is released. After
    // Delete the setters have no media handler to reach and must leave the file alone.
    const struct {
        const char *property;
        bool deleteFirst;
        bool marks;
    } cases[] = {
        {"Volume", false, true},  {"Balance", false, true}, {"Bass", false, true},   {"Treble", false, true},
        {"Balance", true, false}, {"Bass", true, false},    {"Treble", true, false},
    };
    PluginHost host;
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.property) + (c.deleteFirst ? " after Delete" : ""));
        const std::string path = CopyOf(source, "marks" + std::to_string(n++) + ".mov");
        std::string committed;
        {
            Ref movie = host.OpenEditableMovie(path);
            Ref track = host.Call(movie, "SoundTrack", {Int(1)}).object();
            ASSERT_TRUE(track);
            host.Set(track, c.property, Int(30));
            if (c.deleteFirst) {
                host.Call(track, "Delete");
                EXPECT_EQ(host.Integer(track, c.property), 30);  // the cached value
                // Writes the deletion out first, so that the bytes taken next already contain it
                // and a later difference could only come from the setter that follows.
                host.Call(movie, "CommitChanges");
                committed = ReadBytes(path);
                host.Set(track, c.property, Int(-40));
                // The setter without a handler leaves even the object's own copy at 30.
                EXPECT_EQ(host.Integer(track, c.property), 30);
            } else {
                // Taken while the movie is still open: a setter that wrote the file at once would
                // show up as no difference after the release.
                committed = ReadBytes(path);
            }
        }
        EXPECT_EQ(ReadBytes(path) != committed, c.marks);
    }
}

TEST(SoundTrack, NewTracksMarkAnOpenedMovieEvenWithoutFurtherEdits) {
    const std::string source = FfmpegMovie("marks-source", "-f lavfi -i sine=d=0.3 -c:a pcm_s16le");
    ASSERT_FALSE(source.empty());
    const std::vector<std::pair<const char *, std::vector<qzh_value>>> factories = {
        {"NewSoundTrack", {}},
        {"NewVideoTrack", {Int(16), Int(16), Dbl(10.0)}},
        {"NewVideoTrack", {Int(16), Int(16), Int(600), Int(60)}},
    };
    int n = 0;
    // Also when the host makes no track object: the new track and its media are in the movie.
    for (const char *failing : {static_cast<const char *>(nullptr), "QTVideoTrack", "QTSoundTrack"}) {
        // The second setting names the class whose objects the host fails to make; a null pointer
        // lets all of them succeed.
        PluginHost host({0, failing});
        for (const auto &[method, arguments] : factories) {
            const char *madeClass = std::string(method) == "NewSoundTrack" ? "QTSoundTrack" : "QTVideoTrack";
            // Only the factory for the failing class loses its object: with QTVideoTrack failing,
            // NewSoundTrack still returns one. The null test must come first, since a std::string
            // cannot be built from a null pointer.
            const bool made = failing == nullptr || std::string(failing) != madeClass;
            SCOPED_TRACE(method + std::to_string(arguments.size()) + (made ? "" : " without object"));
            const std::string path = CopyOf(source, "new-track" + std::to_string(n++) + ".mov");
            {
                Ref movie = host.OpenEditableMovie(path);
                EXPECT_EQ(bool(host.Call(movie, method, arguments).object()), made);
            }
            Ref movie = host.OpenEditableMovie(path);
            ASSERT_TRUE(movie);
            // One track from ffmpeg and one new one. The earlier movie was released without
            // CommitChanges, so a count of 2 shows that adding the track marked the movie for
            // writing, with or without a track object.
            EXPECT_EQ(host.Integer(movie, "TrackCount"), 2);
        }
    }
}

}  // namespace
