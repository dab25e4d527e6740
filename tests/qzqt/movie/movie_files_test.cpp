// EditableMovie files: creating, opening, committing and releasing, through the host by name.
#include <gtest/gtest.h>

#include <filesystem>

#include "movie_host.h"
#include "qt/movies.h"

using namespace movie_test;

namespace {

// Rect is a plain C struct without an equality operator, so the edges are compared one at a time.
bool SameRect(const Rect &a, const Rect &b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Both passes run the same steps and differ only in SaveOnClose. The movie is released at the end
// of the inner block, and that release decides what the file holds when the checks after the block
// read it.
TEST(MovieFiles, CreateMovieReplacesTheFileAndSaveOnCloseDecidesWhetherAMovieIsWritten) {
    for (bool saveOnClose : {true, false}) {
        SCOPED_TRACE(saveOnClose);
        // A name for each pass keeps the second from finding the file that the first one saved.
        const std::string path = ScratchPath(saveOnClose ? "created-saved.mov" : "created-unsaved.mov");
        // Without old content in the file, the later search for "older file" would pass whether or
        // not CreateMovie replaced anything.
        WriteBytes(path, "an older file that must go");
        PluginHost host;
        {
            Ref movie = host.CreateMovie(path);
            ASSERT_TRUE(movie);
            EXPECT_EQ(std::string(qzh_class_name(movie.get())), "EditableMovie");
            EXPECT_TRUE(host.Boolean(movie, "SaveOnClose"));
            // The property is left alone in the saving pass, so that pass also shows that a new
            // movie saves by default.
            if (!saveOnClose)
                host.Set(movie, "SaveOnClose", Bool(false));
            EXPECT_EQ(host.Boolean(movie, "SaveOnClose"), saveOnClose);
        }
        // The file exists in both passes, since creating the movie makes it. What SaveOnClose
        // changes is whether it holds a movie.
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(ReadBytes(path).find("older file"), std::string::npos);
        // In a QuickTime file the 'moov' atom describes the movie. The unsaved file has none,
        // which is why opening it below gives nil.
        EXPECT_EQ(HasTopLevelAtom(path, "moov"), saveOnClose);
        Ref reopened = host.OpenEditableMovie(path);
        EXPECT_EQ(bool(reopened), saveOnClose);
        if (reopened) {
            EXPECT_EQ(host.Integer(reopened, "TrackCount"), 0);
            EXPECT_EQ(host.Integer(reopened, "TimeDuration"), 0);
        }
    }
}

// SaveOnClose is True here, so the bytes can stay equal only if the release finds no change to
// write.
TEST(MovieFiles, OpeningAndReleasingWithoutEditsLeavesTheFileAlone) {
    const std::string source = MixedMovie();
    ASSERT_FALSE(source.empty());
    // Working on a copy keeps the source as it was made, whatever the release does to the file.
    const std::string path = CopyOf(source, "untouched.mov");
    const std::string before = ReadBytes(path);
    PluginHost host;
    {
        Ref movie = host.OpenEditableMovie(path);
        ASSERT_TRUE(movie);
        EXPECT_TRUE(host.Boolean(movie, "SaveOnClose"));
        EXPECT_EQ(host.Integer(movie, "TrackCount"), 3);
        // Reading the time does not count as a change.
        host.Number(movie, "Position");
        host.Number(movie, "SelStart");
    }
    // This comparison has to come after the block, because the release at its end is the moment at
    // which a write could happen.
    EXPECT_EQ(ReadBytes(path), before);
}

// The first commit has no edit behind it and still writes the 'moov' atom. The second follows a
// change of TimeScale and must update what the first one wrote.
TEST(MovieFiles, CommitChangesWritesEveryTimeAndLeavesNothingForTheRelease) {
    const std::string path = ScratchPath("committed.mov");
    PluginHost host;
    {
        Ref movie = host.CreateMovie(path);
        ASSERT_TRUE(movie);
        EXPECT_TRUE(host.Call(movie, "CommitChanges").boolean());
        EXPECT_TRUE(HasTopLevelAtom(path, "moov"));
        host.Set(movie, "TimeScale", Int(1200));
        EXPECT_TRUE(host.Call(movie, "CommitChanges").boolean());  // the update of the first write
        // The bytes are taken after the second commit, so any later difference can come only from
        // the release.
        const std::string committed = ReadBytes(path);
        // Still True with SaveOnClose, but nothing is left to write.
        host.Set(movie, "SaveOnClose", Bool(true));
        // Dropping the reference here, while the host still lives, runs the release before the
        // file is read again.
        movie.reset();
        EXPECT_EQ(ReadBytes(path), committed);
    }
    // Reading 1200 from a fresh object shows that the second commit reached the file and did not
    // just change the movie in memory.
    Ref reopened = host.OpenEditableMovie(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(host.Integer(reopened, "TimeScale"), 1200);
}

// The commit follows no edits, so any difference between the two probes comes from writing the
// movie out again.
TEST(MovieFiles, ACommittedMovieReadsInFfprobeWithTheSameTracks) {
    const std::string source = MixedMovie();
    ASSERT_FALSE(source.empty());
    const std::string path = CopyOf(source, "round-trip.mov");
    PluginHost host;
    {
        Ref movie = host.OpenEditableMovie(path);
        ASSERT_TRUE(movie);
        ASSERT_TRUE(host.Call(movie, "CommitChanges").boolean());
    }
    const auto before = Probe(source);
    const auto after = Probe(path);
    // at() throws when a key is missing, so the count is asserted first to end the test with a
    // plain failure.
    ASSERT_EQ(after.count("format.nb_streams"), 1u);
    EXPECT_EQ(after.at("format.nb_streams"), before.at("format.nb_streams"));
    EXPECT_EQ(after.at("format.duration"), before.at("format.duration"));
    for (int stream = 0; stream < 3; ++stream) {
        SCOPED_TRACE(stream);
        // A video stream has no sample rate and an audio stream no width. The test asks only that
        // both files give the same answer for a field, not that the field is present.
        for (const char *field : {"codec_name", "duration", "start_time", "nb_frames", "width", "sample_rate"})
            EXPECT_EQ(StreamField(after, stream, field), StreamField(before, stream, field)) << field;
    }
}

// Committing has two results that must differ. The live movie gets its box, selection and time
// back, while the file holds the natural box and zero times.
TEST(MovieFiles, CommitChangesPutsBackTheBoxTheCachedSelectionAndTime) {
    const std::string source = ColorMovie("box", "mjpeg -pix_fmt yuvj420p");
    ASSERT_FALSE(source.empty());
    const std::string path = CopyOf(source, "box.mov");
    PluginHost host;
    {
        Ref movie = host.OpenEditableMovie(path);
        ASSERT_TRUE(movie);
        // This is the movie under the object. Calls on it go around the object's cached selection
        // and time, which is how the test plays the part of another user of the movie.
        Movie qtMovie = QuickTimeMovieOf(host, movie);
        Rect natural = {};
        GetMovieNaturalBoundsRect(qtMovie, &natural);
        EXPECT_EQ(natural.right - natural.left, 64);
        EXPECT_EQ(natural.bottom - natural.top, 48);

        // The order is top, left, bottom, right, so this box is 96 high and 128 wide. It is twice
        // the natural 64x48 and has another origin, so a box that was not put back would be
        // noticed.
        const Rect resized = {10, 20, 106, 148};
        SetMovieBox(qtMovie, &resized);
        host.Set(movie, "SelLength", Dbl(0.5));
        host.Set(movie, "SelStart", Dbl(1.0));
        host.Set(movie, "Position", Dbl(2.0));
        // A player showing the same movie moves its selection and time; the object's cache wins.
        SetMovieSelection(qtMovie, 0, 10);
        // From here the movie is at time 0 with selection (0, 10), while the object still has 2 s,
        // start 1 s and length 0.5 s in its cache. The values read after the commit show which
        // side was used.
        SetMovieTimeValue(qtMovie, 0);

        ASSERT_TRUE(host.Call(movie, "CommitChanges").boolean());
        Rect box = {};
        GetMovieBox(qtMovie, &box);
        EXPECT_TRUE(SameRect(box, resized));
        // No selection has -1 as its start or length here, so a call that left these untouched
        // would fail the checks.
        TimeValue start = -1, duration = -1;
        GetMovieSelection(qtMovie, &start, &duration);
        const TimeScale scale = GetMovieTimeScale(qtMovie);
        // Times are in units of 1/scale second, so the cached start of 1 s is scale units, the
        // length of 0.5 s is scale / 2 and the position of 2 s is 2 * scale.
        EXPECT_EQ(start, scale);
        EXPECT_EQ(duration, scale / 2);
        EXPECT_EQ(GetMovieTime(qtMovie, nullptr), 2 * scale);
    }
    // The file holds the movie as written: natural box, empty selection at 0, time 0.
    Ref reopened = host.OpenEditableMovie(path);
    ASSERT_TRUE(reopened);
    Movie qtMovie = QuickTimeMovieOf(host, reopened);
    Rect box = {}, natural = {};
    GetMovieBox(qtMovie, &box);
    GetMovieNaturalBoundsRect(qtMovie, &natural);
    // Comparing with the natural box rather than with {10, 20, 106, 148} shows that the resized
    // box stayed in memory and was not written.
    EXPECT_TRUE(SameRect(box, natural));
    EXPECT_DOUBLE_EQ(host.Number(reopened, "SelStart"), 0.0);
    EXPECT_DOUBLE_EQ(host.Number(reopened, "SelLength"), 0.0);
    EXPECT_DOUBLE_EQ(host.Number(reopened, "Position"), 0.0);
}

TEST(MovieFiles, HandleIsTheQuickTimeMovieForTheObjectsWholeLife) {
    PluginHost host;
    Ref movie = host.CreateMovie(ScratchPath("handle.mov"));
    ASSERT_TRUE(movie);
    const int32_t handle = host.Integer(movie, "Handle");
    EXPECT_NE(handle, 0);
    Movie qtMovie = QuickTimeMovieOf(host, movie);
    // The scale read through the handle must match the object's own property, which ties the two
    // to one movie.
    EXPECT_EQ(GetMovieTimeScale(qtMovie), host.Integer(movie, "TimeScale"));
    // GetMovieTimeScale returns no error of its own, so GetMoviesError is asked right after it
    // whether the handle was accepted as a movie.
    EXPECT_EQ(GetMoviesError(), noErr);
    // Writing the file and moving the time both act on the movie. The handle is compared
    // afterwards to show that neither put a new movie in its place.
    host.Call(movie, "CommitChanges");
    host.Set(movie, "Position", Dbl(0.0));
    EXPECT_EQ(host.Integer(movie, "Handle"), handle);
}

// The damaged files, apart from the empty and the text one, come from one good movie with a single
// spot changed or cut. A nil result can then be put down to that spot.
TEST(MovieFiles, WhatCannotBeOpenedGivesNil) {
    const std::string source = MixedMovie();
    ASSERT_FALSE(source.empty());
    const std::string movieBytes = ReadBytes(source);
    // 0 stands for "not found". This works because the movies made here have another atom in front
    // of 'moov', and the assertion below depends on that.
    size_t moov = 0;
    for (const auto &atom : TopLevelAtoms(movieBytes))
        if (atom.first == "moov")
            moov = atom.second;
    ASSERT_GT(moov, 0u);
    // Returns a copy of the movie with four bytes replaced, highest byte first, as QuickTime files
    // store numbers. The word 0x00FFFFFF is written as 00 FF FF FF. The original bytes stay as
    // they are for the next case.
    auto withWord = [&](size_t at, uint32_t word) {
        std::string bytes = movieBytes;
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(word >> (24 - 8 * i));
        return bytes;
    };
    // The first child of 'moov' ('mvhd') starts 8 bytes in.
    const size_t firstChild = moov + 8;
    // Type fields; the counts follow version and flags (and, for 'stsz', the common sample size).
    const size_t stsz = movieBytes.find("stsz", moov);
    // Both searches begin at 'moov' so that equal bytes in an earlier atom cannot match. The
    // position found is that of the type, so the 'stco' count lies 8 bytes on, after the type and
    // the version with flags. In 'stsz' the common sample size comes between, which makes it 12.
    const size_t stco = movieBytes.find("stco", moov);
    ASSERT_NE(stsz, std::string::npos);
    ASSERT_NE(stco, std::string::npos);
    // The name serves both as the trace label and as part of the file name, so it has to be unique
    // and valid in a path.
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "this is no movie at all, only words"},
        {"truncated-in-moov", movieBytes.substr(0, moov + (movieBytes.size() - moov) / 2)},
        {"truncated-header", movieBytes.substr(0, moov + 4)},
        {"moov-overruns", withWord(moov, 0x7FFFFFF0)},
        {"child-size-zero", withWord(firstChild, 0)},
        {"child-size-four", withWord(firstChild, 4)},
        {"child-overruns", withWord(firstChild, 0x00FFFFFF)},
        {"child-large-size-zero",
         [&] {  // size 1: a 64-bit size follows the type, here 0
             // The eight zero bytes replace the start of the atom's own data, so the file keeps
             // its length and the later atoms stay in place. They are built with a count because a
             // literal "\0" would end at its first NUL.
             std::string bytes = withWord(firstChild, 1);
             return bytes.replace(firstChild + 8, 8, std::string(8, '\0'));
         }()},
        {"sample-count-too-large", withWord(stsz + 12, 0x40000000)},
        {"chunk-count-too-large", withWord(stco + 8, 0x7FFFFFFF)},
    };
    PluginHost host;
    // Both counts are taken once the host exists, so that what it creates or opens for itself is
    // not taken for a leak.
    const int32_t objectsBefore = qzh_object_count(host.get());
    const int filesBefore = OpenFileCount();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = ScratchPath(std::string("damaged-") + c.name + ".mov");
        WriteBytes(path, c.bytes);
        Ref movie = host.OpenEditableMovie(path);
        // A movie that opens is reported with its tracks and duration, and the loop goes on, so
        // one run shows all the cases that fail.
        if (movie)
            ADD_FAILURE() << "opened with " << host.Integer(movie, "TrackCount") << " tracks, duration "
                          << host.Integer(movie, "TimeDuration");
        // A movie that did open is released before the files are counted. An open file then points
        // to the failed opening and not to this variable.
        movie.reset();
        EXPECT_EQ(OpenFileCount(), filesBefore);  // a file that held no movie is closed again
    }
    // The missing folder is tried with both calls, since creating a file needs its folder just as
    // opening one does.
    EXPECT_FALSE(host.OpenEditableMovie(ScratchPath("no-such-folder/x.mov")));
    EXPECT_FALSE(host.OpenEditableMovie(ScratchPath("missing.mov")));
    EXPECT_FALSE(host.CreateMovie(ScratchPath("no-such-folder/x.mov")));
    EXPECT_FALSE(host.OpenEditableMovie(""));
    // Checked once for all the attempts above, so an object left behind by any of them shows here.
    EXPECT_EQ(qzh_object_count(host.get()), objectsBefore);
}

