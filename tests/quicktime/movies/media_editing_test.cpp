// Media editing: tracks built sample by sample into a new movie file, read back by ffprobe and ffmpeg
// and by the layer; the edit list grown by InsertMediaIntoTrack; descriptions in native byte order.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "movie_support.h"

namespace {

constexpr OSType kRaw = 0x72617720;   // 'raw '
constexpr OSType kJpeg = 0x6A706567;  // 'jpeg'

// A new image description handle with native fields.
Handle ImageDescriptionFor(OSType type, int16_t width, int16_t height, int16_t depth) {
    Handle h = NewHandleClear(sizeof(ImageDescription));
    auto *d = reinterpret_cast<ImageDescription *>(*h);
    d->idSize = sizeof(ImageDescription);
    d->cType = type;
    d->width = width;
    d->height = height;
    d->hRes = d->vRes = 72 << 16;
    d->frameCount = 1;
    d->spatialQuality = codecLosslessQuality;
    d->depth = depth;
    d->clutID = -1;
    return h;
}

std::string Probe(const std::string &path, const std::string &entries) {
    std::string out = RunCommand("ffprobe -v error -select_streams v:0 -show_entries " + entries +
                                 " -of default=nw=1:nk=1 '" + path + "'");
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class MediaEditingTest : public NewMovieFileTest {
protected:
    MediaEditingTest() : NewMovieFileTest("built.mov") {}

    Media NewVideo(int16_t width, int16_t height, TimeScale scale, Track *track = nullptr) {
        Track t = NewMovieTrack(movie_, Fixed(width) << 16, Fixed(height) << 16, 0);
        Media media = NewTrackMedia(t, VideoMediaType, scale, nullptr, 0);
        if (track)
            *track = t;
        return media;
    }

    void Commit() {
        int16_t resId = movieInDataForkResID;
        ASSERT_EQ(AddMovieResource(movie_, refNum_, &resId, nullptr), noErr);
    }
};

// Frame i of an 8x6 24-bit 'raw ' track: rows of 24 bytes, every byte telling frame, row and column.
std::string RawFrame(int i) {
    std::string bytes;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 24; ++x)
            bytes += char(i * 7 + y * 29 + x * 3);
    return bytes;
}

TEST_F(MediaEditingTest, RawTrackReadsBackInFfmpegAndHere) {
    Track track = nullptr;
    Media media = NewVideo(8, 6, 15, &track);
    ASSERT_NE(media, nullptr);
    Handle description = ImageDescriptionFor(kRaw, 8, 6, 24);
    ASSERT_EQ(BeginMediaEdits(media), noErr);
    for (int i = 0; i < 30; ++i) {
        Handle frame = HandleOf(RawFrame(i));
        TimeValue at = -1;
        ASSERT_EQ(AddMediaSample(media, frame, 0, uint32_t(GetHandleSize(frame)), 1, description, 1, 0, &at), noErr);
        EXPECT_EQ(at, i);
        DisposeHandle(frame);
    }
    // The media grows while the track stays empty until the media is inserted.
    EXPECT_EQ(GetMediaDuration(media), 30);
    EXPECT_EQ(GetMediaSampleCount(media), 30);
    EXPECT_EQ(GetTrackDuration(track), 0);
    EXPECT_EQ(GetMediaSampleDescriptionCount(media), 1);  // the same description is stored once
    ASSERT_EQ(InsertMediaIntoTrack(track, -1, 0, GetMediaDuration(media), fixed1), noErr);
    EXPECT_EQ(EndMediaEdits(media), noErr);
    EXPECT_EQ(GetTrackDuration(track), 2 * GetMovieTimeScale(movie_));
    EXPECT_EQ(GetMovieDuration(movie_), 2 * GetMovieTimeScale(movie_));
    Commit();
    DisposeHandle(description);

    EXPECT_EQ(Probe(path_, "stream=codec_name,width,height,nb_frames"), "rawvideo\n8\n6\n30");
    EXPECT_EQ(Probe(path_, "format=duration"), "2.000000");
    const std::string decoded = RunCommand("ffmpeg -v error -i '" + path_ + "' -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(decoded.size(), 30u * 144);
    for (int i : {0, 17, 29})
        EXPECT_EQ(decoded.substr(size_t(i) * 144, 144), RawFrame(i)) << "frame " << i;

    // Reopened here: the same track, and its description with native fields.
    OpenedMovie opened = OpenMovie(path_, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    Media reread = GetTrackMedia(GetMovieIndTrack(opened.movie, 1));
    EXPECT_EQ(GetMediaSampleCount(reread), 30);
    Handle got = NewHandle(0);
    GetMediaSampleDescription(reread, 1, got);
    ASSERT_EQ(GetHandleSize(got), Size(sizeof(ImageDescription)));
    const auto *d = reinterpret_cast<const ImageDescription *>(*got);
    EXPECT_EQ(d->idSize, int32_t(sizeof(ImageDescription)));
    EXPECT_EQ(d->cType, kRaw);
    EXPECT_EQ(d->dataRefIndex, 1);
    EXPECT_EQ(d->width, 8);
    EXPECT_EQ(d->height, 6);
    EXPECT_EQ(d->hRes, 72 << 16);
    EXPECT_EQ(d->depth, 24);
    EXPECT_EQ(d->clutID, -1);
    DisposeHandle(got);
    opened.Close();
}

TEST_F(MediaEditingTest, JpegTrackWithKeyFramesAndChangingDescriptions) {
    const std::string jpegPath = Ffmpeg("frames.mjpeg", "-f lavfi -i testsrc=size=32x24:rate=1:duration=1 -f mjpeg");
    const std::vector<uint8_t> jpegBytes = FileBytes(jpegPath);
    ASSERT_GT(jpegBytes.size(), 100u);
    const std::string jpeg(jpegBytes.begin(), jpegBytes.end());

    Track track = nullptr;
    Media media = NewVideo(32, 24, 600, &track);
    Handle first = ImageDescriptionFor(kJpeg, 32, 24, 24);
    Handle second = ImageDescriptionFor(kJpeg, 32, 24, 24);
    reinterpret_cast<ImageDescription *>(*second)->spatialQuality = codecNormalQuality;
    Handle frame = HandleOf("pad" + jpeg);
    ASSERT_EQ(BeginMediaEdits(media), noErr);
    for (int i = 0; i < 10; ++i) {
        // Frames 5..9 carry another description; odd frames are no key frames; bytes start at offset 3.
        ASSERT_EQ(AddMediaSample(media, frame, 3, uint32_t(jpeg.size()), 60, i < 5 ? first : second, 1,
                                 i % 2 ? mediaSampleNotSync : 0, nullptr),
                  noErr);
    }
    EXPECT_EQ(GetMediaSampleDescriptionCount(media), 2);
    ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), fixed1), noErr);
    EndMediaEdits(media);
    Commit();

