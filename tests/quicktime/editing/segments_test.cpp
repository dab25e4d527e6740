// Segment editing of movies and tracks: edit lists after each call (as the pictures the layer shows
// frame by frame), a chain of edits checked against ffmpeg, copy against reference, edit states and
// the calls refusing bad input without changing anything.
#include <cmath>
#include <functional>

#include "editing_fixture.h"

namespace {

using namespace editing_test;

constexpr int kEmpty = -1;

class SegmentsTest : public MovieTest {
protected:
    // 10 frames of 0.1 s, movie time scale 600, video media at 600.
    std::unique_ptr<BuiltMovie> MakeA() {
        auto a = std::make_unique<BuiltMovie>(PathOf("a.mov"), 600);
        AddVideoTrack(a->movie, 0, 10, 600, 60);
        return a;
    }
    // 5 frames of 0.1 s, movie time scale 1000, media at 30.
    std::unique_ptr<BuiltMovie> MakeB() {
        auto b = std::make_unique<BuiltMovie>(PathOf("b.mov"), 1000);
        AddVideoTrack(b->movie, 1, 5, 30, 3);
        b->Save();
        return b;
    }
};

// What the movie shows at the middle of every tenth of a second.
std::vector<int> Tenths(Movie movie) {
    std::vector<int> shown;
    const TimeScale scale = GetMovieTimeScale(movie);
    const TimeValue duration = GetMovieDuration(movie);
    for (int k = 0; (k + 0.5) * scale / 10 < duration; ++k)
        shown.push_back(LayerLevel(movie, TimeValue((k + 0.5) * scale / 10)));
    return shown;
}

std::vector<int> Frames(std::initializer_list<std::pair<int, int>> frames) {
    std::vector<int> levels;
    for (const auto &[movie, n] : frames)
        levels.push_back(movie < 0 ? kEmpty : LevelOf(movie, n));
    return levels;
}

TEST_F(SegmentsTest, EditsGiveTheFramesExpected) {
    struct Case {
        const char *name;
        std::function<void(Movie a, Movie b)> edit;
        std::vector<int> shown;
    };
    const std::pair<int, int> e{-1, 0};
    const std::vector<Case> cases = {
        {"empty time in the middle", [](Movie a, Movie) { ASSERT_EQ(InsertEmptyMovieSegment(a, 300, 120), noErr); },
         Frames({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, e, e, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}})},
        {"delete", [](Movie a, Movie) { ASSERT_EQ(DeleteMovieSegment(a, 120, 180), noErr); },
         Frames({{0, 0}, {0, 1}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}})},
        {"scale twice as long", [](Movie a, Movie) { ASSERT_EQ(ScaleMovieSegment(a, 0, 300, 600), noErr); },
         Frames({{0, 0},
                 {0, 0},
                 {0, 1},
                 {0, 1},
                 {0, 2},
                 {0, 2},
                 {0, 3},
                 {0, 3},
                 {0, 4},
                 {0, 4},
                 {0, 5},
                 {0, 6},
                 {0, 7},
                 {0, 8},
                 {0, 9}})},
        {"insert from a movie of another time scale",
         [](Movie a, Movie b) { ASSERT_EQ(InsertMovieSegment(b, a, 100, 200, 300), noErr); },
         Frames({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 1}, {1, 2}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}})},
        {"append twice",
         [](Movie a, Movie b) {
             ASSERT_EQ(DeleteMovieSegment(a, 120, 480), noErr);
             ASSERT_EQ(InsertMovieSegment(b, a, 0, 200, GetMovieDuration(a)), noErr);
             ASSERT_EQ(InsertMovieSegment(b, a, 0, 200, GetMovieDuration(a)), noErr);
         },
         Frames({{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 0}, {1, 1}})},
        {"insert past the end after empty time",
         [](Movie a, Movie b) { ASSERT_EQ(InsertMovieSegment(b, a, 400, 100, 720), noErr); },
         Frames({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}, e, e, {1, 4}})},
        {"cut and paste elsewhere",
         [](Movie a, Movie) {
             SetMovieSelection(a, 120, 120);
             Movie cut = CutMovieSelection(a);
             ASSERT_NE(cut, nullptr);
             SetMovieSelection(a, 240, 0);
             PasteMovieSelection(a, cut);
             ASSERT_EQ(GetMoviesError(), noErr);
             DisposeMovie(cut);
         },
         Frames({{0, 0}, {0, 1}, {0, 4}, {0, 5}, {0, 2}, {0, 3}, {0, 6}, {0, 7}, {0, 8}, {0, 9}})},
        {"paste over a selection",
         [](Movie a, Movie b) {
             SetMovieSelection(b, 0, 100);
             Movie copy = CopyMovieSelection(b);
             ASSERT_NE(copy, nullptr);
             SetMovieSelection(a, 60, 300);
             PasteMovieSelection(a, copy);
             DisposeMovie(copy);
         },
         Frames({{0, 0}, {1, 0}, {0, 6}, {0, 7}, {0, 8}, {0, 9}})},
        {"clear",
         [](Movie a, Movie) {
             SetMovieSelection(a, 0, 540);
             ClearMovieSelection(a);
         },
         Frames({{0, 9}})},
    };
    auto b = MakeB();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto a = MakeA();
        c.edit(a->movie, b->movie);
        EXPECT_EQ(Tenths(a->movie), c.shown);
        // Edits never touch the source.
        EXPECT_EQ(GetMovieDuration(b->movie), 500);
    }
}

