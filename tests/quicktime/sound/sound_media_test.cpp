// Sound media: sound descriptions of every version as ffmpeg writes them, read with native fields and
// written back byte for byte; the sound media handler's balance, bass and treble and the track volume
// surviving a commit and a reopen.
#include <cstring>

#include "fourcc.h"
#include "movie_support.h"

namespace {

using qztest::Code;

// One row pairs encoder arguments with the values the description has to hold. The name also
// becomes the movie's file name and the test's name, so it must be unique and made of letters,
// digits and underscores.
struct SoundCase {
    const char *name;
    const char *encoder;  // ffmpeg arguments
    OSType format;
    int16_t version;
    int16_t channels;
    int32_t rate;
    int16_t sampleSize;  // the 16-bit field as stored
    uint32_t realBits;   // the real sample size where the version tells it elsewhere, else 0
};

// In a version 2 row the channels and rate columns hold the constants 3 and 1 stored in the common
// fields. The true 2 channels at 96000 are checked in the extension, since 96000 is above the
// 65535 that the whole part of a 16.16 rate can hold. A realBits of 0 switches the sample size
// check off, as in the AAC row.
const SoundCase kCases[] = {
    {"s16be_mono", "-c:a pcm_s16be -ac 1 -ar 44100", Code("twos"), 0, 1, 44100, 16, 0},
    {"s16le_stereo", "-c:a pcm_s16le -ac 2 -ar 22050", Code("sowt"), 0, 2, 22050, 16, 0},
    {"u8_mono", "-c:a pcm_u8 -ac 1 -ar 8000", Code("raw "), 0, 1, 8000, 8, 0},
    {"s16le_6ch", "-c:a pcm_s16le -ac 6 -ar 48000", Code("sowt"), 0, 6, 48000, 16, 0},
    {"s24be_stereo", "-c:a pcm_s24be -ac 2 -ar 48000", Code("in24"), 1, 2, 48000, 16, 24},
    {"s16be_96k", "-c:a pcm_s16be -ac 2 -ar 96000", Code("lpcm"), 2, 3, 1, 16, 16},
    {"aac_stereo", "-c:a aac -ac 2 -ar 44100", Code("mp4a"), 1, 2, 44100, 16, 0},
};

// Runs ffprobe on the first audio stream and returns the bare values, one a line, without keys or
// section wrappers.
std::string Probe(const std::string &path, const std::string &entries) {
    std::string out = RunCommand("ffprobe -v error -select_streams a:0 -show_entries stream=" + entries +
                                 " -of default=nw=1:nk=1 '" + path + "'");
    // Trailing newlines go, so results compare with plain literals such as "pcm_s16be\n1". The
    // empty check comes first because back() on an empty string is undefined.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Finds the first track whose media handler is of the sound type, counting from 1 as the toolbox
// does, and gives null when there is none. The movies with video as well need this, because their
// sound is not the first track.
Track SoundTrackOf(Movie movie) {
    for (int32_t i = 1; i <= GetMovieTrackCount(movie); ++i) {
        Track track = GetMovieIndTrack(movie, i);
        OSType type = 0;
        GetMediaHandlerDescription(GetTrackMedia(track), &type, nullptr, nullptr);
        if (type == SoundMediaType)
            return track;
    }
    return nullptr;
}

// Copies by length and not up to a terminator, so zero bytes inside a description take part in the
// comparison.
std::string Bytes(Handle h) { return std::string(*h, *h + GetHandleSize(h)); }

class SoundFormatTest : public MovieTest, public ::testing::WithParamInterface<SoundCase> {};

// The description read from ffmpeg's file is used twice: its fields are checked against the row,
// then the same handle describes the sample of a new movie, whose description must come back
// identical.
TEST_P(SoundFormatTest, DescriptionsReadNativeAndWriteBackUnchanged) {
    const SoundCase &c = GetParam();
    const std::string source =
        Ffmpeg(std::string(c.name) + ".mov", "-f lavfi -i sine=duration=0.5 " + std::string(c.encoder));
    OpenedMovie opened = OpenMovie(source, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    Media media = GetTrackMedia(SoundTrackOf(opened.movie));
    ASSERT_NE(media, nullptr);
    // Starts empty and is grown by the call to fit the description. The test owns it and keeps it
    // to the end, both as input for the new movie and as the expected bytes.
    Handle original = NewHandle(0);
    GetMediaSampleDescription(media, 1, original);
    ASSERT_GE(GetHandleSize(original), Size(sizeof(SoundDescription)));
    const SoundDescription sound = **reinterpret_cast<SoundDescriptionHandle>(original);
    // The size field counts the extension and any atoms after it, so it must equal the size of the
    // whole handle and not just that of the fixed struct.
    EXPECT_EQ(sound.descSize, GetHandleSize(original));
    EXPECT_EQ(sound.dataFormat, c.format);
    EXPECT_EQ(sound.version, c.version);
    EXPECT_EQ(sound.numChannels, c.channels);
    EXPECT_EQ(sound.sampleSize, c.sampleSize);
    // The rate is 16.16 fixed point: 44100 is stored as 2890137600, which is more than a signed
    // 32-bit value holds, so the shift comes before the cast.
    EXPECT_EQ(int32_t(sound.sampleRate >> 16), c.rate);
    // Points into the handle's own block, so it is read here, before the handle is passed to
    // further calls.
    const char *extension = *original + sizeof(SoundDescription);
    if (c.version == 1) {
        SoundDescriptionV1Extension v1;
        std::memcpy(&v1, extension, sizeof v1);
        if (c.realBits != 0) {
            // For the 24-bit row a packet takes 3 bytes per channel, and 3 * 8 = 24 gives the size
            // that the 16-bit field, holding 16, does not tell.
            EXPECT_EQ(v1.bytesPerPacket * 8, c.realBits);
        }
        // An AAC packet decodes to 1024 samples for each channel, while uncompressed sound has one
        // sample to a packet.
        EXPECT_EQ(v1.samplesPerPacket, c.format == Code("mp4a") ? 1024u : 1u);
    } else if (c.version == 2) {
        SoundDescriptionV2Extension v2;
        std::memcpy(&v2, extension, sizeof v2);
        // The 36 bytes of the common description plus the 36 of this extension; atoms that follow
        // are not counted.
        EXPECT_EQ(v2.sizeOfStructOnly, 72u);
        const double rate = v2.audioSampleRate;  // a packed field: copied before EXPECT takes a reference
        EXPECT_EQ(rate, 96000.0);
        EXPECT_EQ(v2.numAudioChannels, 2u);
        EXPECT_EQ(v2.always7F000000, 0x7F000000);
        EXPECT_EQ(v2.constBitsPerChannel, c.realBits);
    }
    const std::string ffprobeSays = Probe(source, "codec_tag_string,sample_rate,channels");

    // The same description given back with a few samples of silence: a new movie that ffprobe reads
    // as the same stream, and whose description is the original byte for byte.
    const std::string built = PathOf("built.mov");
    const FSSpec spec = SpecOf(built);
    int16_t refNum = 0;
    Movie movie = nullptr;
    ASSERT_EQ(CreateMovieFile(&spec, kMovieFileCreator, smSystemScript, createMovieFileDeleteCurFile, &refNum, &movie),
              noErr);
    Track track = NewMovieTrack(movie, 0, 0, 256);
    Media made = NewTrackMedia(track, SoundMediaType, GetMediaTimeScale(media), nullptr, 0);
    // Only the description and the stream fields are compared, so the same zeroed block serves the
    // compressed and the uncompressed rows.
    Handle silence = NewHandleClear(4096);
    // Samples are added between BeginMediaEdits and EndMediaEdits. The new sample lasts one unit
    // of the media's time scale, and the insert below then places that one unit at the start of
    // the track.
    ASSERT_EQ(BeginMediaEdits(made), noErr);
    ASSERT_EQ(AddMediaSample(made, silence, 0, 4096, 1, original, 1, 0, nullptr), noErr);
    InsertMediaIntoTrack(track, 0, 0, 1, fixed1);
    EndMediaEdits(made);
    int16_t resId = movieInDataForkResID;
    // Stores the movie in the data fork beside its samples. The movie is disposed of and the file
    // closed before ffprobe and OpenMovie read it.
    ASSERT_EQ(AddMovieResource(movie, refNum, &resId, nullptr), noErr);
    DisposeMovie(movie);
    CloseMovieFile(refNum);
    EXPECT_EQ(Probe(built, "codec_tag_string,sample_rate,channels"), ffprobeSays);

    OpenedMovie reread = OpenMovie(built, fsRdPerm);
    ASSERT_EQ(reread.error, noErr);
    Handle copy = NewHandle(0);
    GetMediaSampleDescription(GetTrackMedia(SoundTrackOf(reread.movie)), 1, copy);
    EXPECT_EQ(Bytes(copy), Bytes(original));
    reread.Close();
    opened.Close();
    for (Handle h : {original, copy, silence})
        DisposeHandle(h);
}

// Naming the tests after their rows lets a filter pick a single format, such as aac_stereo.
INSTANTIATE_TEST_SUITE_P(Formats, SoundFormatTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SoundCase> &info) { return info.param.name; });

class SoundHandlerTest : public MovieTest {};

// Joins two big-endian bytes and keeps the sign: 0xFF 0xB3 becomes 0xFFB3, which is -77.
int16_t Big16(const std::vector<uint8_t> &bytes, size_t at) { return int16_t(bytes[at] << 8 | bytes[at + 1]); }

// Offset of the first atom of that type inside the file's movie (its size field), or npos.
size_t AtomAt(const std::vector<uint8_t> &bytes, const char *type) {
    // The search begins at the movie atom, so the same four letters in sample data stored before
    // it cannot match.
    size_t moov = 0;
    for (const TopLevelAtom &atom : TopLevelAtoms(bytes))
        if (atom.type == "moov")
            moov = atom.offset;
    const std::string code(type, 4);
    auto it = std::search(bytes.begin() + long(moov), bytes.end(), code.begin(), code.end(),
                          [](uint8_t a, char b) { return a == uint8_t(b); });
    // The match is on the type code, and the atom's size field lies four bytes before it.
    return it == bytes.end() ? std::string::npos : size_t(it - bytes.begin()) - 4;
}

TEST_F(SoundHandlerTest, LevelsSurviveACommitAndAReopen) {
    const std::string path = Ffmpeg("levels.mov",
                                    "-f lavfi -i testsrc=size=16x16:rate=5:duration=1 "
                                    "-f lavfi -i sine=duration=1 -c:v png -c:a pcm_s16be");
    OpenedMovie opened = OpenMovie(path);
    ASSERT_EQ(opened.error, noErr);
    Track sound = SoundTrackOf(opened.movie);
    MediaHandler handler = GetMediaHandler(GetTrackMedia(sound));
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(GetMediaHandler(GetTrackMedia(sound)), handler);  // one handler per media
    // Starting from 99 shows that the getters write the neutral 0 and do not just leave the
    // variables alone.
    int16_t balance = 99, bass = 99, treble = 99;
    EXPECT_EQ(MediaGetSoundBalance(handler, &balance), noErr);
    EXPECT_EQ(MediaGetSoundBassAndTreble(handler, &bass, &treble), noErr);
    EXPECT_EQ(balance, 0);
    EXPECT_EQ(bass, 0);
    EXPECT_EQ(treble, 0);
    // The negative levels, down to the lowest 16-bit value, would show a lost sign or a clamp on
    // the way to the file and back.
    EXPECT_EQ(MediaSetSoundBalance(handler, -77), noErr);
    EXPECT_EQ(MediaSetSoundBassAndTreble(handler, 200, -32768), noErr);
    SetTrackVolume(sound, -100);
    ASSERT_EQ(UpdateMovieResource(opened.movie, opened.refNum, movieInDataForkResID, nullptr), noErr);
    opened.Close();

    // Other readers see the volume and balance where the format keeps them, and still read the file.
    const std::vector<uint8_t> bytes = FileBytes(path);
    size_t smhd = AtomAt(bytes, "smhd");
    ASSERT_NE(smhd, std::string::npos);
    // Size, type and the version with flags take 4 bytes each, which puts the balance at offset
    // 12.
    EXPECT_EQ(Big16(bytes, smhd + 12), -77);
    // The sound track's header is the last one before its sound media header; volume is 36 bytes in.
    const std::string tkhdCode = "tkhd";
    const auto tkhd = std::find_end(bytes.begin(), bytes.begin() + long(smhd), tkhdCode.begin(), tkhdCode.end(),
                                    [](uint8_t a, char b) { return a == uint8_t(b); });
    // The match stands on the type code, so 4 skips it and 36 then counts from the start of the
    // atom's contents.
    EXPECT_EQ(Big16(bytes, size_t(tkhd - bytes.begin()) + 4 + 36), -100);
    EXPECT_EQ(Probe(path, "codec_name,channels"), "pcm_s16be\n1");
    // Decodes the entire file with errors folded into the captured output, so an empty string
    // means no complaint.
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "");

    opened = OpenMovie(path);
    ASSERT_EQ(opened.error, noErr);
    // The earlier track and handler belonged to the closed movie, so both are looked up again.
    sound = SoundTrackOf(opened.movie);
    handler = GetMediaHandler(GetTrackMedia(sound));
    EXPECT_EQ(MediaGetSoundBalance(handler, &balance), noErr);
    EXPECT_EQ(MediaGetSoundBassAndTreble(handler, &bass, &treble), noErr);
    EXPECT_EQ(balance, -77);
    EXPECT_EQ(bass, 200);
    EXPECT_EQ(treble, -32768);
    EXPECT_EQ(GetTrackVolume(sound), -100);

    // Neutral levels leave no private item behind.
    EXPECT_EQ(MediaSetSoundBassAndTreble(handler, 0, 0), noErr);
    EXPECT_EQ(CountUserDataType(GetTrackUserData(sound), 0x717A746E /* 'qztn' */), 0);
    opened.Close();
}

TEST_F(SoundHandlerTest, OtherMediaAndStaleHandlersAreRefused) {
    const std::string path = Ffmpeg("mixed.mov",
                                    "-f lavfi -i testsrc=size=16x16:rate=5:duration=1 "
                                    "-f lavfi -i sine=duration=1 -c:v png -c:a pcm_s16le");
    OpenedMovie opened = OpenMovie(path);
    ASSERT_EQ(opened.error, noErr);
    MediaHandler video = GetMediaHandler(GetTrackMedia(GetMovieIndTrack(opened.movie, 1)));
    ASSERT_NE(video, nullptr);
    int16_t balance = 5, bass = 5, treble = 5;
    EXPECT_EQ(MediaGetSoundBalance(video, &balance), noMediaHandler);
    EXPECT_EQ(MediaSetSoundBalance(video, 10), noMediaHandler);
    EXPECT_EQ(MediaGetSoundBassAndTreble(video, &bass, &treble), noMediaHandler);
    // A refused call must leave the caller's variable as it was.
    EXPECT_EQ(balance, 5);

    Track sound = SoundTrackOf(opened.movie);
    MediaHandler handler = GetMediaHandler(GetTrackMedia(sound));
    EXPECT_EQ(MediaGetSoundBalance(handler, nullptr), paramErr);
    EXPECT_EQ(MediaGetSoundBassAndTreble(handler, &bass, nullptr), paramErr);
    // Disposing of the track makes the handler obtained above stale, though the variable still
    // holds its old value.
    DisposeMovieTrack(sound);
    // The made-up address was never a handler, so a handler has to be recognised before anything
    // it points at is read.
    for (MediaHandler bad : {handler, MediaHandler(nullptr), reinterpret_cast<MediaHandler>(uintptr_t(0x1234))}) {
        EXPECT_EQ(MediaGetSoundBalance(bad, &balance), paramErr);
        EXPECT_EQ(MediaSetSoundBassAndTreble(bad, 1, 1), paramErr);
    }
    EXPECT_EQ(GetMediaHandler(nullptr), nullptr);
    EXPECT_EQ(GetMoviesError(), invalidMedia);
    opened.Close();
    EXPECT_EQ(MediaGetSoundBalance(video, &balance), paramErr);  // gone with its movie
}

// A new sound track made here: full volume, centred, and ffprobe reads the samples added to it.
TEST_F(SoundHandlerTest, NewSoundTrackOfTwosSamples) {
    const std::string path = PathOf("new.mov");
    const FSSpec spec = SpecOf(path);
    int16_t refNum = 0;
    Movie movie = nullptr;
    ASSERT_EQ(CreateMovieFile(&spec, kMovieFileCreator, smSystemScript, createMovieFileDeleteCurFile, &refNum, &movie),
              noErr);
    Track track = NewMovieTrack(movie, 0, 0, 256);
    // With a time scale equal to the sample rate, one time unit is one sample frame.
    Media media = NewTrackMedia(track, SoundMediaType, 22050, nullptr, 0);
    EXPECT_EQ(GetTrackVolume(track), 256);
    Handle description = NewHandleClear(sizeof(SoundDescription));
    auto *d = reinterpret_cast<SoundDescription *>(*description);
    d->descSize = sizeof(SoundDescription);
    d->dataFormat = Code("twos");
    d->numChannels = 2;
    d->sampleSize = 16;
    d->sampleRate = uint32_t(22050) << 16;
    // One second of silence: 22050 frames of 2 channels with 2 bytes each, 88200 bytes. It is
    // added below as a single media sample lasting 22050 units, which ffprobe reports as 1.000000
    // seconds.
    Handle samples = NewHandleClear(22050 * 4);
    BeginMediaEdits(media);
    ASSERT_EQ(AddMediaSample(media, samples, 0, 22050 * 4, 1, description, 22050, 0, nullptr), noErr);
    ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), fixed1), noErr);
    EndMediaEdits(media);
    MediaSetSoundBalance(GetMediaHandler(media), 64);
    int16_t resId = movieInDataForkResID;
    ASSERT_EQ(AddMovieResource(movie, refNum, &resId, nullptr), noErr);
    DisposeMovie(movie);
    CloseMovieFile(refNum);
    EXPECT_EQ(Probe(path, "codec_name,sample_rate,channels,duration"), "pcm_s16be\n22050\n2\n1.000000");
    DisposeHandle(description);
    DisposeHandle(samples);
}

}  // namespace
