// The atoms of movie files written through the toolbox calls, one file per feature, against dumps
// kept in golden/: a change in any written field shows up as a diff.
#include <cstring>
#include <string>

#include "fourcc.h"
#include "golden.h"
#include "movie_support.h"

namespace {

using qztest::Code;

Handle RawDescription(int16_t width, int16_t height) {
    Handle h = NewHandleClear(sizeof(ImageDescription));
    auto *d = reinterpret_cast<ImageDescription *>(*h);
    d->idSize = sizeof(ImageDescription);
    d->cType = Code("raw ");
    d->width = width;
    d->height = height;
    d->hRes = d->vRes = 72 << 16;
    d->frameCount = 1;
    d->depth = 24;
    d->clutID = -1;
    return h;
}

class GoldenMovieTest : public NewMovieFileTest {
protected:
    GoldenMovieTest() : NewMovieFileTest("golden.mov") {}

    // Ten 4x2 raw frames at 10 a second in a new video track; the track is left for the test to fill.
    Media RawVideo(Track *track) {
        *track = NewMovieTrack(movie_, Fixed(4) << 16, Fixed(2) << 16, 0);
        Media media = NewTrackMedia(*track, VideoMediaType, 10, nullptr, 0);
        Handle description = RawDescription(4, 2);
        EXPECT_EQ(BeginMediaEdits(media), noErr);
        for (int i = 0; i < 10; ++i) {
            Handle frame = HandleOf(std::string(24, char(i * 25)));
            EXPECT_EQ(AddMediaSample(media, frame, 0, 24, 1, description, 1, 0, nullptr), noErr);
            DisposeHandle(frame);
        }
        EXPECT_EQ(EndMediaEdits(media), noErr);
        DisposeHandle(description);
        return media;
    }

    // Saves the movie and compares the file's atoms with golden/<name>.txt.
    void ExpectDump(const std::string &name) {
        int16_t resId = movieInDataForkResID;
        ASSERT_EQ(AddMovieResource(movie_, refNum_, &resId, nullptr), noErr);
        ASSERT_EQ(CloseMovieFile(refNum_), noErr);
        refNum_ = 0;
        qztest::ExpectGolden(qztest::AtomDumpOfFile(path_), std::string(GOLDEN_DIR) + "/" + name + ".txt");
    }
};

TEST_F(GoldenMovieTest, RawVideo) {
    Track track = nullptr;
    Media media = RawVideo(&track);
    ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), fixed1), noErr);
    ExpectDump("raw_video");
}

// Three edits: the first half, a pause, the second half at double rate.
TEST_F(GoldenMovieTest, Edits) {
    Track track = nullptr;
    Media media = RawVideo(&track);
    const TimeScale scale = GetMovieTimeScale(movie_);
    ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, 5, fixed1), noErr);
    ASSERT_EQ(InsertMediaIntoTrack(track, scale, 5, 5, 2 * fixed1), noErr);
    ASSERT_EQ(GetMediaDuration(media), 10);
    ExpectDump("edits");
}

// 16-bit mono at 8000 Hz, in two chunks.
TEST_F(GoldenMovieTest, Sound) {
    Track track = NewMovieTrack(movie_, 0, 0, 0x100);
    Media media = NewTrackMedia(track, SoundMediaType, 8000, nullptr, 0);
    Handle description = NewHandleClear(sizeof(SoundDescription));
    auto *d = reinterpret_cast<SoundDescription *>(*description);
    d->descSize = sizeof(SoundDescription);
    d->dataFormat = Code("twos");
    d->numChannels = 1;
    d->sampleSize = 16;
    d->sampleRate = 8000u << 16;
    ASSERT_EQ(BeginMediaEdits(media), noErr);
    for (int chunk = 0; chunk < 2; ++chunk) {
        Handle samples = HandleOf(std::string(1600, char(chunk + 1)));
        ASSERT_EQ(AddMediaSample(media, samples, 0, 1600, 1, description, 800, 0, nullptr), noErr);
        DisposeHandle(samples);
    }
    ASSERT_EQ(EndMediaEdits(media), noErr);
    DisposeHandle(description);
    ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), fixed1), noErr);
    ExpectDump("sound");
}

// Text of the movie in two regions and of the track.
TEST_F(GoldenMovieTest, UserData) {
    Track track = nullptr;
    Media media = RawVideo(&track);
    ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), fixed1), noErr);
    ASSERT_EQ(SetMovieText(movie_, Code("\xA9nam"), "Golden"), noErr);
    ASSERT_EQ(SetMovieText(movie_, Code("\xA9nam"), "Dore", 2), noErr);
    Handle text = HandleOf("Picture");
    ASSERT_EQ(AddUserDataText(GetTrackUserData(track), text,
                              Code("\xA9"
                                   "cmt"),
                              1, 0),
              noErr);
    DisposeHandle(text);
    ExpectDump("user_data");
}

}  // namespace