// A NUL inside a folder item's path must not shorten it to the name of another file, which
// CreateMovie would delete and SavePicture overwrite.
TEST(MovieFiles, PathWithANulInsideNamesNoFile) {
    // This is the name that the path below would shrink to if it were read as a C string.
    const std::string keep = ScratchPath("keep.mov");
    WriteBytes(keep, "a file that must stay");
    // The NUL is added as a one-character string. Written as the literal "\0.new", it would be cut
    // at the NUL and the path would end up equal to `keep`.
    const std::string path = keep + std::string(1, '\0') + ".new";
    PluginHost host;
    EXPECT_FALSE(host.CreateMovie(path));
    EXPECT_FALSE(host.OpenEditableMovie(path));
    Ref exporter = host.Call(Ref(), "GetQTGraphicsExporter", {Str("PNGf")}).object();
    // Without an exporter the False expected from SavePicture below would say nothing about the
    // path.
    ASSERT_TRUE(exporter);
    // A 4x4 picture with three bytes per pixel, all zero. Its content does not matter, since
    // nothing may be written.
    const uint8_t rgb[4 * 4 * 3] = {};
    Ref picture(qzh_picture_from_rgb(host.get(), 4, 4, rgb));
    // The arguments below hold bare pointers, so the folder item and the picture are kept in named
    // references that outlive the call.
    Ref location = host.FolderItem(path);
    qzh_value arguments[2] = {};
    // SavePicture takes the folder item first and the picture second.
    arguments[0].kind = arguments[1].kind = QZH_OBJECT;
    arguments[0].object = location.get();
    arguments[1].object = picture.get();
    EXPECT_FALSE(host.Call(exporter, "SavePicture", {arguments[0], arguments[1]}).boolean());
    // One check at the end covers all three calls, since a delete, a truncation or an overwrite by
    // any of them would change these bytes.
    EXPECT_EQ(ReadBytes(keep), "a file that must stay");
}

// The file holds a good movie, so the nil results come from the host giving no object and not from
// the content. By then a movie or file may already be open, and it has to be closed again.
TEST(MovieFiles, NoObjectFromTheHostLeavesNoMovieOrFileOpen) {
    const std::string source = MixedMovie();
    ASSERT_FALSE(source.empty());
    const std::string path = CopyOf(source, "no-object.mov");
    const std::string before = ReadBytes(path);
    PluginHost host({0, "editableMovie"});
    // Counted after the host is built, so that files it opens for itself do not matter.
    const int filesBefore = OpenFileCount();
    EXPECT_FALSE(host.OpenEditableMovie(path));
    EXPECT_FALSE(host.CreateMovie(ScratchPath("no-object-created.mov")));
    EXPECT_EQ(OpenFileCount(), filesBefore);
    // An opening that fails at this late point must not write the movie back either.
    EXPECT_EQ(ReadBytes(path), before);
}

}  // namespace
