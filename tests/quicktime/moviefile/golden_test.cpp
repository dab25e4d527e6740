// The dump of a small movie built here must match the expected text kept beside the tests; a change in
// any written field shows up as a diff.
#include "moviefile/user_data_list.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace qtmoviefile;
using namespace moviefile_test;

namespace {

// Builds a movie with a raw video track and a delayed sound track, writes only its atoms, and
// compares their dump with a stored text. The sample offsets are therefore recorded but no media
// is written.
Movie golden_movie(Bytes &media) {
    Movie movie = small_raw_movie(2, media, 36);
    Track &sound = NewTrack(movie, FourCC("soun"), 8000);
    SoundFields fields;
    fields.channels = 1;
    fields.sampleSize = 16;
    fields.sampleRate = 8000u << 16;
    uint32_t description = AddSampleDescription(sound.media, MakeSoundDescription(FourCC("twos"), 1, fields));
    AppendMediaSample(sound.media, 4096, 2, 1, description, true);
    // 1600 samples at 8000 a second last 0.2 s, as long as the two video frames, or 120 units at
    // movie scale 600.
    for (int i = 1; i < 1600; ++i)
        AppendMediaSample(sound.media, 4096 + uint64_t(i) * 2, 2, 1, description, true);
    sound.editList = EditList{};
    sound.editList->edits = {{60, -1, 0x10000}, {120, 0, 0x10000}};
    movie.userData = UserData{};
    AddUserDataTextItem(*movie.userData, FourCC("\xA9nam"), 1, 0, "Hello");
    AddUserDataTextItem(*movie.userData, FourCC("\xA9nam"), 1, 1, "Bonjour");
    movie.header.posterTime = 30;
    // Comes after the edit list, which makes the sound track 60 + 120 = 180 units long.
    RefreshDurations(movie);
    return movie;
}

TEST(GoldenDump, SmallMovieWrittenFromScratch) {
    Bytes media;
    std::string dump = DumpAtoms(WriteMovie(golden_movie(media)));
    std::string golden_path = std::string(MOVIEFILE_GOLDEN_DIR) + "/small_movie.txt";
    Bytes expected;
    try {
        expected = ReadFileBytes(golden_path);
    } catch (const FormatError &) {
        // Printing the dump shows what the expected text would have to contain.
        FAIL() << "missing " << golden_path << "; the dump is:\n" << dump;
    }
    EXPECT_EQ(dump, std::string(expected.begin(), expected.end()));
}

}  // namespace