    EXPECT_EQ(Probe(path_, "stream=codec_name,nb_frames"), "mjpeg\n10");
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path_ + "' -f null - 2>&1"), "");
    // The sync sample table lists the even frames (numbered from 1 in the file).
    const std::vector<uint8_t> file = FileBytes(path_);
    const std::string stss = "stss";
    auto at = std::search(file.begin(), file.end(), stss.begin(), stss.end()) - file.begin();
    ASSERT_LT(size_t(at), file.size());
    std::vector<uint32_t> listed;
    for (uint32_t i = 0, count = BigEndian32(&file[size_t(at) + 8]); i < count && i < 100; ++i)
        listed.push_back(BigEndian32(&file[size_t(at) + 12 + 4 * i]));
    EXPECT_EQ(listed, (std::vector<uint32_t>{1, 3, 5, 7, 9}));

    OpenedMovie opened = OpenMovie(path_, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    Track reread = GetMovieIndTrack(opened.movie, 1);
    TimeValue found = 0;
    GetTrackNextInterestingTime(reread, nextTimeSyncSample, 0, fixed1, &found, nullptr);
    EXPECT_EQ(found, 120);  // frame 2, at 0.2 s in movie time 600
    opened.Close();
    for (Handle h : {first, second, frame})
        DisposeHandle(h);
}

