// Fragmented MP4 as ffmpeg and GStreamer write it: the fragments become ordinary sample tables that
// agree packet for packet with ffprobe, a movie written from them is an ordinary one that decodes the
// same, and fragments that do not fit leave a consistent movie.
#include "moviefile/fragments.h"
#include "support.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace qtmoviefile;
using namespace moviefile_test;
using qtcore::LoadU32;

namespace {

// The parameterized tests make one fragmented file per maker, read it, and hold the resulting
// sample tables against ffprobe's packets, then against a rewritten copy's decoded frames. The
// damage test works on a single ffmpeg file instead: it overwrites one 32-bit field of the second
// fragment at a time, or shortens the input. What still reads goes through expect_consistent,
// which looks at sample ranges and durations and writes the movie out again. Commands go through
// the shell, so the cases depend on the tools installed.
struct FragmentCase {
    const char *name;
    const char *command;  // {out} is the output path
};

// Two seconds at 10 frames a second make 20 frames, and -g 5 puts a keyframe at least every fifth
// one. With frag_keyframe that gives at least four fragments, so the damage test has a second
// 'moof' to work on. The trailing space matters, because callers append their options directly.
const char kSource[] =
    "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=8000 "
    "-t 2 -pix_fmt yuv420p -c:v libx264 -g 5 ";

// The name goes into both the file name and the gtest instance name, so it may hold only letters,
// digits and underscores. A null command selects the GStreamer route in make_file.
const FragmentCase fragment_cases[] = {
    {"keyframe_empty_moov", "-bf 2 -c:a aac -movflags frag_keyframe+empty_moov {out}"},
    {"default_base_moof", "-an -movflags frag_keyframe+empty_moov+default_base_moof {out}"},
    {"cmaf", "-bf 2 -c:a aac -movflags cmaf {out}"},
    {"gstreamer", nullptr},
};

// The command must contain {out}: without it find gives npos and replace throws std::out_of_range.
// The 5 is the length of that mark. The path is put in single quotes for the shell, so it may hold
// spaces but no single quote.
std::string replace_out(std::string command, const std::string &path) {
    return command.replace(command.find("{out}"), 5, "'" + path + "'");
}

// GStreamer here has no H.264 parser, so its mp4mux gets the MP3 sound of a Matroska file.
bool make_gstreamer_file(const std::string &path) {
    if (!run("command -v gst-launch-1.0 >/dev/null"))
        return false;
    std::string mkv = path + ".mkv";
    if (!run(std::string(kSource) + "-c:a libmp3lame '" + mkv + "'"))
        return false;
    // A zero exit status is not enough here: the output must hold bytes too. fragment-duration is
    // in milliseconds, so two seconds of sound are split into several fragments.
    return run("gst-launch-1.0 -q filesrc location='" + mkv +
               "' ! matroskademux ! queue ! mp4mux fragment-duration=500 ! filesink location='" + path + "'") &&
           ReadFileBytes(path).size() > 0;
}

// ffprobe's packets of one stream: "pos size dts K|_" per line.
std::string probe_packets(const std::string &path, size_t stream) {
    std::string text;
    run("ffprobe -v error -select_streams " + std::to_string(stream) +
            " -show_entries packet=pos,size,dts,flags -of csv=p=0 '" + path + "'",
        &text);
    std::istringstream lines(text);
    std::string line, out;
    while (std::getline(lines, line)) {
        // csv fields come in ffprobe's order: dts,size,pos,flags
        std::istringstream fields(line);
        // The fields are put into the order our_packets uses, and only the first flag letter is
        // kept: the line "0,1234,800,K__" becomes "800 1234 0 K".
        std::string dts, size, pos, flags;
        std::getline(fields, dts, ',');
        std::getline(fields, size, ',');
        std::getline(fields, pos, ',');
        std::getline(fields, flags, ',');
        out += pos + " " + size + " " + dts + " " + flags.substr(0, 1) + "\n";
    }
    return out;
}

// Writes the lines in exactly the form of probe_packets, so that the two texts can be compared
// whole. Table times start at 0, and first_dts moves them to ffprobe's origin: with a first_dts of
// -1024, the sample at time 1024 is printed with 0.
std::string our_packets(const Track &track, int64_t first_dts) {
    std::string out;
    const SampleTable &table = track.media.samples;
    for (uint32_t i = 0; i < table.sampleCount; ++i) {
        SampleInfo info = *SampleInfoAt(table, i);
        out += std::to_string(info.offset) + " " + std::to_string(info.size) + " " +
               std::to_string(info.time + first_dts) + " " + (info.sync ? "K" : "_") + "\n";
    }
    return out;
}

class FragmentFiles : public ::testing::TestWithParam<FragmentCase> {
protected:
    // An empty path means that the GStreamer file could not be made, and the tests turn that into
    // a skip. A failing ffmpeg command is a test failure instead, and the path is still returned.
    std::string make_file() {
        const FragmentCase &c = GetParam();
        std::string path = scratch_path(std::string("fragments_") + c.name + ".mp4");
        if (c.command == nullptr) {
            if (!make_gstreamer_file(path))
                return "";
        } else {
            std::string command = replace_out(std::string(kSource) + c.command, path);
            EXPECT_TRUE(run(command)) << command;
        }
        return path;
    }
};

TEST_P(FragmentFiles, SamplesAgreeWithFfprobe) {
    std::string path = make_file();
    if (path.empty())
        GTEST_SKIP() << "gst-launch-1.0 with matroskademux and mp4mux is not installed";
    MovieFile file = ReadMovieFile(path);
    // The fragments have been folded into the tables by now, so the movie must no longer announce
    // any.
    EXPECT_FALSE(HasMovieExtends(file.movie));
    std::map<std::string, std::string> fields = probe(path, "-count_packets");
    // This has to be fatal, since the loop uses one index for both our tracks and ffprobe's
    // streams.
    ASSERT_EQ(file.movie.tracks.size(), std::stoul(fields["format.nb_streams"]));
    for (size_t i = 0; i < file.movie.tracks.size(); ++i) {
        SCOPED_TRACE("track " + std::to_string(i));
        const Track &track = file.movie.tracks[i];
        ASSERT_GT(track.media.samples.sampleCount, 0u);
        EXPECT_EQ(std::to_string(track.media.samples.sampleCount), stream_field(fields, i, "nb_read_packets"));
        // ffprobe's decode times start where the edit list puts the first sample.
        std::string packets = probe_packets(path, i);
        // The dts is the third field, so it begins after the second space. In "800 1234 -1024 K"
        // the spaces are at 3 and 8, the number starts at 9, and stoll stops at the space behind
        // it.
        int64_t first_dts = std::stoll(packets.substr(packets.find(' ', packets.find(' ') + 1) + 1));
        EXPECT_EQ(our_packets(track, first_dts), packets);
        // The media duration has to cover the samples gathered from the fragments, so it must
        // equal the sum of their durations.
        EXPECT_EQ(track.media.header.duration, uint64_t(track.media.samples.totalDuration));
        double seconds = double(track.header.duration) / file.movie.header.timeScale;
        // The track duration is in movie units, so the movie's time scale turns it into seconds.
        // The tolerance is slightly more than one picture at 10 frames a second.
        EXPECT_NEAR(seconds, std::stod(stream_field(fields, i, "duration")), 0.11);
    }
    EXPECT_GT(file.movie.header.duration, 0u);
}

TEST_P(FragmentFiles, WrittenMovieIsOrdinaryAndDecodesTheSame) {
    std::string path = make_file();
    if (path.empty())
        GTEST_SKIP() << "gst-launch-1.0 with matroskademux and mp4mux is not installed";
    Bytes source = ReadFileBytes(path);
    // The source bytes stay in memory because WriteMovieFile below is given them again together
    // with the movie.
    MovieFile file = ReadMovieFile(source.data(), source.size());
    std::string copy = scratch_path(std::string("fragments_") + GetParam().name + "_copy.mov");
    Bytes written = WriteMovieFile(file.movie, source.data(), source.size());
    WriteFileBytes(copy, written);
    EXPECT_EQ(DumpAtoms(written).find("mvex"), std::string::npos);
    EXPECT_EQ(DumpAtoms(written).find("moof"), std::string::npos);

    std::map<std::string, std::string> fields = probe(copy);
    for (size_t i = 0; i < file.movie.tracks.size(); ++i)
        EXPECT_EQ(stream_field(fields, i, "nb_frames"), std::to_string(file.movie.tracks[i].media.samples.sampleCount));
    std::string original_md5, copy_md5;
    // Fields 2 to 4 of framemd5 are times and durations. Cutting them leaves the stream index,
    // size and hash, so only decoded content is compared. The stable sort on the stream index
    // removes differences in interleaving but keeps the frame order within each stream.
    ASSERT_TRUE(
        run("ffmpeg -v error -i '" + path + "' -f framemd5 - | grep -v '^#' | cut -d, -f1,5- | sort -s -t, -k1,1",
            &original_md5));
    ASSERT_TRUE(
        run("ffmpeg -v error -i '" + copy + "' -f framemd5 - | grep -v '^#' | cut -d, -f1,5- | sort -s -t, -k1,1",
            &copy_md5));
    // The pipeline's status is that of sort, so a failed ffmpeg could leave two empty texts that
    // compare equal.
    EXPECT_FALSE(original_md5.empty());
    EXPECT_EQ(original_md5, copy_md5);
}

INSTANTIATE_TEST_SUITE_P(Makers, FragmentFiles, ::testing::ValuesIn(fragment_cases),
                         [](const ::testing::TestParamInfo<FragmentCase> &info) { return info.param.name; });

// Every sample the reader kept lies inside the file, and its movie writes and reads again.
void expect_consistent(const Movie &movie, uint64_t file_size) {
    for (const Track &track : movie.tracks) {
        const SampleTable &table = track.media.samples;
        for (uint32_t s = 0; s < table.sampleCount; ++s) {
            SampleInfo info = *SampleInfoAt(table, s);
            // A fatal assertion leaves only this function, and gtest allows it only where the
            // return type is void.
            ASSERT_LE(info.offset + info.size, file_size);
        }
        EXPECT_EQ(track.media.header.duration, uint64_t(table.totalDuration));
    }
    Bytes moov = WriteMovie(movie);
    ParseMovie(moov.data(), moov.size());
}

struct Damage {
    const char *name;
    std::vector<const char *> path;  // to the atom changed, below the second 'moof'
    size_t field;                    // byte offset from the atom's start
    uint32_t value;
};

TEST(FragmentDamage, FragmentsThatDoNotFitLeaveAConsistentMovie) {
    std::string path = scratch_path("fragments_damage.mp4");
    ASSERT_TRUE(run(replace_out(std::string(kSource) + "-c:a aac -movflags frag_keyframe+empty_moov {out}", path)));
    const Bytes original = ReadFileBytes(path);
    // The undamaged reading gives the upper limit for the sample counts: damage may lose samples
    // but must not add any.
    const MovieFile whole = ReadMovieFile(original.data(), original.size());
    // The offsets of the second 'moof' and its first track fragment.
    std::vector<TopLevelAtom> top = ListTopLevelAtoms(original.data(), original.size());
    size_t second = 0, seen = 0;
    // The type test comes first, so seen counts only 'moof' atoms. It passes 2 once, so later
    // fragments do not replace the offset.
    for (const TopLevelAtom &atom : top)
        if (atom.type == FourCC("moof") && ++seen == 2)
            second = size_t(atom.offset);
    ASSERT_NE(second, 0u);
    // The 'moof' header takes 8 bytes and mfhd 16: its own header, version with flags, and the
    // sequence number.
    const size_t traf = second + 8 + 16;  // after mfhd
    const size_t tfhd = traf + 8;
    // The optional fields of tfhd depend on its flags, so its size is read and not assumed.
    const size_t tfhd_size = size_t(LoadU32(original.data() + tfhd));
    const size_t tfdt = tfhd + tfhd_size;
    const size_t trun = tfdt + size_t(LoadU32(original.data() + tfdt));
    // Confirms the assumed order tfhd, tfdt, trun. With any other layout the offsets below would
    // hit unrelated fields.
    ASSERT_EQ(LoadU32(original.data() + trun + 4), FourCC("trun"));

    // In a trun the size, type, and version with flags take 12 bytes, so the sample count is at 12
    // and the data offset follows at 16. That offset is signed: 0x80000000 is the most negative
    // value and points far before the file.
    const Damage damages[] = {
        {"sample count beyond the run", {}, trun + 12, 0x7FFFFFFF},
        {"sample count of one more", {}, trun + 12, LoadU32(original.data() + trun + 12) + 1},
        {"data offset beyond the file", {}, trun + 16, 0x7FFFFFF0},
        {"data offset before the file", {}, trun + 16, 0x80000000},
        {"unknown track", {}, tfhd + 12, 77},
        {"description 0", {}, tfhd + 24, 0},
        {"description beyond the list", {}, tfhd + 24, 9},
        {"moof size beyond the file", {}, second, 0x7FFFFFFF},
        {"moof size below its header", {}, second, 3},
        {"traf size beyond the moof", {}, traf, 0x10000},
        {"trun size beyond the traf", {}, trun, 0x10000},
        {"huge sample size", {}, trun + 24, 0xFFFFFFF0},
    };
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.name);
        // Each case starts from a fresh copy, so that damages do not add up.
        Bytes bytes = original;
        set_u32(bytes, damage.field, damage.value);
        // Reading and refusing with FormatError are both accepted. Any other exception escapes and
        // fails the test.
        try {
            MovieFile file = ReadMovieFile(bytes.data(), bytes.size());
            expect_consistent(file.movie, bytes.size());
            // The first fragment stays whatever happens to the second.
            for (size_t i = 0; i < file.movie.tracks.size(); ++i)
                EXPECT_LE(file.movie.tracks[i].media.samples.sampleCount,
                          whole.movie.tracks[i].media.samples.sampleCount);
            EXPECT_GT(file.movie.tracks[0].media.samples.sampleCount, 0u);
        } catch (const FormatError &) {
            // Damage to the top-level walk may refuse the file whole.
        }
    }
    // A file cut anywhere keeps the fragments that are whole.
    for (size_t cut = original.size() - 1; cut > second; cut -= 97) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        try {
            // Only the size is shortened, and the same cut is the limit given to
            // expect_consistent, so a kept sample reaching past it fails.
            MovieFile file = ReadMovieFile(original.data(), cut);
            expect_consistent(file.movie, cut);
        } catch (const FormatError &) {
        }
    }
}

}  // namespace
