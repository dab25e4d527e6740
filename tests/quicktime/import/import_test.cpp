// Files of other formats, made at test time by ffmpeg, opened through NewMovieFromFile: their tracks
// agree with what ffprobe says, their pictures with ffmpeg's frames, in-place samples stay in the
// imported file, and a movie written from an import plays the same in ffmpeg.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "movie_support.h"

namespace {

constexpr TimeScale kMovieScale = 600;
const std::string kSine = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2";
const std::string kPicture = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2";

struct ImportCase {
    const char *name;
    const char *file;
    std::string arguments;
    bool inPlace;   // no sample bytes copied: a movie written from it holds only the movie resource
    bool imported;  // not a QuickTime or MPEG-4 file: it goes through the importer
};

const ImportCase kCases[] = {
    {"wav16", "s16.wav", kSine + " -ac 2 -c:a pcm_s16le", true, true},
    {"wav24", "s24.wav", kSine + " -ar 48000 -c:a pcm_s24le", true, true},
    {"aiff", "s16.aiff", kSine + " -ac 2 -c:a pcm_s16be", true, true},
    {"wav_u8", "u8.wav", kSine + " -c:a pcm_u8", true, true},
    {"wav_f32", "f32.wav", kSine + " -ac 2 -c:a pcm_f32le", true, true},
    {"wav_6ch", "s16_6ch.wav", kSine + " -ac 6 -c:a pcm_s16le", true, true},
    {"wav_96k", "s32_96k.wav", kSine + " -ar 96000 -c:a pcm_s32le", true, true},
    {"wav_mulaw", "mulaw.wav", kSine + " -ar 8000 -c:a pcm_mulaw", true, true},
    {"mp3", "mono.mp3", kSine + " -c:a libmp3lame", true, true},
    {"m4a", "mono.m4a", kSine + " -c:a aac", true, false},
    {"adts", "stereo.aac", kSine + " -ac 2 -c:a aac", true, true},
    {"flac", "s16.flac", kSine + " -c:a flac", true, true},
    {"mp4", "h264_aac.mp4", kPicture + " " + kSine + " -c:v libx264 -pix_fmt yuv420p -c:a aac", true, false},
    {"mkv_vp9_opus", "vp9_opus.mkv", kPicture + " " + kSine + " -c:v libvpx-vp9 -b:v 200k -c:a libopus", true, true},
    {"mkv_h264", "h264.mkv", kPicture + " " + kSine + " -c:v libx264 -pix_fmt yuv420p -c:a aac", true, true},
    {"avi_mjpeg_pcm", "mjpeg_pcm.avi", kPicture + " " + kSine + " -c:v mjpeg -q:v 3 -c:a pcm_s16le", true, true},
    {"hevc_mov", "hevc.mov", kPicture + " -c:v libx265 -pix_fmt yuv420p -x265-params log-level=none", true, false},
    {"prores_mov", "prores.mov", kPicture + " -c:v prores_ks -profile:v 3", true, false},
    {"ogg_opus", "opus.ogg", kSine + " -c:a libopus", false, true},
    {"ts_aac", "aac.ts", kSine + " -c:a aac", false, true},
    {"ts_h264_aac", "h264_aac.ts", kPicture + " " + kSine + " -c:v libx264 -pix_fmt yuv420p -c:a aac", false, true},
    {"ts_hevc", "hevc.ts", kPicture + " -c:v libx265 -pix_fmt yuv420p -x265-params log-level=none", false, true},
    // GStreamer's muxers, where it is installed: pipelines writing to OUT.
    {"gst_wav", "gst.wav",
     "gst: audiotestsrc num-buffers=40 ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! wavenc ! filesink "
     "location=OUT",
     true, true},
    {"gst_mp3", "gst.mp3", "gst: audiotestsrc num-buffers=40 ! audioconvert ! lamemp3enc ! filesink location=OUT", true,
     true},
    {"gst_flac", "gst.flac",
     "gst: audiotestsrc num-buffers=40 ! audio/x-raw,format=S16LE ! flacenc ! filesink location=OUT", true, true},
    {"gst_mkv_vp9_opus", "gst.mkv",
     "gst: videotestsrc num-buffers=50 ! video/x-raw,width=160,height=120,framerate=25/1 ! vp9enc ! "
     "matroskamux name=m ! filesink location=OUT audiotestsrc num-buffers=86 ! audioconvert ! opusenc ! m.",
     true, true},
    {"gst_avi_mjpeg_pcm", "gst.avi",
     "gst: videotestsrc num-buffers=50 ! video/x-raw,width=160,height=120,framerate=25/1 ! jpegenc ! "
     "avimux name=m ! filesink location=OUT audiotestsrc num-buffers=86 ! audio/x-raw,format=S16LE ! m.",
     true, true},
};

bool HasVideo(const ImportCase &c) {
    return c.arguments.find("testsrc2") != std::string::npos || c.arguments.find("videotestsrc") != std::string::npos;
}
bool HasSound(const ImportCase &c) {
    return c.arguments.find("sine") != std::string::npos || c.arguments.find("audiotestsrc") != std::string::npos;
}
// Sound that decodes to the same samples whoever reads it.
bool ExactSound(const ImportCase &c) {
    for (const char *codec : {"pcm_", "flac", "S16LE"})
        if (c.arguments.find(codec) != std::string::npos)
            return true;
    return false;
}

struct Probed {
    std::string type;
    double duration = 0;
    int sampleRate = 0;
    int channels = 0;
    int timeBase = 0;  // the denominator of a 1/N time base
};

// Seconds from the stream's first packet to the end of its last, for containers that give no length.
double PacketSpan(const std::string &path, const std::string &index) {
    std::istringstream lines(RunCommand("ffprobe -v error -select_streams " + index +
                                        " -show_entries packet=pts_time,duration_time -of csv=p=0 '" + path + "'"));
    double first = 1e9, end = -1e9;
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const double pts = std::atof(line.c_str()), duration = std::atof(line.c_str() + comma + 1);
        first = std::min(first, pts);
        end = std::max(end, pts + duration);
    }
    return end > first ? end - first : 0;
}