TEST_F(SegmentsTest, EmptyMovieTakesTheSegmentAfterEmptyTime) {
    auto b = MakeB();
    BuiltMovie empty(PathOf("empty.mov"), 600);
    ASSERT_EQ(InsertEmptyMovieSegment(empty.movie, 0, 300), noErr);
    ASSERT_EQ(InsertMovieSegment(b->movie, empty.movie, 100, 200, 300), noErr);
    EXPECT_EQ(GetMovieDuration(empty.movie), 420);
    EXPECT_EQ(Tenths(empty.movie), Frames({{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {1, 1}, {1, 2}}));
}

TEST_F(SegmentsTest, TrackSegments) {
    auto b = MakeB();
    auto a = MakeA();
    Track track = GetMovieIndTrack(a->movie, 1);
    ASSERT_EQ(InsertTrackSegment(GetMovieIndTrack(b->movie, 1), track, 200, 100, 60), noErr);
    ASSERT_EQ(InsertEmptyTrackSegment(track, 0, 60), noErr);
    ASSERT_EQ(DeleteTrackSegment(track, 360, 240), noErr);
    EXPECT_EQ(Tenths(a->movie), Frames({{-1, 0}, {0, 0}, {1, 2}, {0, 1}, {0, 2}, {0, 3}, {0, 8}, {0, 9}}));
    EXPECT_EQ(GetTrackDuration(track), 480);
    // A sound track's empty time is silence: nothing plays there.
    Track sound = AddSoundTrack(a->movie, 8000, 1.0, 1000);
    ASSERT_EQ(InsertEmptyTrackSegment(sound, 300, 600), noErr);
    EXPECT_EQ(GetTrackDuration(sound), 1200);
    EXPECT_EQ(GetTrackDataSize(sound, 300, 600), 0);
    EXPECT_EQ(GetTrackDataSize(sound, 0, 300), 4000 * 2);
}

// After a chain of edits from two files, ffmpeg (following the data references) shows at every
// sampled time the frame the layer shows; the edit list grows to dozens of entries.
TEST_F(SegmentsTest, ChainOfEditsMatchesFfmpeg) {
    auto b = MakeB();
    auto a = MakeA();
    Track track = GetMovieIndTrack(a->movie, 1);
    Track source = GetMovieIndTrack(b->movie, 1);
    // Copied, since ffmpeg reads each track's samples from one file.
    BeginMediaEdits(GetTrackMedia(track));
    ASSERT_EQ(InsertMovieSegment(b->movie, a->movie, 100, 300, 120), noErr);
    ASSERT_EQ(InsertTrackSegment(source, track, 0, 200, 600), noErr);
    SetMovieSelection(a->movie, 300, 120);
    Movie cut = CutMovieSelection(a->movie);
    ASSERT_NE(cut, nullptr);
    SetMovieSelection(a->movie, 60, 0);
    PasteMovieSelection(a->movie, cut);
    DisposeMovie(cut);
    ASSERT_EQ(DeleteMovieSegment(a->movie, 720, 60), noErr);
    ASSERT_EQ(InsertEmptyMovieSegment(a->movie, 480, 60), noErr);
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(InsertTrackSegment(source, track, (i % 5) * 100, 100, TimeValue(60 * (2 * i + 1))), noErr) << i;
    EndMediaEdits(GetTrackMedia(track));
    // ffmpeg plays every edit at rate 1: the stretched end is left out of the comparison.
    const TimeValue duration = GetMovieDuration(a->movie);
    ASSERT_EQ(ScaleMovieSegment(a->movie, duration - 120, 120, 240), noErr);
    ASSERT_EQ(GetMovieDuration(a->movie), duration + 120);
    EXPECT_EQ(LayerLevel(a->movie, duration + 90), LayerLevel(a->movie, duration + 30));
    a->Save();
    // Dozens of edits: count them by their boundaries.
    int edits = 0;
    for (TimeValue t = 0, next = 0; next != -1; t = next, ++edits)
        GetTrackNextInterestingTime(track, nextTimeTrackEdit, t, fixed1, &next, nullptr);
    EXPECT_GE(edits, 24);

    const std::vector<int> ffmpeg = FfmpegLevels(a->path, 40);
    ASSERT_GE(ffmpeg.size(), size_t(duration / 15) - 1);
    int compared = 0;
    for (size_t k = 1; k < ffmpeg.size() && TimeValue(k * 15) < duration - 120; k += 2) {
        const int layer = LayerLevel(a->movie, TimeValue(k * 15));
        if (layer == kEmpty)
            continue;  // ffmpeg holds the last frame over empty time
        EXPECT_NEAR(ffmpeg[k], layer, 2) << "at " << k / 40.0 << " s";
        ++compared;
    }
    EXPECT_GT(compared, 40);
}

// Samples copied while media editing is open need no other file; referred ones need their file
// until Flatten copies them.
TEST_F(SegmentsTest, CopyAgainstReference) {
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copied" : "referred to");
        auto b = MakeB();
        const std::string path = PathOf(copy ? "copy.mov" : "reference.mov");
        {
            BuiltMovie c(path, 600);
            Track track = NewMovieTrack(c.movie, kSide << 16, kSide << 16, 0);
            Media media = NewTrackMedia(track, VideoMediaType, 600, nullptr, 0);
            if (copy)
                BeginMediaEdits(media);
            ASSERT_EQ(InsertTrackSegment(GetMovieIndTrack(b->movie, 1), track, 100, 300, 0), noErr);
            if (copy)
                EndMediaEdits(media);
            c.Save();
            if (!copy) {
                const FSSpec flat = SpecOf(PathOf("flat.mov"));
                DisposeMovie(FlattenMovieData(c.movie, flattenAddMovieToDataFork, &flat, kMovieFileCreator, smRoman,
                                              createMovieFileDeleteCurFile));
                ASSERT_EQ(GetMoviesError(), noErr);
            }
        }
        const std::vector<int> expected = Frames({{1, 1}, {1, 2}, {1, 3}});
        ASSERT_EQ(FfmpegLevels(path, 10), std::vector<int>(expected.begin(), expected.end()));
        b.reset();
        std::filesystem::rename(PathOf("b.mov"), PathOf("moved-away.mov"));
        OpenedMovie reopened = OpenMovie(path);
        ASSERT_EQ(reopened.error, noErr);
        EXPECT_EQ(Tenths(reopened.movie), copy ? expected : Frames({{-1, 0}, {-1, 0}, {-1, 0}}));
        reopened.Close();
        if (!copy) {
            OpenedMovie flat = OpenMovie(PathOf("flat.mov"));
            EXPECT_EQ(Tenths(flat.movie), expected);
            flat.Close();
        }
        std::filesystem::remove(PathOf("moved-away.mov"));
    }
}

