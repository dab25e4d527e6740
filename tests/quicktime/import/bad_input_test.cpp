// Damaged files of each imported format: the openers give a movie whose samples all lie in its files,
// or nil, and always return, whatever is cut or overwritten.
#include <chrono>

#include "movie_support.h"

namespace {

// Both inputs come from ffmpeg's own generators and last one second, so no media files are needed.
const std::string kSine = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1";
const std::string kPicture = "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1";

struct Source {
    // The extension makes ffmpeg choose the container, and the same name ends each damaged copy's
    // name, so the copy keeps its extension.
    const char *file;
    std::string arguments;
};
const Source kSources[] = {
    {"s16.wav", kSine + " -c:a pcm_s16le"},
    {"s16.aiff", kSine + " -c:a pcm_s16be"},
    {"tone.mp3", kSine + " -c:a libmp3lame"},
    {"tone.aac", kSine + " -c:a aac"},
    {"tone.flac", kSine + " -c:a flac"},
    {"vp9.mkv", kPicture + " " + kSine + " -c:v libvpx-vp9 -c:a libopus"},
    {"mjpeg.avi", kPicture + " " + kSine + " -c:v mjpeg -c:a pcm_s16le"},
    {"opus.ogg", kSine + " -c:a libopus"},
};

// Ways to damage a file image.
struct Damage {
    const char *name;
    // Edits the image in place and may shrink it. The entries keep within the vector's size, so a
    // short file is not written past its end.
    void (*apply)(std::vector<uint8_t> &bytes);
};
const Damage kDamages[] = {
    {"cut_in_half", [](std::vector<uint8_t> &b) { b.resize(b.size() / 2); }},
    {"cut_to_header", [](std::vector<uint8_t> &b) { b.resize(std::min<size_t>(b.size(), 40)); }},
    {"header_overwritten",
     [](std::vector<uint8_t> &b) {
         // The first four bytes stay, so a signature such as RIFF or OggS survives and the damage
         // starts after it. The product wraps to a byte: at 4, 356 becomes 100.
         for (size_t i = 4; i < std::min<size_t>(b.size(), 64); ++i)
             b[i] = uint8_t(i * 89);
     }},
    {"sizes_maximal",
     [](std::vector<uint8_t> &b) {
         // Every 32-bit field of the first bytes made huge: chunk sizes, counts, lengths.
         for (size_t i = 4; i + 4 <= std::min<size_t>(b.size(), 512); i += 24)
             b[i] = b[i + 1] = b[i + 2] = b[i + 3] = 0xFF;
     }},
    {"middle_scrambled",
     [](std::vector<uint8_t> &b) {
         // Scrambles up to 2048 bytes from a third of the way in. Each byte touched changes, as b
         // * 7 + 13 differs from b by 6b + 13, which is odd and so no multiple of 256; 0 becomes
         // 13.
         for (size_t i = b.size() / 3; i < b.size() / 3 + 2048 && i < b.size(); ++i)
             b[i] = uint8_t(b[i] * 7 + 13);
     }},
};

class DamagedImports : public MovieTest {};

// Each source is made once and each damage gets a fresh copy, so damages do not add up: 8 sources
// by 5 damages give 40 files.
TEST_F(DamagedImports, GiveNilOrAMovieThatDraws) {
    for (const Source &source : kSources) {
        const std::vector<uint8_t> original = FileBytes(Ffmpeg(source.file, source.arguments));
        for (const Damage &damage : kDamages) {
            std::vector<uint8_t> bytes = original;
            damage.apply(bytes);
            const std::string path = PathOf(std::string(damage.name) + "_" + source.file);
            WriteFileBytes(path, bytes);
            const auto start = std::chrono::steady_clock::now();
            OpenedMovie opened = OpenMovie(path, fsRdPerm);
            if (opened.error == noErr) {
                ASSERT_NE(opened.movie, nullptr);
                for (int32_t i = 1; i <= GetMovieTrackCount(opened.movie); ++i) {
                    Media media = GetTrackMedia(GetMovieIndTrack(opened.movie, i));
                    // The number of tracks is not checked, since damage may cost some, but a track
                    // that came in must hold samples.
                    EXPECT_GT(GetMediaSampleCount(media), 0) << damage.name << " " << source.file;
                    // Samples stay inside the file they are in.
                    EXPECT_LE(GetMediaDataSize(media, 0, GetMediaDuration(media)), int32_t(bytes.size()));
                }
                for (TimeValue t : {TimeValue(0), GetMovieDuration(opened.movie) / 2})
                    KillPicture(GetMoviePict(opened.movie, t));
            } else {
                EXPECT_EQ(opened.movie, nullptr);
            }
            opened.Close();
            // The time covers opening, walking, drawing and closing, whether or not a movie came
            // out.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20))
                << damage.name << " " << source.file;
        }
    }
}

TEST_F(DamagedImports, EmptyFilesFoldersAndNoiseGiveNil) {
    const std::string empty = PathOf("empty.wav");
    WriteFileBytes(empty, {});
    EXPECT_EQ(OpenMovie(empty, fsRdPerm).error, noMovieFound);
    const std::string folder = PathOf("folder.mkv");
    std::filesystem::create_directory(folder);
    // Unlike the other cases, a folder may give any error.
    EXPECT_NE(OpenMovie(folder, fsRdPerm).error, noErr);
    // Text and random bytes are no container, whatever the name says.
    const std::string text = PathOf("notes.mp3");
    const std::string words = "not a movie at all, just words\n";
    WriteFileBytes(text, std::vector<uint8_t>(words.begin(), words.end()));
    EXPECT_EQ(OpenMovie(text, fsRdPerm).error, noMovieFound);
    std::vector<uint8_t> noise(65536);
    // The fixed seed gives the same noise on each run. The top byte is taken because the low bits
    // of such a generator repeat after short periods.
    uint32_t state = 12345;
    for (uint8_t &b : noise)
        b = uint8_t((state = state * 1103515245u + 12345u) >> 24);
    const std::string random = PathOf("noise.avi");
    WriteFileBytes(random, noise);
    OpenedMovie opened = OpenMovie(random, fsRdPerm);
    EXPECT_EQ(opened.error, noMovieFound);
    opened.Close();
}

}  // namespace
