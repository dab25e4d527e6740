// Movies made by ffmpeg for the controller tests, opened through the layer, and a controller over one.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qt/quicktime.h"
#include "scratch.h"

namespace controller_test {

using qztest::ScratchPath;

// The file ffmpeg makes from `arguments`, made once per test program.
inline std::string Fixture(const std::string &name, const std::string &arguments) {
    // The name alone decides whether a file is reused, so different arguments need a different
    // name.
    const std::string path = ScratchPath(name);
    if (!std::filesystem::exists(path))
        std::system(("ffmpeg -v error -y " + arguments + " '" + path + "' 2>&1").c_str());
    // A run that makes no file is noticed here, and the arguments are printed with the failure.
    EXPECT_TRUE(std::filesystem::exists(path)) << arguments;
    return path;
}

// 2 seconds of 15 frames a second, 160x120, every frame a key frame, with a second of sound.
inline std::string TwoSecondMovie() {
    // The 30 pictures are frames 0 to 29. The sound ends halfway, so the pictures alone set the
    // length.
    return Fixture("two.mov",
                   "-f lavfi -i testsrc=size=160x120:rate=15:duration=2 -f lavfi -i sine=duration=1:sample_rate=8000 "
                   "-c:v mjpeg -q:v 3 -c:a pcm_s16be");
}

inline std::string SoundOnlyMovie() {
    return Fixture("sound.mov", "-f lavfi -i sine=duration=1:sample_rate=8000 -c:a pcm_s16be");
}

// Owns an open movie file and the movie read from it. Failure does not throw: get() then returns
// null, so a test that needs the movie checks it first.
class OpenMovie {
public:
    explicit OpenMovie(const std::string &path) {
        EXPECT_EQ(EnterMovies(), noErr);
        FSSpec spec{};
        // The file is opened only if the path could be turned into a spec; otherwise `file_` keeps
        // 0.
        if (NativePathNameToFSSpec(path.c_str(), &spec, 0) != noErr || OpenMovieFile(&spec, &file_, fsRdPerm) != noErr)
            return;
        int16_t id = 0;
        if (NewMovieFromFile(&movie_, file_, &id, nullptr, newMovieActive, nullptr) != noErr)
            movie_ = nullptr;
    }
    ~OpenMovie() {
        // The movie goes before its file is closed, since it refers to that file for its samples.
        DisposeMovie(movie_);
        if (file_ != 0)
            CloseMovieFile(file_);
    }
    // A copy would dispose the same movie and close the same file a second time.
    OpenMovie(const OpenMovie &) = delete;
    OpenMovie &operator=(const OpenMovie &) = delete;
    Movie get() const { return movie_; }

private:
    int16_t file_ = 0;
    Movie movie_ = nullptr;
};

// A controller disposed with the test.
class Controller {
public:
    explicit Controller(Movie movie) : mc_(NewMovieController(movie, nullptr, 0)) { EXPECT_NE(mc_, nullptr); }
    // Tests declare the controller after its movie, so it is destroyed first and its movie is
    // still there.
    ~Controller() { DisposeMovieController(mc_); }
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;
    MovieController get() const { return mc_; }
    // Lets a test pass the object straight to the MC calls.
    operator MovieController() const { return mc_; }

private:
    MovieController mc_;
};

inline int32_t Info(MovieController mc) {
    int32_t info = 0;
    EXPECT_EQ(MCGetControllerInfo(mc, &info), noErr);
    return info;
}

inline bool Playing(MovieController mc) { return (Info(mc) & mcInfoIsPlaying) != 0; }

// Actions take a pointer-sized parameter; this puts a plain number into it.
inline void *Value(intptr_t value) { return reinterpret_cast<void *>(value); }

// Splits a 64-bit value into the record's two halves: -5 gives hi -1 and lo 0xFFFFFFFB, and 1 <<
// 40 gives hi 256 and lo 0. The base stays null.
inline TimeRecord Record(int64_t value, TimeScale scale) {
    TimeRecord record{};
    record.value.hi = int32_t(uint64_t(value) >> 32);
    record.value.lo = uint32_t(uint64_t(value));
    record.scale = scale;
    return record;
}

// Undoes the split. The high half is made unsigned first so that a negative one is not shifted as
// a signed number.
inline int64_t ValueOf(const TimeRecord &record) {
    return int64_t(uint64_t(uint32_t(record.value.hi)) << 32 | record.value.lo);
}

}  // namespace controller_test