// A movie that refers to a file in another folder finds it where ffmpeg finds it, by the levels of
// the alias record, also after both folders moved together.
TEST_F(SegmentsTest, ReferencesAcrossFoldersFollowTheirFiles) {
    std::filesystem::create_directories(PathOf("tree/media"));
    std::filesystem::create_directories(PathOf("tree/movies"));
    {
        BuiltMovie b(PathOf("tree/media/b.mov"), 1000);
        AddVideoTrack(b.movie, 1, 5, 30, 3);
        b.Save();
        BuiltMovie c(PathOf("tree/movies/c.mov"), 600);
        ASSERT_EQ(InsertMovieSegment(b.movie, c.movie, 0, 300, 0), noErr);
        c.Save();
    }
    std::filesystem::rename(PathOf("tree"), PathOf("moved"));
    const std::vector<int> expected = Frames({{1, 0}, {1, 1}, {1, 2}});
    EXPECT_EQ(FfmpegLevels(PathOf("moved/movies/c.mov"), 10), expected);
    OpenedMovie opened = OpenMovie(PathOf("moved/movies/c.mov"));
    ASSERT_EQ(opened.error, noErr);
    EXPECT_EQ(Tenths(opened.movie), expected);
    opened.Close();
}

TEST_F(SegmentsTest, EditStatesRestoreAnyNumberOfTimes) {
    auto b = MakeB();
    auto a = MakeA();
    const std::vector<int> before = Tenths(a->movie);
    MovieEditState first = NewMovieEditState(a->movie);
    SetMovieSelection(a->movie, 60, 120);
    Track track = GetMovieIndTrack(a->movie, 1);
    BeginMediaEdits(GetTrackMedia(track));
    ASSERT_EQ(InsertMovieSegment(b->movie, a->movie, 0, 500, 0), noErr);
    EndMediaEdits(GetTrackMedia(track));
    const std::vector<int> after = Tenths(a->movie);
    MovieEditState second = NewMovieEditState(a->movie);
    // A track made since the first state goes when it is restored, and comes back with the second.
    AddSoundTrack(a->movie, 8000, 0.5, 100);
    MovieEditState third = NewMovieEditState(a->movie);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(UseMovieEditState(a->movie, first), noErr);
        EXPECT_EQ(Tenths(a->movie), before);
        EXPECT_EQ(GetMovieTrackCount(a->movie), 1);
        TimeValue start = -1, length = -1;
        GetMovieSelection(a->movie, &start, &length);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(length, 0);
        ASSERT_EQ(UseMovieEditState(a->movie, second), noErr);
        EXPECT_EQ(Tenths(a->movie), after);
        ASSERT_EQ(UseMovieEditState(a->movie, third), noErr);
        EXPECT_EQ(GetMovieTrackCount(a->movie), 2);
    }
    // Media added after a state keeps that state valid.
    ASSERT_EQ(UseMovieEditState(a->movie, first), noErr);
    track = GetMovieIndTrack(a->movie, 1);
    AddVideoTrack(a->movie, 1, 2, 600, 60);
    ASSERT_EQ(UseMovieEditState(a->movie, second), noErr);
    EXPECT_EQ(Tenths(a->movie), after);
    EXPECT_EQ(UseMovieEditState(a->movie, nullptr), invalidEditState);
    for (MovieEditState state : {first, second, third})
        EXPECT_EQ(DisposeMovieEditState(state), noErr);
    EXPECT_EQ(UseMovieEditState(a->movie, first), invalidEditState);
}