TEST_F(MediaEditingTest, BadSamplesAreRefusedAndChangeNothing) {
    Track track = nullptr;
    Media media = NewVideo(8, 6, 15, &track);
    Handle description = ImageDescriptionFor(kRaw, 8, 6, 24);
    Handle frame = HandleOf(RawFrame(0));
    const uint32_t size = uint32_t(GetHandleSize(frame));
    EXPECT_EQ(AddMediaSample(media, frame, 0, size, 1, description, 1, 0, nullptr), dataNotOpenForWrite);
    ASSERT_EQ(BeginMediaEdits(media), noErr);
    Handle shortDescription = ImageDescriptionFor(kRaw, 8, 6, 24);
    reinterpret_cast<ImageDescription *>(*shortDescription)->idSize = 40;
    const struct {
        const char *name;
        Handle data;
        int32_t offset;
        uint32_t size;
        TimeValue duration;
        Handle description;
        int32_t count;
        OSErr expected;
    } cases[] = {
        {"past the handle", frame, 1, size, 1, description, 1, paramErr},
        {"negative offset", frame, -1, 4, 1, description, 1, paramErr},
        {"no data handle", nullptr, 0, 4, 1, description, 1, nilHandleErr},
        {"zero duration", frame, 0, size, 0, description, 1, invalidDuration},
        {"no samples", frame, 0, size, 1, description, 0, paramErr},
        {"size not a multiple of the count", frame, 0, size, 1, description, 5, paramErr},
        {"first sample without a description", frame, 0, size, 1, nullptr, 1, invalidSampleDescription},
        {"description shorter than its fields", frame, 0, size, 1, shortDescription, 1, invalidSampleDescription},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AddMediaSample(media, c.data, c.offset, c.size, c.duration, c.description, c.count, 0, nullptr),
                  c.expected)
            << c.name;
        EXPECT_EQ(GetMoviesError(), c.expected) << c.name;
    }
    EXPECT_EQ(GetMediaSampleCount(media), 0);
    EXPECT_EQ(GetMediaSampleDescriptionCount(media), 0);
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, 1, fixed1), timeNotInMedia);

    // Once a description is known, later samples may leave it out; several samples share one call.
    ASSERT_EQ(AddMediaSample(media, frame, 0, size, 1, description, 1, 0, nullptr), noErr);
    ASSERT_EQ(AddMediaSample(media, frame, 0, size, 1, nullptr, 3, 0, nullptr), noErr);
    EXPECT_EQ(GetMediaSampleCount(media), 4);
    EXPECT_EQ(GetMediaDataSize(media, 0, 4), int32_t(2 * size));
    EXPECT_EQ(InsertMediaIntoTrack(track, -2, 0, 1, fixed1), paramErr);
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, 1, 0), paramErr);
    EXPECT_EQ(InsertMediaIntoTrack(nullptr, 0, 0, 1, fixed1), invalidTrack);
    EXPECT_EQ(AddMediaSample(nullptr, frame, 0, size, 1, description, 1, 0, nullptr), invalidMedia);
    EndMediaEdits(media);
    EXPECT_EQ(EndMediaEdits(media), noErr);  // ending again is harmless
    for (Handle h : {description, shortDescription, frame})
        DisposeHandle(h);
}

