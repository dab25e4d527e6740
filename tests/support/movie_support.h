// Helpers for the movie tests: scratch folders, movies made by ffmpeg at test time, what ffprobe and
// ffmpeg say about them, and movies opened through the layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "qt/quicktime.h"
#include "scratch.h"
#include "test_support.h"

inline std::string RunCommand(const std::string &command) { return test_commands::Output(command); }

// A fresh folder per test, removed afterwards.
class MovieTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = qztest::MakeTempFolder("qtmovie");
        ASSERT_FALSE(folder_.empty());
        ASSERT_EQ(EnterMovies(), noErr);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string PathOf(const std::string &name) const { return folder_ + "/" + name; }

    // Runs ffmpeg with `arguments` writing `name`; the path of the file made.
    std::string Ffmpeg(const std::string &name, const std::string &arguments) const {
        const std::string path = PathOf(name);
        RunCommand("ffmpeg -v error -y " + arguments + " '" + path + "' 2>&1");
        EXPECT_TRUE(std::filesystem::exists(path)) << arguments;
        return path;
    }

    std::string folder_;
};

inline FSSpec SpecOf(const std::string &path) {
    FSSpec spec{};
    EXPECT_EQ(NativePathNameToFSSpec(path.c_str(), &spec, 0), noErr) << path;
    return spec;
}

// A new movie in the file `name` of the test's folder; the movie is disposed and the file closed at
// the end, unless the test closed the file and cleared refNum_.
class NewMovieFileTest : public MovieTest {
protected:
    explicit NewMovieFileTest(std::string name) : name_(std::move(name)) {}
    void SetUp() override {
        MovieTest::SetUp();
        path_ = PathOf(name_);
        const FSSpec spec = SpecOf(path_);
        ASSERT_EQ(CreateMovieFile(&spec, kMovieFileCreator, smSystemScript,
                                  createMovieFileDeleteCurFile | createMovieFileDontCreateResFile, &refNum_, &movie_),
                  noErr);
    }
    void TearDown() override {
        DisposeMovie(movie_);
        if (refNum_ != 0)
            CloseMovieFile(refNum_);
        MovieTest::TearDown();
    }

    std::string name_;
    std::string path_;
    int16_t refNum_ = 0;
    Movie movie_ = nullptr;
};

// A new handle holding the bytes.
inline Handle HandleOf(const std::string &bytes) {
    Handle h = NewHandle(Size(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

struct OpenedMovie {
    int16_t refNum = 0;
    Movie movie = nullptr;
    OSErr error = noErr;

    void Close() {
        DisposeMovie(movie);
        movie = nullptr;
        if (refNum != 0)
            CloseMovieFile(refNum);
        refNum = 0;
    }
};

inline OpenedMovie OpenMovie(const std::string &path, int8_t permission = fsRdWrPerm) {
    OpenedMovie opened;
    const FSSpec spec = SpecOf(path);
    opened.error = OpenMovieFile(&spec, &opened.refNum, permission);
    if (opened.error != noErr)
        return opened;
    int16_t resId = 0;
    opened.error = NewMovieFromFile(&opened.movie, opened.refNum, &resId, nullptr, newMovieActive, nullptr);
    if (opened.error != noErr) {
        CloseMovieFile(opened.refNum);
        opened.refNum = 0;
    }
    return opened;
}

struct ProbedStream {
    std::string type;  // "video", "audio"
    int trackId = 0;
    int timeScale = 0;
    long durationTs = 0;
    long frames = 0;
};

// One line per stream: codec_type, id (0x..), time_base (1/N), duration_ts, nb_frames.
inline std::vector<ProbedStream> ProbeStreams(const std::string &path) {
    std::vector<ProbedStream> streams;
    std::istringstream lines(
        RunCommand("ffprobe -v error -show_entries stream=codec_type,id,time_base,duration_ts,nb_frames "
                   "-of csv=p=0 '" +
                   path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, ','))
            fields.push_back(field);
        if (fields.size() < 5)
            continue;
        ProbedStream s;
        s.type = fields[0];
        s.trackId = int(std::strtol(fields[1].c_str(), nullptr, 16));
        s.timeScale = std::atoi(fields[2].substr(fields[2].find('/') + 1).c_str());
        s.durationTs = std::atol(fields[3].c_str());
        s.frames = std::atol(fields[4].c_str());
        streams.push_back(s);
    }
    return streams;
}

inline std::string ProbeTag(const std::string &path, const std::string &tag) {
    std::string value =
        RunCommand("ffprobe -v error -show_entries format_tags=" + tag + " -of default=nw=1:nk=1 '" + path + "'");
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

// ffmpeg's rgb24 output as a picture of width x height; empty unless it is exactly one frame.
inline TestImage RgbFrameOf(const std::string &bytes, int32_t width, int32_t height) {
    TestImage image;
    if (bytes.size() == size_t(width) * height * 3) {
        image.width = width;
        image.height = height;
        image.rgb.assign(bytes.begin(), bytes.end());
    }
    return image;
}

// The frame ffmpeg shows at `seconds` (which should be a frame's start), as RGB: sought with -ss, or
// decoded from the start of the stream, which indexed frames need because after a seek ffmpeg loses
// their palette.
inline TestImage FfmpegFrame(const std::string &path, double seconds, int32_t width, int32_t height,
                             bool fromStart = false) {
    std::ostringstream command;
    command << "ffmpeg -v error ";
    if (fromStart)
        command << "-i '" << path << "' -vf trim=start=" << seconds - 0.001;
    else
        command << "-ss " << seconds << " -i '" << path << "'";
    command << " -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
    return RgbFrameOf(RunCommand(command.str()), width, height);
}

inline double MeanDifference(const TestImage &a, const TestImage &b) {
    if (a.width != b.width || a.height != b.height || a.rgb.empty())
        return 1e9;
    double total = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        total += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return total / double(a.rgb.size());
}

inline std::vector<uint8_t> FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline uint32_t BigEndian32(const uint8_t *p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// The top-level atoms of a file image, up to the first that does not fit.
struct TopLevelAtom {
    std::string type;
    size_t offset;
    size_t size;
};
inline std::vector<TopLevelAtom> TopLevelAtoms(const std::vector<uint8_t> &bytes) {
    std::vector<TopLevelAtom> atoms;
    size_t at = 0;
    while (bytes.size() - at >= 8) {
        size_t size = BigEndian32(&bytes[at]);
        if (size == 0)
            size = bytes.size() - at;
        if (size < 8 || size > bytes.size() - at)
            break;
        atoms.push_back({std::string(reinterpret_cast<const char *>(&bytes[at + 4]), 4), at, size});
        at += size;
    }
    return atoms;
}

inline std::string TextOfHandle(Handle h) { return std::string(*h, *h + GetHandleSize(h)); }

inline std::string MovieText(Movie movie, OSType type, int16_t region = 0) {
    Handle h = NewHandle(0);
    const OSErr err = GetUserDataText(GetMovieUserData(movie), h, type, 1, region);
    const std::string text = err == noErr ? TextOfHandle(h) : std::string();
    DisposeHandle(h);
    return text;
}

inline OSErr SetMovieText(Movie movie, OSType type, const std::string &text, int16_t region = 0) {
    Handle h = NewHandle(Size(text.size()));
    std::copy(text.begin(), text.end(), *h);
    const OSErr err = AddUserDataText(GetMovieUserData(movie), h, type, 1, region);
    DisposeHandle(h);
    return err;
}