// Bad times and sources give an error and leave the movie and its file as they were.
TEST_F(SegmentsTest, BadInputChangesNothing) {
    auto b = MakeB();
    auto a = MakeA();
    a->Save();
    Movie disposed = nullptr;
    {
        BuiltMovie gone(PathOf("gone.mov"), 600);
        AddVideoTrack(gone.movie, 1, 2, 600, 60);
        disposed = gone.movie;
    }
    Track track = GetMovieIndTrack(a->movie, 1);
    Track source = GetMovieIndTrack(b->movie, 1);
    BuiltMovie s(PathOf("s.mov"), 600);
    Track sound = AddSoundTrack(s.movie, 8000, 0.5, 10);
    struct Case {
        const char *name;
        std::function<OSErr()> call;
    };
    const std::vector<Case> cases = {
        {"negative source time", [&] { return InsertMovieSegment(b->movie, a->movie, -1, 100, 0); }},
        {"negative duration", [&] { return InsertMovieSegment(b->movie, a->movie, 0, -100, 0); }},
        {"negative destination", [&] { return InsertMovieSegment(b->movie, a->movie, 0, 100, -5); }},
        {"source beyond its movie", [&] { return InsertMovieSegment(b->movie, a->movie, 400, 200, 0); }},
        {"32-bit overflow", [&] { return InsertMovieSegment(b->movie, a->movie, 0, 500, INT32_MAX - 10); }},
        {"source is the destination", [&] { return InsertMovieSegment(a->movie, a->movie, 0, 100, 0); }},
        {"disposed source", [&] { return InsertMovieSegment(disposed, a->movie, 0, 100, 0); }},
        {"track into itself", [&] { return InsertTrackSegment(track, track, 0, 60, 0); }},
        {"track beyond its end", [&] { return InsertTrackSegment(source, track, 0, 600, 0); }},
        {"empty time overflowing", [&] { return InsertEmptyMovieSegment(a->movie, 0, INT32_MAX - 100); }},
        {"negative empty time", [&] { return InsertEmptyTrackSegment(track, 0, -1); }},
        {"delete beyond the end", [&] { return DeleteMovieSegment(a->movie, 500, 200); }},
        {"delete negative", [&] { return DeleteTrackSegment(track, -60, 60); }},
        {"scale to nothing", [&] { return ScaleMovieSegment(a->movie, 0, 600, 0); }},
        {"scale beyond the end", [&] { return ScaleMovieSegment(a->movie, 300, 600, 60); }},
        {"scale past 32 bits", [&] { return ScaleMovieSegment(a->movie, 0, 600, INT32_MAX); }},
        {"a sound stretch into video", [&] { return InsertTrackSegment(sound, track, 0, 60, 0); }},
    };
    const std::vector<int> shown = Tenths(a->movie);
    const std::vector<uint8_t> bytes = FileBytes(a->path);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(c.call(), noErr);
        EXPECT_NE(GetMoviesError(), noErr);
        EXPECT_EQ(GetMovieDuration(a->movie), 600);
        EXPECT_EQ(Tenths(a->movie), shown);
        EXPECT_EQ(FileBytes(a->path), bytes);
    }
    EXPECT_EQ(CopyMovieSelection(a->movie), nullptr);  // an empty selection
    PasteMovieSelection(a->movie, disposed);
    EXPECT_EQ(GetMoviesError(), invalidMovie);
    EXPECT_EQ(Tenths(a->movie), shown);
}

