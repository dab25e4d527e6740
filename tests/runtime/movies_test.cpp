// The host Movie: opened read-only from a file with FolderItem.OpenAsMovie, its properties, and
// who disposes the movie when a plug-in's Movie subclass shows it too.
#include <fstream>
#include <iterator>

#include "support.h"

namespace {

using namespace testing_support;

class HostMovies : public ::testing::Test {
protected:
    void SetUp() override {
        // Two seconds of video and sound, so that the movie has two tracks.
        ASSERT_TRUE(
            RunFfmpeg("-f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=sample_rate=22050 -t 2 "
                      "-c:v mjpeg -c:a pcm_s16be '" +
                      moviePath + "'"))
            << "ffmpeg is needed to make the fixture";
    }

    // FolderItem(path).OpenAsMovie(): the Movie object, or null for nil.
    qzh_object *Open(const std::string &path) {
        qzh_object *item = host.New("FolderItem", {Str(path)});
        Result result;
        EXPECT_EQ(host.Call(item, "OpenAsMovie", {}, result), QZH_OK) << qzh_error(host.get());
        qzh_release(item);
        return result.take();
    }
    void Show(qzh_object *target, qzh_object *source) {
        Result ignored;
        EXPECT_EQ(host.Call(nullptr, "ShowMovieOf", {Obj(target), Obj(source)}, ignored), QZH_OK)
            << qzh_error(host.get());
    }
    int32_t TrackCount(qzh_object *movie) {
        Result result;
        EXPECT_EQ(host.Get(movie, "TrackCount", result), QZH_OK) << qzh_error(host.get());
        return result.value.integer;
    }

    TempFolder temp;
    std::string moviePath = temp / "movie.mov";
    Host host;
};

TEST_F(HostMovies, OpenAsMovieReadsTheFirstMovieOfTheFile) {
    qzh_object *movie = Open(moviePath);
    ASSERT_NE(movie, nullptr);
    EXPECT_STREQ(qzh_class_name(movie), "Movie");
    EXPECT_EQ(qzh_reference_count(movie), 1);
    EXPECT_EQ(TrackCount(movie), 2);
    Result duration;
    ASSERT_EQ(host.Get(movie, "Duration", duration), QZH_OK);
    EXPECT_EQ(duration.value.kind, QZH_DOUBLE);
    EXPECT_NEAR(duration.value.number, 2.0, 0.05);
    EXPECT_EQ(qzh_movie_change_count(movie), 0);
    qzh_release(movie);
}

TEST_F(HostMovies, WhatHoldsNoMovieGivesNilAndLeavesNothingBehind) {
    std::ifstream in(moviePath, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::ofstream(temp / "truncated.mov", std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    std::ofstream(temp / "text.mov") << "not a movie";
    const std::string withNul = moviePath + std::string("\0x", 2);  // would name movie.mov if cut at the NUL
    int32_t before = qzh_object_count(host.get());
    for (const std::string &path :
         {temp / "missing.mov", temp / "text.mov", temp / "truncated.mov", temp.path(), std::string(), withNul}) {
        EXPECT_EQ(Open(path), nullptr) << path;
        EXPECT_EQ(qzh_object_count(host.get()), before) << path;
    }
}

TEST_F(HostMovies, TheOpenerDisposesTheMovieAndAMovieShowingItDoesNot) {
    qzh_object *source = Open(moviePath);
    ASSERT_NE(source, nullptr);

    // A plug-in Movie subclass shows the source's movie, then goes: the source keeps its movie.
    qzh_object *viewer = host.New("Clip");
    Show(viewer, source);
    EXPECT_EQ(TrackCount(viewer), 2);
    qzh_release(viewer);
    EXPECT_EQ(TrackCount(source), 2);

    // The source goes first: its movie goes with it, and a subclass still showing it sees none.
    viewer = host.New("Clip");
    Show(viewer, source);
    qzh_release(source);
    EXPECT_EQ(TrackCount(viewer), 0);
    qzh_release(viewer);
}

TEST_F(HostMovies, AMovieToldToShowAnotherDisposesOnlyItsOwn) {
    qzh_object *first = Open(moviePath);
    qzh_object *second = Open(moviePath);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    qzh_object *viewer = host.New("Clip");
    Show(viewer, first);  // keeps an eye on first's own movie
    Show(first, second);
    EXPECT_EQ(TrackCount(first), 2);
    qzh_release(first);
    EXPECT_EQ(TrackCount(viewer), 0);
    EXPECT_EQ(TrackCount(second), 2);
    qzh_release(second);
    qzh_release(viewer);
}

}  // namespace