// A movie read from a file opened for reading only takes no samples into that file.
TEST_F(MediaEditingTest, ReadOnlyMovieFilesTakeNoSamples) {
    Track track = nullptr;
    Media media = NewVideo(8, 6, 10, &track);
    Handle description = ImageDescriptionFor(kRaw, 8, 6, 24);
    Handle frame = HandleOf(RawFrame(1));
    BeginMediaEdits(media);
    ASSERT_EQ(AddMediaSample(media, frame, 0, uint32_t(GetHandleSize(frame)), 1, description, 1, 0, nullptr), noErr);
    InsertMediaIntoTrack(track, -1, 0, 1, fixed1);
    EndMediaEdits(media);
    Commit();
    const size_t before = FileBytes(path_).size();
    OpenedMovie opened = OpenMovie(path_, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    Media reread = GetTrackMedia(GetMovieIndTrack(opened.movie, 1));
    BeginMediaEdits(reread);
    EXPECT_EQ(AddMediaSample(reread, frame, 0, uint32_t(GetHandleSize(frame)), 1, description, 1, 0, nullptr),
              wrPermErr);
    EndMediaEdits(reread);
    EXPECT_EQ(GetMediaSampleCount(reread), 1);
    opened.Close();
    EXPECT_EQ(FileBytes(path_).size(), before);
    DisposeHandle(description);
    DisposeHandle(frame);
}

// Inserting at the end extends the last edit when it continues it; inserting inside splits an edit;
// inserting past the end leaves an empty edit before the new one.
TEST_F(MediaEditingTest, InsertedMediaShapesTheEditList) {
    Track track = nullptr;
    Media media = NewVideo(8, 6, 10, &track);  // movie scale 600: one frame is 60
    Handle description = ImageDescriptionFor(kRaw, 8, 6, 24);
    Handle frame = HandleOf(RawFrame(0));
    BeginMediaEdits(media);
    ASSERT_EQ(AddMediaSample(media, frame, 0, uint32_t(GetHandleSize(frame)), 1, description, 1, 0, nullptr), noErr);
    ASSERT_EQ(AddMediaSample(media, frame, 0, uint32_t(GetHandleSize(frame)), 1, nullptr, 9, 0, nullptr), noErr);
    ASSERT_EQ(InsertMediaIntoTrack(track, -1, 0, 5, fixed1), noErr);
    ASSERT_EQ(InsertMediaIntoTrack(track, -1, 5, 5, fixed1), noErr);
    EXPECT_EQ(GetTrackDuration(track), 600);
    // One edit: the walk finds no edit boundary inside the track.
    TimeValue found = 0;
    GetTrackNextInterestingTime(track, nextTimeTrackEdit, 0, fixed1, &found, nullptr);
    EXPECT_EQ(found, -1);

    // Frames 0..1 again in the middle, at movie time 120: frame 2 follows them at 240.
    ASSERT_EQ(InsertMediaIntoTrack(track, 120, 0, 2, fixed1), noErr);
    EXPECT_EQ(GetTrackDuration(track), 720);
    std::vector<TimeValue> edges;
    for (TimeValue t = 0;
         GetTrackNextInterestingTime(track, nextTimeTrackEdit, t, fixed1, &found, nullptr), found != -1; t = found)
        edges.push_back(found);
    EXPECT_EQ(edges, (std::vector<TimeValue>{120, 240}));
    GetTrackNextInterestingTime(track, nextTimeMediaSample | nextTimeEdgeOK, 240, fixed1, &found, nullptr);
    EXPECT_EQ(found, 240);

    // Past the end: an empty edit fills the gap; at half rate the frame lasts twice as long.
    ASSERT_EQ(InsertMediaIntoTrack(track, 1000, 0, 1, fixed1 / 2), noErr);
    EXPECT_EQ(GetTrackDuration(track), 1120);
    EndMediaEdits(media);
    Commit();
    EXPECT_EQ(Probe(path_, "format=duration"), "1.866667");
    DisposeHandle(description);
    DisposeHandle(frame);
}

// Ten thousand frames keep the sample tables at one entry each: the movie resource stays small.
TEST_F(MediaEditingTest, ManySamplesKeepTheTablesCompact) {
    Track track = nullptr;
    Media media = NewVideo(8, 6, 30, &track);
    Handle description = ImageDescriptionFor(kRaw, 8, 6, 24);
    Handle frame = HandleOf(RawFrame(3));
    BeginMediaEdits(media);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(AddMediaSample(media, frame, 0, uint32_t(GetHandleSize(frame)), 1, description, 1, 0, nullptr),
                  noErr);
    InsertMediaIntoTrack(track, -1, 0, GetMediaDuration(media), fixed1);
    EndMediaEdits(media);
    Commit();
    size_t moovSize = 0, mdatBytes = 0;
    for (const TopLevelAtom &atom : TopLevelAtoms(FileBytes(path_))) {
        if (atom.type == "moov")
            moovSize = atom.size;
        if (atom.type == "mdat")
            mdatBytes += atom.size - 8;
    }
    EXPECT_EQ(mdatBytes, 10000u * 144);
    EXPECT_LT(moovSize, 1000u);
    EXPECT_EQ(Probe(path_, "stream=nb_frames"), "10000");
    DisposeHandle(description);
    DisposeHandle(frame);
}

// A track that never got a sample leaves the file readable: by ffmpeg, which decodes the other track,
// and here, where the empty track comes back empty.
TEST_F(MediaEditingTest, EmptyTracksKeepTheFileReadable) {
    Track empty = NewMovieTrack(movie_, 0, 0, 256);
    ASSERT_NE(NewTrackMedia(empty, SoundMediaType, 44100, nullptr, 0), nullptr);
    Track track = nullptr;
    Media media = NewVideo(8, 6, 10, &track);
    Handle description = ImageDescriptionFor(kRaw, 8, 6, 24);
    Handle frame = HandleOf(RawFrame(2));
    BeginMediaEdits(media);
    ASSERT_EQ(AddMediaSample(media, frame, 0, uint32_t(GetHandleSize(frame)), 1, description, 1, 0, nullptr), noErr);
    InsertMediaIntoTrack(track, -1, 0, 1, fixed1);
    EndMediaEdits(media);
    Commit();
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path_ + "' -map 0:v -f rawvideo -pix_fmt rgb24 -"), RawFrame(2));
    OpenedMovie opened = OpenMovie(path_, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    ASSERT_EQ(GetMovieTrackCount(opened.movie), 2);
    Media reread = GetTrackMedia(GetMovieIndTrack(opened.movie, 1));
    EXPECT_EQ(GetMediaSampleDescriptionCount(reread), 0);
    EXPECT_EQ(GetMediaSampleCount(reread), 0);
    EXPECT_EQ(GetTrackDuration(GetMovieIndTrack(opened.movie, 1)), 0);
    opened.Close();
    DisposeHandle(description);
    DisposeHandle(frame);
}