std::vector<Probed> Probe(const std::string &path) {
    std::vector<Probed> streams;
    // Streams of programs are listed twice, once under their program: each index counts once.
    std::istringstream lines(
        RunCommand("ffprobe -v error -show_entries "
                   "stream=index,codec_type,sample_rate,channels,time_base,duration -of csv '" +
                   path + "'"));
    std::vector<std::string> seen;
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ',');)
            f.push_back(field);
        if (!f.empty() && f[0] == "program")
            f.erase(f.begin());
        if (f.size() < 3 || f[0] != "stream" || (f[2] != "audio" && f[2] != "video") ||
            std::find(seen.begin(), seen.end(), f[1]) != seen.end())
            continue;
        seen.push_back(f[1]);
        f.erase(f.begin(), f.begin() + 2);
        Probed s;
        s.type = f[0];
        // Audio lists sample rate and channels before the time base; video has neither.
        const size_t base = s.type == "audio" ? 3 : 1;
        if (s.type == "audio" && f.size() >= 3) {
            s.sampleRate = std::atoi(f[1].c_str());
            s.channels = std::atoi(f[2].c_str());
        }
        if (f.size() > base)
            s.timeBase = std::atoi(f[base].substr(f[base].find('/') + 1).c_str());
        s.duration = f.size() > base + 1 && f[base + 1] != "N/A" ? std::atof(f[base + 1].c_str())
                                                                 : PacketSpan(path, seen.back());
        streams.push_back(s);
    }
    return streams;
}

// Channels of the first sound description (native fields; version 2 keeps them in its extension).
int Channels(Media media) {
    Handle h = NewHandle(0);
    GetMediaSampleDescription(media, 1, h);
    int channels = 0;
    if (GetHandleSize(h) >= 52 && *reinterpret_cast<int16_t *>(*h + 16) == 2)
        channels = int(*reinterpret_cast<uint32_t *>(*h + 48));
    else if (GetHandleSize(h) >= 26)
        channels = *reinterpret_cast<int16_t *>(*h + 24);
    DisposeHandle(h);
    return channels;
}