// ffmpeg decodes silence exactly where empty time went into a sound track.
TEST_F(SegmentsTest, EmptyTimeIsSilenceForFfmpeg) {
    BuiltMovie s(PathOf("sound.mov"), 600);
    Track sound = AddSoundTrack(s.movie, 8000, 2.0, 1000);
    // With media editing open the empty time is written as silence, which every player plays.
    BeginMediaEdits(GetTrackMedia(sound));
    ASSERT_EQ(InsertEmptyTrackSegment(sound, 300, 150), noErr);  // 0.5 s to 0.75 s
    EndMediaEdits(GetTrackMedia(sound));
    EXPECT_EQ(GetTrackDuration(sound), 1350);
    s.Save();
    const std::string pcm = RunCommand("ffmpeg -v error -i '" + s.path + "' -f s16le -ac 1 -ar 8000 - 2>/dev/null");
    // ffmpeg ends an edit of sound at the end of its packet (1024 samples here), so the silence may
    // start up to a packet late; it must last exactly the time inserted, with sound all around it.
    const size_t count = pcm.size() / 2;
    std::vector<std::pair<size_t, size_t>> silences;  // start, length
    for (size_t i = 0; i < count; ++i) {
        const int16_t value = int16_t(uint8_t(pcm[2 * i]) | uint8_t(pcm[2 * i + 1]) << 8);
        if (value == 0) {
            if (silences.empty() || silences.back().first + silences.back().second != i)
                silences.push_back({i, 0});
            ++silences.back().second;
        } else {
            EXPECT_NEAR(value, 1000, 2) << i;
        }
    }
    ASSERT_EQ(silences.size(), 1u);
    EXPECT_GE(silences[0].first, 4000u);
    EXPECT_LT(silences[0].first, 4000u + 1024);
    EXPECT_EQ(silences[0].second, 2000u);
    EXPECT_NEAR(double(count), 8000 * 2.25, 1024);
}

}  // namespace
