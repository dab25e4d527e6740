// The atoms of movie files whose frames the layer's compressors made, written through the toolbox
// calls, against dumps kept in golden/. The frame sizes come from the encoder, so an update of
// libavcodec may call for new dumps (QZ_UPDATE_GOLDEN=1).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "golden.h"
#include "scratch.h"
#include "support.h"

namespace {

using namespace icm_test;

// Compresses three small frames with the codec given as parameter, writes them into a new movie
// file and compares a dump of its atoms with a stored text. The compressor's description bytes go
// in unchanged with each sample, so the dump covers them as well as the movie's own structure.
// Media edits must be closed before the track takes the media, and the file before it is dumped.
class GoldenCompressedMovie : public ::testing::TestWithParam<const char *> {};

TEST_P(GoldenCompressedMovie, Written) {
    ASSERT_EQ(EnterMovies(), noErr);
    Settings settings;
    settings.type = Code(GetParam());
    settings.spatial = codecNormalQuality;
    const Compressed compressed = Compress(settings, 24, 16, 8, 3);
    ASSERT_EQ(compressed.error, noErr);
    ASSERT_EQ(compressed.frames.size(), 3u);

    const std::string path = qztest::ScratchPath(std::string("golden_") + GetParam() + ".mov");
    FSSpec spec{};
    ASSERT_EQ(NativePathNameToFSSpec(path.c_str(), &spec, 0), noErr);
    int16_t refNum = 0;
    Movie movie = nullptr;
    ASSERT_EQ(CreateMovieFile(&spec, kMovieFileCreator, smSystemScript,
                              createMovieFileDeleteCurFile | createMovieFileDontCreateResFile, &refNum, &movie),
              noErr);
    // Track sizes are 16.16 fixed point, so the shift makes these 16.0 by 8.0, the size of the
    // compressed pictures.
    Track track = NewMovieTrack(movie, Fixed(16) << 16, Fixed(8) << 16, 0);
    // With 30 units a second and a duration of 1 per sample, the three frames last 3 units, or 0.1
    // s.
    Media media = NewTrackMedia(track, VideoMediaType, 30, nullptr, 0);
    Handle description = NewHandle(Size(compressed.description.size()));
    std::memcpy(*description, compressed.description.data(), compressed.description.size());
    ASSERT_EQ(BeginMediaEdits(media), noErr);
    for (const std::vector<uint8_t> &frame : compressed.frames) {
        Handle data = NewHandle(Size(frame.size()));
        std::memcpy(*data, frame.data(), frame.size());
        ASSERT_EQ(AddMediaSample(media, data, 0, uint32_t(frame.size()), 1, description, 1, 0, nullptr), noErr);
        DisposeHandle(data);
    }
    ASSERT_EQ(EndMediaEdits(media), noErr);
    DisposeHandle(description);
    ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), fixed1), noErr);
    // The movie goes into the data fork, as the file was created without a resource file.
    int16_t resId = movieInDataForkResID;
    ASSERT_EQ(AddMovieResource(movie, refNum, &resId, nullptr), noErr);
    ASSERT_EQ(CloseMovieFile(refNum), noErr);
    DisposeMovie(movie);

    std::string name = GetParam();
    // Four-character types are padded with spaces: "raw " becomes "raw" and is compared with
    // raw_video.txt.
    while (name.back() == ' ')
        name.pop_back();
    qztest::ExpectGolden(qztest::AtomDumpOfFile(path), std::string(GOLDEN_DIR) + "/" + name + "_video.txt");
}

INSTANTIATE_TEST_SUITE_P(Codecs, GoldenCompressedMovie, ::testing::Values("jpeg", "raw "),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // GoogleTest names allow no spaces and must be unique, so a further
                             // codec needs its own case here.
                             return std::string(info.param[0] == 'j' ? "Jpeg" : "Raw");
                         });

}  // namespace
