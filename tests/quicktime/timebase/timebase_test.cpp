// Time bases: values kept exactly while standing still, rescaled on reading, and references that
// are not time bases of NewTimeBase refused (a movie's above all, which shares the reference kind).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "qt/movies.h"
#include "qt/timebase.h"
#include "scratch.h"

namespace {

// Checks time bases at rest, running backwards, and through references that the calls must refuse.
// Each test makes its own time base and reads GetMoviesError right after the call it judges. At
// rest, a value is kept together with the scale it was set in and converted only on reading, so a
// coarse read does not spoil the next one. A refused call reports paramErr and leaves what it was
// aimed at as it was.
TEST(TimeBase, StandsStillUntilARateIsSet) {
    TimeBase tb = NewTimeBase();
    ASSERT_NE(tb, nullptr);
    EXPECT_EQ(GetMoviesError(), noErr);
    EXPECT_EQ(GetTimeBaseRate(tb), 0);
    EXPECT_EQ(GetTimeBaseTime(tb, 600, nullptr), 0);

    SetTimeBaseValue(tb, 7, 10);
    EXPECT_EQ(GetMoviesError(), noErr);
    TimeRecord record{};
    // Scale 0 asks for the value in the scale it was set in, so 7 comes back unconverted and the
    // record says 10.
    EXPECT_EQ(GetTimeBaseTime(tb, 0, &record), 7);
    EXPECT_EQ(record.scale, 10);
    EXPECT_EQ(record.value.lo, 7u);
    EXPECT_EQ(record.base, tb);
    EXPECT_EQ(GetTimeBaseTime(tb, 1000, nullptr), 700);
    EXPECT_EQ(GetTimeBaseTime(tb, 3, nullptr), 2);  // 2.1 truncated
    SetTimeBaseValue(tb, -7, 10);
    EXPECT_EQ(GetTimeBaseTime(tb, 3, nullptr), -3);  // -2.1 toward minus infinity

    SetTimeBaseValue(tb, 5, 0);
    EXPECT_EQ(GetMoviesError(), paramErr);
    // The refused scale of 0 left the time at -7/10, not at 5 or 0.
    EXPECT_EQ(GetTimeBaseTime(tb, 10, nullptr), -7);

    // 90 units at 30 a second are 3 seconds, which reads as 30 at scale 10.
    TimeRecord later{{0, 90}, 30, nullptr};
    SetTimeBaseTime(tb, &later);
    EXPECT_EQ(GetTimeBaseTime(tb, 10, nullptr), 30);
    DisposeTimeBase(tb);
}

TEST(TimeBase, RunsAtItsRate) {
    TimeBase tb = NewTimeBase();
    SetTimeBaseValue(tb, 1000, 1000);
    SetTimeBaseRate(tb, -fixed1);
    EXPECT_EQ(GetTimeBaseRate(tb), -fixed1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // At rate -1 the time drops by about 20 units in 20 ms. Only "less than" is checked, because a
    // sleep may last longer than asked.
    EXPECT_LT(GetTimeBaseTime(tb, 1000, nullptr), 1000);
    SetTimeBaseRate(tb, 0);
    const TimeValue stopped = GetTimeBaseTime(tb, 1000, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(GetTimeBaseTime(tb, 1000, nullptr), stopped);
    DisposeTimeBase(tb);
}

TEST(TimeBase, RefusesWhatIsNoTimeBaseOfItsOwn) {
    TimeBase tb = NewTimeBase();
    DisposeTimeBase(tb);
    EXPECT_EQ(GetMoviesError(), noErr);
    // Stale, made up, and a movie's time base: refused, nothing reached.
    std::string path = qztest::TempRoot() + "/qz_timebase_XXXXXX";
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    // Only the name is needed: CreateMovieFile is told to replace the file that mkstemp leaves
    // behind.
    close(fd);
    FSSpec file;
    ASSERT_EQ(NativePathNameToFSSpec(path.c_str(), &file, 0), noErr);
    Movie movie = nullptr;
    int16_t fileRef = 0;
    ASSERT_EQ(CreateMovieFile(&file, kMovieFileCreator, 0,
                              createMovieFileDeleteCurFile | createMovieFileDontCreateResFile, &fileRef, &movie),
              noErr);
    const TimeBase foreign[] = {tb, reinterpret_cast<TimeBase>(uintptr_t{0x1C000001}), GetMovieTimeBase(movie)};
    for (TimeBase other : foreign) {
        SetTimeBaseValue(other, 5, 10);
        EXPECT_EQ(GetMoviesError(), paramErr);
        SetTimeBaseRate(other, fixed1);
        EXPECT_EQ(GetMoviesError(), paramErr);
        // A refused read gives 0, which is also a valid time, so only the error tells the two
        // apart.
        EXPECT_EQ(GetTimeBaseTime(other, 10, nullptr), 0);
        EXPECT_EQ(GetMoviesError(), paramErr);
        // For the movie's time base this refusal matters most, as the movie goes on using it after
        // the loop.
        DisposeTimeBase(other);
        EXPECT_EQ(GetMoviesError(), paramErr);
    }
    EXPECT_GT(GetMovieTimeScale(movie), 0);  // the movie is untouched and alive
    EXPECT_NE(GetMovieTimeBase(movie), nullptr);
    EXPECT_EQ(GetMoviesError(), noErr);
    DisposeMovie(movie);
    CloseMovieFile(fileRef);
    std::remove(path.c_str());
}

}  // namespace