// Frame `index` in display order as ffmpeg decodes it.
TestImage FfmpegFrameNumber(const std::string &path, int index, int32_t width, int32_t height) {
    const std::string bytes = RunCommand("ffmpeg -v error -i '" + path + "' -vf 'select=eq(n\\," +
                                         std::to_string(index) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    return RgbFrameOf(bytes, width, height);
}

// ffmpeg follows a movie's references to other files only when told to.
const std::string kFollowReferences = "-enable_drefs 1 -use_absolute_path 1 ";

// The MD5 of the file's sound decoded to 16-bit PCM; `options` go before the input.
std::string SoundMd5(const std::string &path, const std::string &options = "") {
    return RunCommand("ffmpeg -v error " + options + "-i '" + path + "' -map 0:a -c:a pcm_s16le -f md5 - 2>/dev/null");
}

// The MD5 of every picture of the file's first video stream as ffmpeg decodes it, none dropped or repeated.
std::string PicturesMd5(const std::string &path, const std::string &options = "") {
    return RunCommand("ffmpeg -v error " + options + "-i '" + path +
                      "' -map 0:v:0 -fps_mode passthrough -f md5 - 2>/dev/null");
}

// Frames of all channels of the file's sound as ffmpeg decodes it.
long SoundFrames(const std::string &path, const std::string &options = "") {
    const std::string pcm = RunCommand("ffmpeg -v error " + options + "-i '" + path +
                                       "' -map 0:a -ac 1 -c:a pcm_s16le -f s16le - 2>/dev/null");
    return long(pcm.size() / 2);
}

class ImportTest : public MovieTest {
protected:
    // The case's file, made by ffmpeg or by a GStreamer pipeline; empty when its maker is missing.
    std::string Make(const ImportCase &c) {
        const std::string gst = "gst: ";
        if (c.arguments.compare(0, gst.size(), gst) != 0)
            return Ffmpeg(c.file, c.arguments);
        if (RunCommand("command -v gst-launch-1.0").empty())
            return {};
        const std::string path = PathOf(c.file);
        std::string pipeline = c.arguments.substr(gst.size());
        pipeline.replace(pipeline.find("OUT"), 3, "'" + path + "'");
        RunCommand("gst-launch-1.0 -q " + pipeline + " > /dev/null 2>&1");
        EXPECT_TRUE(std::filesystem::exists(path)) << pipeline;
        return path;
    }

    // Writes the movie into a new file `name`; its path.
    std::string Save(Movie movie, const std::string &name) {
        const std::string path = PathOf(name);
        const FSSpec spec = SpecOf(path);
        int16_t refNum = 0;
        EXPECT_EQ(CreateMovieFile(&spec, kMovieFileCreator, smRoman,
                                  createMovieFileDontCreateResFile | createMovieFileDontCreateMovie, &refNum, nullptr),
                  noErr);
        int16_t resId = movieInDataForkResID;
        EXPECT_EQ(AddMovieResource(movie, refNum, &resId, nullptr), noErr);
        CloseMovieFile(refNum);
        return path;
    }
};

// The case's file made before each test, which is skipped when the file's maker is missing.
class ImportedFiles : public ImportTest, public ::testing::WithParamInterface<ImportCase> {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        if (HasFatalFailure())
            return;
        path_ = Make(GetParam());
        if (path_.empty())
            GTEST_SKIP() << "gst-launch-1.0 is not installed";
    }

    std::string path_;
};

TEST_P(ImportedFiles, TracksAgreeWithFfprobe) {
    const ImportCase &c = GetParam();
    const std::vector<Probed> probed = Probe(path_);
    OpenedMovie opened = OpenMovie(path_, fsRdPerm);
    ASSERT_EQ(opened.error, noErr) << c.name;
    ASSERT_EQ(GetMovieTrackCount(opened.movie), int32_t(probed.size()));
    for (int32_t i = 1; i <= GetMovieTrackCount(opened.movie); ++i) {
        const Probed &p = probed[size_t(i - 1)];
        Track track = GetMovieIndTrack(opened.movie, i);
        Media media = GetTrackMedia(track);
        OSType type = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        EXPECT_EQ(type, p.type == "audio" ? OSType(SoundMediaType) : OSType(VideoMediaType)) << i;
        const double seconds = double(GetMediaDuration(media)) / GetMediaTimeScale(media);
        // Compressed sound files carry no exact length; ffprobe estimates theirs from the bit rate or
        // from the last packet's time, without its duration and the encoder's priming.
        EXPECT_NEAR(seconds, p.duration, 0.15) << c.name << " track " << i;
        EXPECT_NEAR(double(GetTrackDuration(track)) / GetMovieTimeScale(opened.movie), p.duration, 0.15)
            << c.name << " track " << i;
        if (p.type == "audio") {
            EXPECT_EQ(GetMediaTimeScale(media), p.sampleRate) << i;
            EXPECT_EQ(Channels(media), p.channels) << i;
        } else {
            EXPECT_EQ(GetMediaTimeScale(media), p.timeBase) << i;
            char why[256];
            EXPECT_EQ(QTLayerGetTrackDecodeStatus(track, why, sizeof why), noErr) << why;
        }
    }
    opened.Close();
}

