// Files written by ffmpeg are read here and checked against what ffprobe says about them; movies written
// here are checked the same way and their frames decoded.
#include "moviefile/timing.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qtmoviefile;
using namespace moviefile_test;

namespace {

struct FfmpegCase {
    const char *name;
    const char *arguments;  // between the inputs and the output file
    bool with_sound;
};

// The cases vary the file's structure as well as its codecs. B-frames (-bf 2) make decode order
// differ from display order, -g sets the distance between key frames, -metadata adds user data,
// and faststart puts moov ahead of the media.
const FfmpegCase ffmpeg_cases[] = {
    {"mjpeg", "-c:v mjpeg", false},
    {"mjpeg_twos_title", "-c:v mjpeg -c:a pcm_s16be -metadata title=Hello -metadata comment=Note", true},
    {"qtrle_keyframes", "-c:v qtrle -g 4", false},
    {"h264_aac_edits", "-c:v libx264 -bf 2 -g 5 -c:a aac", true},
    {"faststart_ima4", "-c:v png -c:a adpcm_ima_qt -movflags faststart", true},
};

class FfmpegFiles : public ::testing::TestWithParam<FfmpegCase> {
protected:
    std::string make_file() {
        const FfmpegCase &c = GetParam();
        std::string path = scratch_path(std::string(c.name) + ".mov");
        std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 ";
        if (c.with_sound)
            command += "-f lavfi -i sine=frequency=440:sample_rate=8000 ";
        // The test sources are endless, so -t 1 is what ends the file: one second, or 10 video
        // frames at rate 10. It follows the inputs and therefore limits the output.
        command += std::string("-t 1 ") + c.arguments + " '" + path + "'";
        // EXPECT is used because ASSERT cannot return from a function that has a result; on
        // failure the path is still returned and the caller's read reports the rest.
        EXPECT_TRUE(run(command)) << command;
        return path;
    }
};

// A stream that is neither video nor audio gives 0, which shows up as a mismatch against the
// track's four-character subtype.
uint32_t handler_for(const std::string &codec_type) {
    return codec_type == "video" ? FourCC("vide") : codec_type == "audio" ? FourCC("soun") : 0;
}

// Media-level facts, which ffprobe reports with edit lists ignored.
void expect_matches_ffprobe(const Movie &movie, const std::string &path) {
    std::map<std::string, std::string> fields = probe(path, "-ignore_editlist 1");
    ASSERT_FALSE(fields.empty()) << "ffprobe failed on " << path;
    // The counts must agree before the loop, because the track index is also used as the ffprobe
    // stream index.
    ASSERT_EQ(movie.tracks.size(), std::stoul(fields["format.nb_streams"]));
    for (size_t i = 0; i < movie.tracks.size(); ++i) {
        SCOPED_TRACE("track " + std::to_string(i));
        const Track &track = movie.tracks[i];
        EXPECT_EQ(track.media.handler.subtype, handler_for(stream_field(fields, i, "codec_type")));
        // ffprobe prints the id in hexadecimal, such as 0x1, hence base 16, which accepts the
        // prefix.
        EXPECT_EQ(track.header.trackId, std::stoul(stream_field(fields, i, "id"), nullptr, 16));
        EXPECT_EQ("1/" + std::to_string(track.media.header.timeScale), stream_field(fields, i, "time_base"));
        EXPECT_EQ(std::to_string(track.media.header.duration), stream_field(fields, i, "duration_ts"));
        EXPECT_EQ(std::to_string(track.media.samples.sampleCount), stream_field(fields, i, "nb_frames"));
    }
    double seconds = double(movie.header.duration) / movie.header.timeScale;
    // Probes again without -ignore_editlist, because the movie's duration includes the effect of
    // edits. The 2 ms tolerance leaves room for rounding to movie time units.
    EXPECT_NEAR(seconds, std::stod(probe(path)["format.duration"]), 0.002);
}

TEST_P(FfmpegFiles, ReadAgreesWithFfprobe) {
    std::string path = make_file();
    MovieFile file = ReadMovieFile(path);
    expect_matches_ffprobe(file.movie, path);
    // Every sample lies inside the file, and the durations follow from the samples and edits.
    uint64_t file_size = ReadFileBytes(path).size();
    // Durations are recomputed on a copy, so the values ffmpeg stored remain available for
    // comparison.
    Movie refreshed = file.movie;
    RefreshDurations(refreshed);
    for (size_t i = 0; i < file.movie.tracks.size(); ++i) {
        const SampleTable &table = file.movie.tracks[i].media.samples;
        for (uint32_t s = 0; s < table.sampleCount; ++s) {
            SampleInfo info = *SampleInfoAt(table, s);
            // Equality is allowed because the sum is one past the sample's last byte, and a sample
            // may end exactly at the end of the file.
            ASSERT_LE(info.offset + info.size, file_size);
        }
        EXPECT_EQ(refreshed.tracks[i].media.header.duration, file.movie.tracks[i].media.header.duration);
        EXPECT_EQ(refreshed.tracks[i].header.duration, file.movie.tracks[i].header.duration);
    }
    EXPECT_EQ(refreshed.header.duration, file.movie.header.duration);
}

TEST_P(FfmpegFiles, WrittenFileReadsAndDecodesInFfmpeg) {
    std::string path = make_file();
    Bytes source = ReadFileBytes(path);
    MovieFile file = ReadMovieFile(source.data(), source.size());
    std::string copy = scratch_path(std::string(GetParam().name) + "_copy.mov");
    // The whole source file is passed as the media data, because the sample offsets read from it
    // count from its first byte.
    WriteFileBytes(copy, WriteMovieFile(file.movie, source.data(), source.size()));

    MovieFile reread = ReadMovieFile(copy);
    expect_matches_ffprobe(reread.movie, copy);
    EXPECT_EQ(reread.fileType->majorBrand, FourCC("qt  "));
    // The decoded frames and sound are the same as those of the original.
    std::string original_md5, copy_md5;
    // grep drops the header lines, which start with #, and leaves one line per frame with its
    // timestamps and hash, so timing is compared along with content.
    ASSERT_TRUE(run("ffmpeg -v error -i '" + path + "' -f framemd5 - | grep -v '^#'", &original_md5));
    ASSERT_TRUE(run("ffmpeg -v error -i '" + copy + "' -f framemd5 - | grep -v '^#'", &copy_md5));
    // Two empty outputs would compare equal, so this makes sure something was decoded.
    EXPECT_FALSE(original_md5.empty());
    EXPECT_EQ(original_md5, copy_md5);
}

TEST_P(FfmpegFiles, MovieReadAndWrittenBackIsUnchanged) {
    std::string path = make_file();
    Bytes source = ReadFileBytes(path);
    MovieFile file = ReadMovieFile(source.data(), source.size());
    // The moov atom is found by index and offset because its place varies: faststart puts it
    // before the media, the other cases after it.
    const TopLevelAtom &moov = file.atoms[file.movieAtom];
    const uint8_t *original = source.data() + moov.offset;
    Bytes written = WriteMovie(file.movie);
    // The dumps are compared first because a mismatch there prints readable text, while the byte
    // comparison below only yields true or false.
    EXPECT_EQ(DumpAtoms(written), DumpAtoms(original, size_t(moov.size)));
    // ffmpeg writes tables in their shortest form, so even the bytes come back the same.
    EXPECT_TRUE(written == Bytes(original, original + moov.size));
}

TEST_P(FfmpegFiles, StepsThroughSamplesInOrder) {
    Movie movie = ReadMovieFile(make_file()).movie;
    for (const Track &track : movie.tracks) {
        SCOPED_TRACE("track " + std::to_string(track.header.trackId));
        uint32_t scale = movie.header.timeScale;
        size_t visits = 0;
        int64_t previous = -1;
        // Only this first search accepts the starting time itself, so a sample at time 0 is
        // counted. The searches in the loop leave out kInterestingEdgeOk; with it they could
        // return the same time again and never advance.
        std::optional<InterestingTime> t =
            NextInterestingTime(track, scale, 0, kInterestingMediaSample | kInterestingEdgeOk, false);
        for (; t; t = NextInterestingTime(track, scale, t->time, kInterestingMediaSample, false), ++visits) {
            // Times must rise strictly, and `previous` starts at -1 so that a first time of 0
            // passes. Together with the two limits below, this ends the loop if a search stalls.
            ASSERT_GT(t->time, previous);
            ASSERT_LT(t->time, int64_t(track.header.duration));
            ASSERT_LE(visits, track.media.samples.sampleCount);
            previous = t->time;
        }
        // With no edits, or one edit starting at media time 0, each sample is expected to be
        // visited once. Other edit lists may skip samples, so for them only a non-zero count is
        // required.
        bool plain = !track.editList || (track.editList->edits.size() == 1 && track.editList->edits[0].mediaTime == 0);
        // Movie time is coarser than media time, so samples shorter than one movie unit may share a time.
        uint64_t movie_units_per_sample =
            track.header.duration / std::max<uint32_t>(track.media.samples.sampleCount, 1);
        // A duration of 1000 units with 10 samples gives 100, and the count is checked. With 8000
        // samples the integer division gives 0, and the exact check is skipped.
        if (plain && movie_units_per_sample > 1) {
            EXPECT_EQ(visits, track.media.samples.sampleCount);
        }
        EXPECT_GT(visits, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, FfmpegFiles, ::testing::ValuesIn(ffmpeg_cases),
                         [](const ::testing::TestParamInfo<FfmpegCase> &info) { return info.param.name; });

TEST(FfmpegFiles, MetadataTitleIsATextItem) {
    std::string path = scratch_path("title.mov");
    ASSERT_TRUE(
        run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 0.5 -c:v mjpeg "
            "-metadata title=Hello '" +
            path + "'"));
    Movie movie = ReadMovieFile(path).movie;
    ASSERT_TRUE(movie.userData);
    const Atom *title = nullptr;
    // The hex escape stops at n, which is not a hex digit, so the literal is four bytes: 0xA9
    // followed by nam.
    for (const Atom &item : movie.userData->items)
        if (item.type == FourCC("\xA9nam"))
            title = &item;
    ASSERT_NE(title, nullptr);
    std::vector<TextRecord> records = ParseTextItem(title->payload);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "Hello");
}

TEST(FfmpegFiles, MovieWrittenFromScratchPlaysInFfmpeg) {
    Bytes media;
    Movie movie = small_raw_movie(3, media);
    std::string path = scratch_path("scratch.mov");
    WriteFileBytes(path, WriteMovieFile(movie, media.data(), media.size()));
    std::map<std::string, std::string> fields = probe(path);
    EXPECT_EQ(stream_field(fields, 0, "codec_name"), "rawvideo");
    EXPECT_EQ(stream_field(fields, 0, "width"), "8");
    EXPECT_EQ(stream_field(fields, 0, "nb_frames"), "3");
    EXPECT_NEAR(std::stod(fields["format.duration"]), 0.3, 1e-6);
    std::string frames;
    ASSERT_TRUE(run("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -", &frames));
    // Each frame is 8 pixels wide with 3 bytes a pixel, so 48 bytes make two rows.
    ASSERT_EQ(frames.size(), 3u * 48);
    // Each expected byte is the frame number times 40 plus the position within the frame: byte 50
    // is position 2 of frame 1, so 42. The largest value is 2 * 40 + 47 = 127, so nothing wraps,
    // and a swapped frame or a shifted row would show.
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(uint8_t(frames[i]), uint8_t((i / 48) * 40 + i % 48)) << "byte " << i;
}

}  // namespace
