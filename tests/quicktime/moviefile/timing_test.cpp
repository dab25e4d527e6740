// Movie time through edit lists: empty edits, rates, and the next-interesting-time search forward and
// backward with and without the edge flag.
#include "moviefile/timing.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace qtmoviefile;
using namespace moviefile_test;

namespace {

// Movie scale 600, media scale 100; three samples of 10 media units (60 movie units each), the middle
// one not a sync sample. Edits: 300 empty, then the media at normal speed (180).
Movie edited_movie(std::vector<Edit> edits) {
    Bytes media;
    // With no frames this still gives the track its sample description, which the samples below
    // name as 1. Their offsets point at no real bytes, since only times and sizes matter here.
    Movie movie = small_raw_movie(0, media);
    Media &m = movie.tracks[0].media;
    for (int i = 0; i < 3; ++i)
        AppendMediaSample(m, uint64_t(i) * 48, 48, 10, 1, i != 1);
    movie.tracks[0].editList = EditList{};
    movie.tracks[0].editList->edits = std::move(edits);
    // Must follow the edits, because the track and movie durations are derived from them.
    RefreshDurations(movie);
    return movie;
}

// A media time of -1 marks an empty edit, and 0x10000 is a rate of 1.0 in 16.16 fixed point.
const std::vector<Edit> delayed = {{300, -1, 0x10000}, {180, 0, 0x10000}};

TEST(Timing, DurationsFollowEdits) {
    Movie movie = edited_movie(delayed);
    EXPECT_EQ(movie.tracks[0].media.header.duration, 30u);
    EXPECT_EQ(movie.tracks[0].header.duration, 480u);
    EXPECT_EQ(movie.header.duration, 480u);
    // Without an edit list the whole media is shown: 30 units at scale 100 are 180 at scale 600.
    movie.tracks[0].editList.reset();
    RefreshDurations(movie);
    EXPECT_EQ(movie.header.duration, 180u);
}

TEST(Timing, MediaTimeAtMovieTime) {
    // The edits start at movie times 0, 300, 480 and 540 and end at 660. At normal speed 359 is 59
    // units in, and 59 / 6 rounds down to media time 9. The third edit runs at double speed from
    // 10, so 30 movie units later, at 510, it has reached 20. The last has rate 0 and holds media
    // time 20 throughout.
    Movie movie = edited_movie({{300, -1, 0x10000}, {180, 0, 0x10000}, {60, 10, 0x20000}, {120, 20, 0}});
    const std::pair<int64_t, std::optional<int64_t>> cases[] = {
        {0, std::nullopt}, {299, std::nullopt}, {300, 0},  {359, 9},  {360, 10},           {479, 29},
        {480, 10},         {510, 20},           {540, 20}, {659, 20}, {660, std::nullopt}, {-5, std::nullopt}};
    for (const auto &[movie_time, media_time] : cases)
        EXPECT_EQ(MediaTimeAt(movie.tracks[0], 600, movie_time), media_time) << "at " << movie_time;
}

TEST(Timing, NextInterestingTime) {
    const uint32_t sample = kInterestingMediaSample, sync = kInterestingSyncSample, edit = kInterestingTrackEdit,
                   edge = kInterestingEdgeOk;
    struct Case {
        uint32_t flags;
        bool backward;
        int64_t from;
        std::optional<InterestingTime> expected;
    };
    // Samples start at 300, 360 and 420. Without the edge flag the starting time itself does not
    // count, so a forward search from 300 finds 360; with the flag it finds 300. Sample 1 is not a
    // sync sample, so the sync search goes from 300 straight to 420. For edits the duration is the
    // length of the edit, not of a sample.
    const Case cases[] = {
        {sample, false, 0, InterestingTime{300, 60}},
        {sample, false, 300, InterestingTime{360, 60}},
        {sample | edge, false, 300, InterestingTime{300, 60}},
        {sample, false, 419, InterestingTime{420, 60}},
        {sample, false, 420, std::nullopt},
        {sample, true, 400, InterestingTime{360, 60}},
        {sample, true, 360, InterestingTime{300, 60}},
        {sample | edge, true, 360, InterestingTime{360, 60}},
        {sample, true, 300, std::nullopt},
        {sample, true, 1000, InterestingTime{420, 60}},
        {sync, false, 300, InterestingTime{420, 60}},
        {sync, true, 419, InterestingTime{300, 60}},
        {edit, false, 0, InterestingTime{300, 180}},
        {edit | edge, false, 0, InterestingTime{0, 300}},
        {edit, true, 400, InterestingTime{300, 180}},
        {edit, true, 300, InterestingTime{0, 300}},
    };
    Movie movie = edited_movie(delayed);
    for (const Case &c : cases) {
        std::optional<InterestingTime> found = NextInterestingTime(movie.tracks[0], 600, c.from, c.flags, c.backward);
        std::string label = "flags " + std::to_string(c.flags) + (c.backward ? " backward" : " forward") + " from " +
                            std::to_string(c.from);
        // Fatal, because found and expected are both dereferenced below on the strength of it.
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << label;
        if (found) {
            EXPECT_EQ(found->time, c.expected->time) << label;
            EXPECT_EQ(found->duration, c.expected->duration) << label;
        }
    }
}

TEST(Timing, DataSizeOfShownSamples) {
    // The third edit starts at media time 10 and lasts one sample, so sample 1 is shown a second
    // time, from 480 to 540. The full range therefore counts four samples of 48 bytes, 192 in all.
    Movie movie = edited_movie({{300, -1, 0x10000}, {180, 0, 0x10000}, {60, 10, 0x10000}});
    const std::tuple<int64_t, int64_t, uint64_t> cases[] = {
        {0, 300, 0},      // the empty edit
        {0, 301, 48},     // first sample, just
        {300, 180, 144},  // the whole media
        {359, 2, 96},     // straddles samples 0 and 1
        {0, 1000, 192},   // sample 1 shows twice
        {540, 100, 0},    // past the end
        {300, 0, 0},
    };
    for (const auto &[start, duration, bytes] : cases)
        EXPECT_EQ(TrackDataSize(movie.tracks[0], 600, start, duration), bytes) << start << "+" << duration;
}

TEST(Timing, DataSizeCountsSamplesStartingInsideTheLastMovieUnit) {
    // Media ten times finer than movie time: two samples of 5 media units share each movie unit.
    Bytes media;
    Movie movie = small_raw_movie(0, media);
    Media &m = movie.tracks[0].media;
    // Set before RefreshDurations, which has to work with the new scale: 20 media units now last 2
    // movie units.
    m.header.timeScale = 6000;
    for (int i = 0; i < 4; ++i)
        AppendMediaSample(m, uint64_t(i) * 48, 48, 5, 1, true);
    RefreshDurations(movie);
    // Movie unit 0 covers media times 0 to 9, where samples start at 0 and 5. Both count, although
    // the second starts after the unit has begun.
    EXPECT_EQ(TrackDataSize(movie.tracks[0], 600, 0, 1), 96u);
    EXPECT_EQ(TrackDataSize(movie.tracks[0], 600, 1, 1), 96u);
    EXPECT_EQ(TrackDataSize(movie.tracks[0], 600, 0, 2), 192u);
}

TEST(Timing, FastEditVisitsEverySampleOnce) {
    // At double speed each sample shows for 30 movie units.
    Movie movie = edited_movie({{90, 0, 0x20000}});
    std::vector<int64_t> starts;
    // The edge flag is given only here, so that the sample at time 0 is found. In the loop it
    // would return the same time again and never end.
    std::optional<InterestingTime> t =
        NextInterestingTime(movie.tracks[0], 600, 0, kInterestingMediaSample | kInterestingEdgeOk, false);
    while (t) {
        starts.push_back(t->time);
        EXPECT_EQ(t->duration, 30);
        t = NextInterestingTime(movie.tracks[0], 600, t->time, kInterestingMediaSample, false);
    }
    EXPECT_EQ(starts, (std::vector<int64_t>{0, 30, 60}));
}

}  // namespace
