// EditableMovie's editing members through the host by name: segments with their time conversions,
// what marks the movie changed, the clipboard over the scrap, the two edit state slots and Flatten.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>

#include "movie_host.h"

using namespace movie_test;
using host_values::Nil;
using host_values::Obj;

namespace {

// 3 s at 10 frames a second (red, green, blue seconds), movie time scale 600.
std::string Colors() { return ColorMovie("colors", "mjpeg"); }

class MovieEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A scrap of the test's own, private as the layer wants it.
        runtime_ = ScratchPath("runtime-movie");
        std::filesystem::create_directories(runtime_);
        chmod(runtime_.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        ASSERT_FALSE(Colors().empty());
    }
    Movie QT(const Ref &movie) { return QuickTimeMovieOf(host_, movie); }
    int32_t Count(const Ref &movie) { return qzh_movie_change_count(movie.get()); }

    PluginHost host_;
    std::string runtime_;
};

TEST_F(MovieEditingTest, InsertIntoAnEmptyMovieStartsAfterEmptyTime) {
    Ref source = host_.OpenEditableMovie(Colors());
    Ref movie = host_.CreateMovie(ScratchPath("insert-empty.mov"));
    ASSERT_TRUE(source && movie);
    host_.Set(source, "TimeScale", Int(30));  // source times convert with the source's scale
    const int32_t count = Count(movie);
    host_.Call(movie, "InsertMovieSegment", {Obj(source.get()), Dbl(1.0), Dbl(2.0), Dbl(5.0), Bool(false)});
    EXPECT_EQ(Count(movie) - count, 1);
    EXPECT_EQ(GetMovieDuration(QT(movie)), 3000 + 1200);
    // Past the end of a movie that is not empty: the segment still lands where asked.
    host_.Call(movie, "InsertMovieSegment", {Obj(source.get()), Dbl(0.0), Dbl(1.0), Dbl(9.0), Bool(false)});
    EXPECT_EQ(GetMovieDuration(QT(movie)), 6000);
    EXPECT_EQ(host_.Call(movie, "DataSize", {Int(0), Int(3000)}).integer(), 0);
    EXPECT_GT(host_.Call(movie, "DataSize", {Int(3000), Int(600)}).integer(), 0);
    // Nil or a movie-less source does nothing at all.
    const int32_t before = Count(movie);
    host_.Call(movie, "InsertMovieSegment", {Nil(), Dbl(0.0), Dbl(1.0), Dbl(0.0), Bool(false)});
    host_.Call(movie, "AppendMovieSegment", {Nil(), Dbl(0.0), Dbl(1.0), Bool(false)});
    EXPECT_EQ(Count(movie), before);
}

TEST_F(MovieEditingTest, AppendTwiceAndScale) {
    Ref source = host_.OpenEditableMovie(Colors());
    Ref movie = host_.CreateMovie(ScratchPath("append.mov"));
    for (int i = 0; i < 2; ++i)
        host_.Call(movie, "AppendMovieSegment", {Obj(source.get()), Dbl(1.0), Dbl(1.0), Bool(false)});
    EXPECT_EQ(GetMovieDuration(QT(movie)), 1200);
    // The green second twice: the data of one second, counted twice.
    const int32_t scale = host_.Integer(source, "TimeScale");
    const int32_t second = host_.Call(source, "DataSize", {Int(scale), Int(scale)}).integer();
    ASSERT_GT(second, 0);
    EXPECT_EQ(host_.Call(movie, "DataSize", {Int(0), Int(1200)}).integer(), 2 * second);
    host_.Call(movie, "ScaleMovieSegment", {Dbl(0.0), Dbl(2.0), Dbl(4.0), Bool(false)});
    EXPECT_DOUBLE_EQ(host_.Number(movie, "Duration"), 4.0);
}