class ImportedVideo : public ImportedFiles {};

TEST_P(ImportedVideo, PicturesEqualFfmpegFrames) {
    const ImportCase &c = GetParam();
    OpenedMovie opened = OpenMovie(path_, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    Track video = GetMovieIndTrack(opened.movie, 1);
    Media media = GetTrackMedia(video);
    const int32_t frames = GetMediaSampleCount(media);
    ASSERT_EQ(frames, 50);
    // The middle of each frame, after the empty edit that holds the track's start.
    const double frameTime = double(GetTrackDuration(video) - GetTrackOffset(video)) / frames;
    for (int index : {0, frames / 2, frames - 1}) {
        const TimeValue at = GetTrackOffset(video) + TimeValue((index + 0.5) * frameTime);
        PicHandle picture = GetMoviePict(opened.movie, at);
        const TestImage ours = PicturePixels(picture);
        KillPicture(picture);
        const TestImage theirs = FfmpegFrameNumber(path_, index, 160, 120);
        EXPECT_GE(Psnr(ours, theirs), 30.0) << c.name << " frame " << index;
    }
    opened.Close();
}

TEST_P(ImportedFiles, SavedMovieKeepsSamplesWhereTheyWere) {
    const ImportCase &c = GetParam();
    OpenedMovie opened = OpenMovie(path_, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    const std::string saved = Save(opened.movie, "saved.mov");
    opened.Close();
    const uintmax_t sourceBytes = std::filesystem::file_size(path_);
    const uintmax_t savedBytes = std::filesystem::file_size(saved);
    if (c.inPlace)
        EXPECT_LT(savedBytes, sourceBytes / 4 + 4096) << c.name << ": samples were copied";
    else
        EXPECT_GT(savedBytes, sourceBytes / 2) << c.name << ": the layer's samples did not move into the file";
    // The written movie plays what the source does: uncompressed sound sample for sample, compressed
    // sound for as long, give or take a packet where the two readers trim encoder delay differently.
    if (!c.imported)
        return;
    if (ExactSound(c)) {
        EXPECT_EQ(SoundMd5(saved, kFollowReferences), SoundMd5(path_)) << c.name;
    } else if (HasSound(c)) {
        EXPECT_NEAR(SoundFrames(saved, kFollowReferences), SoundFrames(path_), 2048) << c.name;
    }
    // Pictures are the same ones at the same times, reordered frames included.
    if (HasVideo(c)) {
        EXPECT_EQ(PicturesMd5(saved, kFollowReferences), PicturesMd5(path_)) << c.name;
    }
}

std::vector<ImportCase> VideoCases() {
    std::vector<ImportCase> cases;
    for (const ImportCase &c : kCases)
        if (HasVideo(c))
            cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, ImportedFiles, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Formats, ImportedVideo, ::testing::ValuesIn(VideoCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ImportTest, TagsBecomeTextItemsAndLeftOutStreamsSayWhy) {
    const std::string path = Ffmpeg("tagged.mkv", kPicture + " " + kSine +
                                                      " -map 0 -map 1 -map 1 -c:v libx264 -c:a:0 flac -c:a:1 libvorbis "
                                                      "-metadata title=Hello -metadata artist=Someone");
    OpenedMovie opened = OpenMovie(path, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    EXPECT_EQ(GetMovieTrackCount(opened.movie), 2);
    constexpr int16_t kUndetermined = 0x55C4;  // UTF-8 text
    EXPECT_EQ(MovieText(opened.movie, 0xA96E616D /* ©nam */, kUndetermined), "Hello");
    EXPECT_EQ(MovieText(opened.movie, 0xA9415254 /* ©ART */, kUndetermined), "Someone");
    ASSERT_EQ(QTLayerGetImportNoteCount(opened.movie), 1);
    char note[256];
    ASSERT_EQ(QTLayerGetImportNote(opened.movie, 1, note, sizeof note), noErr);
    EXPECT_NE(std::string(note).find("stream 2"), std::string::npos) << note;
    EXPECT_NE(std::string(note).find("vorbis"), std::string::npos) << note;
    EXPECT_EQ(QTLayerGetImportNote(opened.movie, 2, note, sizeof note), paramErr);
    opened.Close();

    // MPEG-2 video has no sample type here: the sound alone comes in.
    const std::string ts = Ffmpeg("video.ts", kPicture + " " + kSine + " -c:v mpeg2video -c:a aac");
    opened = OpenMovie(ts, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    EXPECT_EQ(GetMovieTrackCount(opened.movie), 1);
    ASSERT_EQ(QTLayerGetImportNoteCount(opened.movie), 1);
    QTLayerGetImportNote(opened.movie, 1, note, sizeof note);
    EXPECT_NE(std::string(note).find("mpeg2video"), std::string::npos) << note;
    opened.Close();
}

TEST_F(ImportTest, UndecodableTrackSaysWhyAndOthersStillDraw) {
    // A second video track whose type no decoder here reads, laid over an ordinary one.
    const std::string path = Ffmpeg("two.mov", kPicture +
                                                   " -f lavfi -i color=red:size=160x120:rate=25:duration=2 "
                                                   "-map 0 -map 1 -c:v:0 mjpeg -c:v:1 mjpeg");
    std::vector<uint8_t> bytes = FileBytes(path);
    // The second description's type becomes one nobody decodes.
    const uint8_t entry[] = {'j', 'p', 'e', 'g', 0, 0, 0, 0, 0, 0, 0, 1};
    size_t found = 0, at = 0;
    for (size_t i = 0; i + sizeof entry <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], entry, sizeof entry) == 0 && ++found == 2)
            at = i;
    ASSERT_NE(at, 0u);
    std::memcpy(&bytes[at], "zzzz", 4);
    WriteFileBytes(path, bytes);
    OpenedMovie opened = OpenMovie(path, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    char why[256];
    EXPECT_EQ(QTLayerGetTrackDecodeStatus(GetMovieIndTrack(opened.movie, 1), why, sizeof why), noErr);
    EXPECT_EQ(QTLayerGetTrackDecodeStatus(GetMovieIndTrack(opened.movie, 2), why, sizeof why), noCodecErr);
    EXPECT_NE(std::string(why).find("'zzzz'"), std::string::npos) << why;
    // Drawn over the first track, the second leaves its picture as it is.
    SetTrackEnabled(GetMovieIndTrack(opened.movie, 2), 1);
    PicHandle picture = GetMoviePict(opened.movie, GetMovieTimeScale(opened.movie) / 2);
    const TestImage ours = PicturePixels(picture);
    KillPicture(picture);
    EXPECT_GE(Psnr(ours, FfmpegFrameNumber(path, 12, 160, 120)), 30.0);  // 0.5 s at 25 frames a second
    opened.Close();
}

TEST_F(ImportTest, LaterStartsBecomeEmptyEdits) {
    const std::string path = Ffmpeg("late.mkv", "-itsoffset 0.5 " + kPicture + " " + kSine + " -c:v mjpeg -c:a flac");
    OpenedMovie opened = OpenMovie(path, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    Track video = GetMovieIndTrack(opened.movie, 1), sound = GetMovieIndTrack(opened.movie, 2);
    // ffmpeg's muxer moves the start a little on its own: ffprobe says where it ended up.
    const double start = std::atof(
        RunCommand("ffprobe -v error -select_streams v -show_entries stream=start_time -of csv=p=0 '" + path + "'")
            .c_str());
    EXPECT_GE(start, 0.5);
    EXPECT_NEAR(double(GetTrackOffset(video)) / kMovieScale, start, 0.01);
    EXPECT_EQ(GetTrackOffset(sound), 0);
    EXPECT_NEAR(double(GetMovieDuration(opened.movie)) / kMovieScale, start + 2, 0.05);
    // Before its start the video track draws nothing; after it, its first frame.
    PicHandle before = GetMoviePict(opened.movie, kMovieScale / 4);
    const TestImage blank = PicturePixels(before);
    KillPicture(before);
    ASSERT_FALSE(blank.rgb.empty());
    EXPECT_EQ(*std::min_element(blank.rgb.begin(), blank.rgb.end()), 0xFF);
    PicHandle first = GetMoviePict(opened.movie, TimeValue((start + 0.02) * kMovieScale));
    EXPECT_GE(Psnr(PicturePixels(first), FfmpegFrameNumber(path, 0, 160, 120)), 30.0);
    KillPicture(first);
    opened.Close();
}

TEST_F(ImportTest, TrackWhoseSetUpNoDecoderTakesSaysWhy) {
    const std::string path =
        Ffmpeg("hevc.mov", kPicture + " -c:v libx265 -pix_fmt yuv420p -x265-params log-level=none");
    std::vector<uint8_t> bytes = FileBytes(path);
    const uint8_t type[] = {'h', 'v', 'c', 'C'};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(type), std::end(type));
    ASSERT_NE(at, bytes.end());
    // The configuration record keeps its size and loses its parameter sets.
    const size_t size = BigEndian32(&*(at - 4));
    std::fill(at + 4, at - 4 + long(size), uint8_t(0));
    WriteFileBytes(path, bytes);
    OpenedMovie opened = OpenMovie(path, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    char why[256];
    EXPECT_EQ(QTLayerGetTrackDecodeStatus(GetMovieIndTrack(opened.movie, 1), why, sizeof why), noCodecErr);
    EXPECT_NE(std::string(why).find("does not decode"), std::string::npos) << why;
    opened.Close();
}

TEST_F(ImportTest, ImportedWavInsertedAgainPlaysTwiceInFfmpeg) {
    const std::string path = Ffmpeg("tone.wav", kSine + " -ac 2 -c:a pcm_s16le");
    OpenedMovie opened = OpenMovie(path, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    Track track = GetMovieIndTrack(opened.movie, 1);
    Media media = GetTrackMedia(track);
    ASSERT_EQ(InsertMediaIntoTrack(track, -1, 0, GetMediaDuration(media), fixed1), noErr);
    const std::string saved = Save(opened.movie, "twice.mov");
    opened.Close();
    const std::string twice = PathOf("twice.wav");
    RunCommand("ffmpeg -v error -i '" + path + "' -i '" + path +
               "' -filter_complex concat=n=2:v=0:a=1 -c:a pcm_s16le '" + twice + "'");
    EXPECT_EQ(SoundMd5(saved, kFollowReferences), SoundMd5(twice));
}

TEST_F(ImportTest, ImportedFileIsWrittenOnlyWholeWhenAsked) {
    const std::string path = Ffmpeg("tone.wav", kSine + " -c:a pcm_s16le");
    const std::vector<uint8_t> before = FileBytes(path);
    const std::string sound = SoundMd5(path);
    OpenedMovie opened = OpenMovie(path, fsRdWrPerm);
    ASSERT_EQ(opened.error, noErr);
    int16_t resId = movieInDataForkResID;
    EXPECT_EQ(AddMovieResource(opened.movie, opened.refNum, &resId, nullptr), wrPermErr);
    EXPECT_EQ(UpdateMovieResource(opened.movie, opened.refNum, movieInDataForkResID, nullptr), wrPermErr);
    EXPECT_EQ(FileBytes(path), before);

    ASSERT_EQ(QTLayerReplaceImportedFile(opened.movie), noErr);
    EXPECT_EQ(AddMovieResource(opened.movie, opened.refNum, &resId, nullptr), wrPermErr);
    opened.Close();
    EXPECT_FALSE(std::filesystem::exists(path + ".qtimport-" + std::to_string(getpid())));
    EXPECT_NE(RunCommand("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + path + "'").find("mov"),
              std::string::npos);
    EXPECT_EQ(SoundMd5(path), sound);
    // It opens as the QuickTime movie it now is.
    opened = OpenMovie(path, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    EXPECT_EQ(QTLayerGetImportNoteCount(opened.movie), 0);
    EXPECT_EQ(QTLayerReplaceImportedFile(opened.movie), paramErr);
    opened.Close();
}

// Run as a user without write permission: reading opens, writing is refused.
TEST_F(ImportTest, FilesTheUserCannotWriteOpenForReading) {
    const std::string movie = Ffmpeg("clip.mov", kPicture + " -c:v mjpeg");
    const std::string wav = Ffmpeg("tone.wav", kSine + " -c:a pcm_s16le");
    ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
    for (const std::string &path : {movie, wav})
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(10);
        int failures = 0;
        for (const std::string &path : {movie, wav}) {
            OpenedMovie reading = OpenMovie(path, fsRdPerm);
            failures += reading.error != noErr || reading.movie == nullptr;
            reading.Close();
            OpenedMovie current = OpenMovie(path, fsCurPerm);
            failures += current.error != noErr;
            current.Close();
            OpenedMovie writing = OpenMovie(path, fsRdWrPerm);
            failures += writing.error != permErr || writing.movie != nullptr;
            writing.Close();
        }
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