// Samples that land past 4 GiB into the file get 64-bit chunk offsets, which ffmpeg follows.
TEST_F(MediaEditingTest, SamplesPast4GiBGetLargeChunkOffsets) {
    // The file starts with its type and a sparse 'free' atom of 4.5 GiB with a 64-bit size.
    const uint64_t freeSize = 9ull << 29;
    std::string head(
        "\0\0\0\x14"
        "ftypqt  \x20\x05\x03\0qt  ",
        20);
    head += std::string(
        "\0\0\0\x01"
        "free",
        8);
    for (int shift = 56; shift >= 0; shift -= 8)
        head += char(uint8_t(freeSize >> shift));
    const int fd = open(path_.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
    ASSERT_EQ(ftruncate(fd, off_t(20 + freeSize)), 0);
    close(fd);

    Track track = nullptr;
    Media media = NewVideo(8, 6, 10, &track);
    Handle description = ImageDescriptionFor(kRaw, 8, 6, 24);
    Handle frame = HandleOf(RawFrame(6));
    BeginMediaEdits(media);
    ASSERT_EQ(AddMediaSample(media, frame, 0, uint32_t(GetHandleSize(frame)), 1, description, 1, 0, nullptr), noErr);
    InsertMediaIntoTrack(track, -1, 0, 1, fixed1);
    EndMediaEdits(media);
    Commit();
    const std::string dump = RunCommand("tail -c 2000 '" + path_ + "'");
    EXPECT_NE(dump.find("co64"), std::string::npos);
    EXPECT_EQ(dump.find("stco"), std::string::npos);
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path_ + "' -f rawvideo -pix_fmt rgb24 -"), RawFrame(6));
    DisposeHandle(description);
    DisposeHandle(frame);
}

