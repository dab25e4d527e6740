// Movie files built with the movie file core to hold what careful writers never make: the toolbox
// calls must stay correct, quick and defined on them.
#include <sys/resource.h>

#include "movie_support.h"
#include "moviefile/movie_file.h"

namespace {

constexpr uint32_t kRaw = qtatoms::FourCC("raw ");

class CraftedMovieTest : public MovieTest {
protected:
    // A movie of one 8x2 'raw ' video track at scale 600: `samples` samples of `sampleSize` bytes and
    // 1 unit each, all sync samples.
    static qtmoviefile::Movie OneTrack(uint32_t samples, uint32_t sampleSize = 1) {
        qtmoviefile::Movie movie = qtmoviefile::NewMovie(600);
        qtmoviefile::Track &track = qtmoviefile::NewTrack(movie, qtatoms::FourCC("vide"), 600);
        qtatoms::VideoFields fields;
        fields.width = 8;
        fields.height = 2;
        track.header.width = 8 << 16;
        track.header.height = 2 << 16;
        qtmoviefile::AddSampleDescription(track.media, qtatoms::MakeVideoDescription(kRaw, 1, fields));
        qtmoviefile::AppendSamples(track.media.samples, 0, samples, sampleSize, 1, 1, true);
        qtmoviefile::RefreshDurations(movie);
        return movie;
    }

    // A whole file: 'ftyp', 'mdat' with the samples (zeros), then 'moov'.
    static qtmoviefile::Bytes WholeFile(const qtmoviefile::Movie &movie) {
        const qtmoviefile::Bytes media(movie.tracks[0].media.samples.totalBytes, 0);
        return qtmoviefile::WriteMovieFile(movie, media.data(), media.size());
    }

    // The movie written as 'ftyp' and 'moov' only: the sample data is never read here.
    OpenedMovie Open(const qtmoviefile::Movie &movie) {
        qtmoviefile::Bytes bytes =
            qtatoms::AtomBytes(qtatoms::MakeLeaf(qtatoms::FourCC("ftyp"), qtatoms::WriteFtyp({})));
        qtmoviefile::PutBytes(bytes, qtmoviefile::WriteMovie(movie));
        const std::string path = PathOf("crafted.mov");
        qtmoviefile::WriteFileBytes(path, bytes);
        return OpenMovie(path);
    }
};

// Data sizes of a media of 2^32 - 1 one-byte samples take a moment, not one step per sample, and
// counts past what the calls return saturate.
TEST_F(CraftedMovieTest, DataSizesOfHugeSampleCountsAreImmediate) {
    OpenedMovie opened = Open(OneTrack(UINT32_MAX));
    ASSERT_EQ(opened.error, noErr);
    Track track = GetMovieIndTrack(opened.movie, 1);
    EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(track)), INT32_MAX);
    EXPECT_EQ(GetMediaDataSize(GetTrackMedia(track), 0, INT32_MAX), INT32_MAX);
    EXPECT_EQ(GetTrackDataSize(track, 1, 1000), 1000);
    EXPECT_EQ(GetMovieDataSize(opened.movie, 0, GetMovieDuration(opened.movie)), INT32_MAX);
    opened.Close();
}

int64_t PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A frame whose size runs far past the end of its file draws nothing, and costs no room for its size.
TEST_F(CraftedMovieTest, FramesPastTheFileEndTakeNoRoom) {
    OpenedMovie opened = Open(OneTrack(1, 1u << 30));
    ASSERT_EQ(opened.error, noErr);
    const int64_t before = PeakKilobytes();
    PicHandle picture = GetMoviePict(opened.movie, 0);
    ASSERT_NE(picture, nullptr);
    EXPECT_LT(PeakKilobytes() - before, 256 * 1024);
    const TestImage pixels = PicturePixels(picture);
    ASSERT_EQ(pixels.width, 8);
    EXPECT_EQ(pixels.rgb, std::vector<uint8_t>(8 * 2 * 3, 0xFF));  // white: the frame is not there
    KillPicture(picture);
    opened.Close();
}

// Tracks are told apart by ID: a header whose next ID is taken, or two tracks with one ID, must not
// let two references share (and then lose) one track.
TEST_F(CraftedMovieTest, TrackIdsStayDistinct) {
    for (const bool duplicate : {false, true}) {
        qtmoviefile::Movie movie = OneTrack(5);
        if (duplicate) {
            movie.tracks.push_back(movie.tracks[0]);
            movie.tracks[1].media.samples = OneTrack(7).tracks[0].media.samples;
        }
        movie.header.nextTrackId = 1;
        OpenedMovie opened = Open(movie);
        ASSERT_EQ(opened.error, noErr);
        Track first = GetMovieIndTrack(opened.movie, 1);
        Track other = duplicate ? GetMovieIndTrack(opened.movie, 2) : NewMovieTrack(opened.movie, 8 << 16, 2 << 16, 0);
        ASSERT_NE(other, nullptr) << duplicate;
        EXPECT_NE(GetTrackID(other), GetTrackID(first)) << duplicate;
        EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(first)), 5) << duplicate;
        DisposeMovieTrack(other);
        EXPECT_EQ(GetMovieTrackCount(opened.movie), 1) << duplicate;
        EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(first)), 5) << duplicate;
        EXPECT_EQ(GetMoviesError(), noErr) << duplicate;
        opened.Close();
    }
}