// Which members mark an opened movie changed (its release then writes it) and count a change.
TEST_F(MovieEditingTest, WhatMarksTheMovieChanged) {
    struct Case {
        const char *name;
        std::function<void(PluginHost &, const Ref &, const Ref &)> edit;
        int32_t counted;
        bool written;
    };
    const std::vector<Case> cases = {
        {"insert",
         [](PluginHost &h, const Ref &m, const Ref &s) {
             h.Call(m, "InsertMovieSegment", {Obj(s.get()), Dbl(0.0), Dbl(1.0), Dbl(0.0), Bool(false)});
         },
         1, false},
        {"scale",
         [](PluginHost &h, const Ref &m, const Ref &) {
             h.Call(m, "ScaleMovieSegment", {Dbl(0.0), Dbl(3.0), Dbl(6.0), Bool(false)});
         },
         1, true},
        {"scale refused",
         [](PluginHost &h, const Ref &m, const Ref &) {
             h.Call(m, "ScaleMovieSegment", {Dbl(2.0), Dbl(5.0), Dbl(6.0), Bool(false)});
         },
         1, false},
        {"scale by NaN",
         [](PluginHost &h, const Ref &m, const Ref &) {
             h.Call(m, "ScaleMovieSegment", {Dbl(0.0), Dbl(std::nan("")), Dbl(6.0), Bool(false)});
         },
         1, false},
        {"clear", [](PluginHost &h, const Ref &m, const Ref &) { h.Call(m, "Clear"); }, 1, true},
        {"copy", [](PluginHost &h, const Ref &m, const Ref &) { h.Call(m, "Copy"); }, 0, false},
        {"cut of nothing", [](PluginHost &h, const Ref &m, const Ref &) { h.Call(m, "Cut"); }, 0, false},
        {"restore an empty slot", [](PluginHost &h, const Ref &m, const Ref &) { h.Call(m, "RestoreUndoEditState"); },
         1, true},
        {"set a slot", [](PluginHost &h, const Ref &m, const Ref &) { h.Call(m, "SetRedoEditState"); }, 0, false},
    };
    Ref source = host_.OpenEditableMovie(Colors());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = CopyOf(Colors(), std::string("changed-") + c.name + ".mov");
        const std::string before = ReadBytes(path);
        {
            Ref movie = host_.OpenEditableMovie(path);
            ASSERT_TRUE(movie);
            const int32_t count = Count(movie);
            c.edit(host_, movie, source);
            EXPECT_EQ(Count(movie) - count, c.counted);
        }
        EXPECT_EQ(ReadBytes(path) != before, c.written);
    }
}

// Cut in one movie, paste in another through the scrap; the undo and redo slots restore either
// state any number of times, and storing a slot again replaces only that slot.
TEST_F(MovieEditingTest, ClipboardAndEditStates) {
    Ref first = host_.OpenEditableMovie(CopyOf(Colors(), "clip-first.mov"));
    Ref second = host_.OpenEditableMovie(CopyOf(Colors(), "clip-second.mov"));
    host_.Call(second, "SetUndoEditState");
    host_.Set(first, "SelStart", Dbl(1.0));
    host_.Set(first, "SelLength", Dbl(1.0));
    host_.Call(first, "Cut");
    EXPECT_DOUBLE_EQ(host_.Number(first, "Duration"), 2.0);
    host_.Set(second, "SelStart", Dbl(0.0));
    host_.Set(second, "SelLength", Dbl(0.0));
    const int32_t count = Count(second);
    host_.Call(second, "Paste");
    EXPECT_EQ(Count(second) - count, 1);
    EXPECT_DOUBLE_EQ(host_.Number(second, "Duration"), 4.0);
    host_.Call(second, "SetRedoEditState");
    host_.Set(second, "SelStart", Dbl(4.0));
    host_.Set(second, "SelLength", Dbl(0.0));
    host_.Call(second, "Paste");
    EXPECT_DOUBLE_EQ(host_.Number(second, "Duration"), 5.0);
    for (int round = 0; round < 2; ++round) {
        host_.Call(second, "RestoreUndoEditState");
        EXPECT_DOUBLE_EQ(host_.Number(second, "Duration"), 3.0);
        host_.Call(second, "RestoreRedoEditState");
        EXPECT_DOUBLE_EQ(host_.Number(second, "Duration"), 4.0);
    }
    host_.Call(second, "Clear");  // the selection the paste left: the pasted second
    host_.Call(second, "SetUndoEditState");
    EXPECT_DOUBLE_EQ(host_.Number(second, "Duration"), 3.0);
    host_.Call(second, "RestoreRedoEditState");
    host_.Call(second, "RestoreUndoEditState");
    EXPECT_DOUBLE_EQ(host_.Number(second, "Duration"), 3.0);
}

TEST_F(MovieEditingTest, FlattenWritesASelfContainedFile) {
    Ref source = host_.OpenEditableMovie(Colors());
    Ref movie = host_.CreateMovie(ScratchPath("to-flatten.mov"));
    host_.Call(movie, "AppendMovieSegment", {Obj(source.get()), Dbl(0.5), Dbl(2.0), Bool(false)});
    for (bool fastStart : {true, false}) {
        SCOPED_TRACE(fastStart);
        const std::string target = ScratchPath(fastStart ? "flat-fast.mov" : "flat.mov");
        WriteBytes(target, "an old file");
        const int32_t count = Count(movie);
        host_.Call(movie, "Flatten", {Obj(host_.FolderItem(target).get()), Bool(true), Bool(fastStart), Bool(false)});
        EXPECT_EQ(Count(movie), count);
        const auto atoms = TopLevelAtoms(ReadBytes(target));
        ASSERT_EQ(atoms.size(), 3u);
        EXPECT_EQ(atoms[1].first, fastStart ? "moov" : "mdat");
        const auto probe = Probe(target);
        EXPECT_NEAR(std::atof(probe.at("format.duration").c_str()), 2.0, 0.01);
    }
    // The object's own file still holds no movie: Flatten is no commit.
    EXPECT_FALSE(HasTopLevelAtom(ScratchPath("to-flatten.mov"), "moov"));
}

}  // namespace