// Samples added after a commit go into a new data atom after the movie; the update finds them all.
TEST_F(MediaEditingTest, SamplesAddedAfterACommitFollowTheMovie) {
    Track track = nullptr;
    Media media = NewVideo(8, 6, 10, &track);
    Handle description = ImageDescriptionFor(kRaw, 8, 6, 24);
    BeginMediaEdits(media);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 5; ++i) {
            Handle frame = HandleOf(RawFrame(round * 5 + i));
            ASSERT_EQ(AddMediaSample(media, frame, 0, uint32_t(GetHandleSize(frame)), 1, description, 1, 0, nullptr),
                      noErr);
            DisposeHandle(frame);
        }
        InsertMediaIntoTrack(track, -1, round * 5, 5, fixed1);
        if (round == 0)
            Commit();
        else
            ASSERT_EQ(UpdateMovieResource(movie_, refNum_, movieInDataForkResID, nullptr), noErr);
    }
    EndMediaEdits(media);
    EXPECT_EQ(Probe(path_, "stream=nb_frames"), "10");
    const std::string decoded = RunCommand("ffmpeg -v error -i '" + path_ + "' -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(decoded.size(), 10u * 144);
    EXPECT_EQ(decoded.substr(9 * 144), RawFrame(9));
    DisposeHandle(description);
}

// A media given another file as its data reference writes its samples there; the movie names it.
TEST_F(MediaEditingTest, MediaInAnotherFileGetsTheSamples) {
    const std::string dataPath = PathOf("media.dat");
    Track track = NewMovieTrack(movie_, 8 << 16, 6 << 16, 0);
    Handle ref = HandleOf("file://" + dataPath + std::string(1, '\0'));
    Media media = NewTrackMedia(track, VideoMediaType, 10, ref, 0x75726C20 /* 'url ' */);
    DisposeHandle(ref);
    ASSERT_NE(media, nullptr);
    Handle description = ImageDescriptionFor(kRaw, 8, 6, 24);
    Handle frame = HandleOf(RawFrame(4));
    BeginMediaEdits(media);
    ASSERT_EQ(AddMediaSample(media, frame, 0, uint32_t(GetHandleSize(frame)), 1, description, 1, 0, nullptr), noErr);
    InsertMediaIntoTrack(track, -1, 0, 1, fixed1);
    EndMediaEdits(media);
    Commit();
    const std::vector<uint8_t> data = FileBytes(dataPath);
    const std::string expected = RawFrame(4);
    EXPECT_NE(std::search(data.begin(), data.end(), expected.begin(), expected.end(),
                          [](uint8_t a, char b) { return a == uint8_t(b); }),
              data.end());
    for (const TopLevelAtom &atom : TopLevelAtoms(FileBytes(path_)))
        EXPECT_NE(atom.type, "mdat");
    // Reopened, the track finds its frame in the other file.
    OpenedMovie opened = OpenMovie(path_, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    PicHandle picture = GetMoviePict(opened.movie, 0);
    const TestImage pixels = PicturePixels(picture);
    KillPicture(picture);
    EXPECT_EQ(std::string(pixels.rgb.begin(), pixels.rgb.end()), expected);
    opened.Close();
    DisposeHandle(description);
    DisposeHandle(frame);
}

}  // namespace