// An edit list from a file may add up to more than 64 bits hold; inserting after it is refused.
TEST_F(CraftedMovieTest, InsertingAfterHugeEditsIsRefused) {
    qtmoviefile::Movie movie = OneTrack(5);
    movie.tracks[0].editList = qtatoms::EditList{};
    movie.tracks[0].editList->edits.assign(3, qtatoms::Edit{uint64_t(1) << 62, 0, 0x10000});
    OpenedMovie opened = Open(movie);
    ASSERT_EQ(opened.error, noErr);
    Track track = GetMovieIndTrack(opened.movie, 1);
    EXPECT_EQ(InsertMediaIntoTrack(track, -1, 0, 5, fixed1), invalidDuration);
    EXPECT_EQ(GetMoviesError(), invalidDuration);
    opened.Close();
}

// Samples added to a file that ends in a few stray bytes, or whose last atom runs to its end (size 0),
// keep it a file of atoms: until the new movie is written it opens as the old one, then as the new one.
TEST_F(CraftedMovieTest, SamplesAddedAfterAnOpenEndedLastAtom) {
    for (const bool stray : {false, true}) {
        qtmoviefile::Bytes file = WholeFile(OneTrack(3, 48));
        if (stray)
            file.insert(file.end(), {1, 2, 3});
        else
            std::fill_n(file.end() - long(qtmoviefile::WriteMovie(OneTrack(3, 48)).size()), 4, 0);  // 'moov' size 0
        const std::string path = PathOf("open_ended.mov");
        qtmoviefile::WriteFileBytes(path, file);
        for (const bool commit : {false, true}) {
            OpenedMovie opened = OpenMovie(path);
            ASSERT_EQ(opened.error, noErr) << stray << commit;
            Media media = GetTrackMedia(GetMovieIndTrack(opened.movie, 1));
            Handle description = NewHandle(0);
            GetMediaSampleDescription(media, 1, description);
            Handle frame = NewHandleClear(48);
            ASSERT_EQ(BeginMediaEdits(media), noErr);
            ASSERT_EQ(AddMediaSample(media, frame, 0, 48, 1, description, 1, 0, nullptr), noErr) << stray << commit;
            EndMediaEdits(media);
            DisposeHandle(frame);
            DisposeHandle(description);
            if (commit) {
                EXPECT_EQ(UpdateMovieResource(opened.movie, opened.refNum, movieInDataForkResID, nullptr), noErr)
                    << stray;
            }
            opened.Close();

            OpenedMovie again = OpenMovie(path);
            ASSERT_EQ(again.error, noErr) << stray << commit;
            EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(GetMovieIndTrack(again.movie, 1))), commit ? 4 : 3)
                << stray << commit;
            again.Close();
        }
    }
}

// Many samples pointing at the same bytes: the picture's decode reads no more than the file holds
// instead of one copy per sample.
TEST_F(CraftedMovieTest, SamplesSharingBytesAreNotReadOverAndOver) {
    constexpr uint32_t kSampleSize = 1u << 20;
    qtmoviefile::Movie movie = OneTrack(0);
    qtmoviefile::Bytes file = qtatoms::AtomBytes(qtatoms::MakeLeaf(qtatoms::FourCC("ftyp"), qtatoms::WriteFtyp({})));
    const uint64_t dataAt = file.size() + 8;
    for (uint32_t i = 0; i < 2000; ++i)
        qtmoviefile::AppendSample(movie.tracks[0].media.samples, dataAt, kSampleSize, 1, 1, i == 0);
    qtmoviefile::RefreshDurations(movie);
    qtmoviefile::PutBytes(
        file, qtatoms::AtomBytes(qtatoms::MakeLeaf(qtatoms::FourCC("mdat"), qtmoviefile::Bytes(kSampleSize, 0))));
    qtmoviefile::PutBytes(file, qtmoviefile::WriteMovie(movie));
    const std::string path = PathOf("shared_bytes.mov");
    qtmoviefile::WriteFileBytes(path, file);
    OpenedMovie opened = OpenMovie(path);
    ASSERT_EQ(opened.error, noErr);
    const int64_t before = PeakKilobytes();
    PicHandle picture = GetMoviePict(opened.movie, 1999);
    EXPECT_LT(PeakKilobytes() - before, 256 * 1024);
    if (picture != nullptr)
        KillPicture(picture);
    opened.Close();
}

}  // namespace
