// Playing against the clock: the movie's time moves at its rate, ends where play ends, and the
// controller's playing bit follows.
#include <chrono>
#include <thread>

#include "controller_support.h"

namespace {

using namespace controller_test;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The movie's time in seconds. One call gives both the time and its scale, so the two belong
// together, and dividing as doubles keeps the fraction: 900 at scale 600 is 1.5.
double Position(MovieController mc) {
    TimeScale scale = 0;
    const TimeValue now = MCGetCurrentTime(mc, &scale);
    return double(now) / scale;
}

// The slack for readings taken while the clock runs, about 0.067 seconds.
constexpr double kFrame = 1.0 / 15;

TEST(Playback, TimeMovesWithTheClockAtTheRateAndStopsAtTheEnd) {
    OpenMovie movie(TwoSecondMovie());
    const struct {
        double rate;
        double start;
    } cases[] = {{1.0, 0.0}, {2.0, 0.0}, {-1.0, 2.0}, {0.5, 1.5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        // Each case has its own controller on the one shared movie, so it must set its start
        // itself: the case before left the time at an end.
        Controller mc(movie.get());
        TimeRecord start = Record(int64_t(c.start * 1000), 1000);
        MCDoAction(mc, mcActionGoToTime, &start);
        const Clock::time_point began = Clock::now();
        // Rates are 16.16 fixed point: 0.5 goes in as 32768 and -1.0 as -65536.
        ASSERT_EQ(MCDoAction(mc, mcActionPlay, Value(Fixed(c.rate * 65536))), noErr);
        EXPECT_TRUE(Playing(mc));
        EXPECT_EQ(GetMovieRate(movie.get()), Fixed(c.rate * 65536));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const double before = Seconds(Clock::now() - began);
        const double position = Position(mc);
        const double after = Seconds(Clock::now() - began);
        // The position was read between two clock readings, so it belongs between the places they
        // predict. Played backwards those swap: from 2.0 at rate -1, 0.40 and 0.41 seconds give
        // 1.60 and 1.59, hence min and max.
        EXPECT_GE(position, std::min(c.start + c.rate * before, c.start + c.rate * after) - 2 * kFrame);
        EXPECT_LE(position, std::max(c.start + c.rate * before, c.start + c.rate * after) + 2 * kFrame);
        // No idle calls in between: the end is where playing stops all the same.
        const double end = c.rate > 0 ? 2.0 : 0.0;
        // The movie time left, divided by the speed, is the real time left: from 1.7 at rate 0.5
        // that is 0.6 seconds, plus 0.1 to be past the end.
        std::this_thread::sleep_for(std::chrono::duration<double>(std::abs(end - position) / std::abs(c.rate) + 0.1));
        EXPECT_FALSE(Playing(mc));
        EXPECT_EQ(GetMovieRate(movie.get()), 0);
        EXPECT_NEAR(Position(mc), end, 1e-9);
    }
}

TEST(Playback, OnlyTheSelectionPlaysWhenAsked) {
    OpenMovie movie(TwoSecondMovie());
    Controller mc(movie.get());
    const TimeScale scale = GetMovieTimeScale(movie.get());
    // Start and duration, not start and end: the selection runs from 0.5 to 0.75 seconds.
    SetMovieSelection(movie.get(), scale / 2, scale / 4);
    MCDoAction(mc, mcActionSetPlaySelection, Value(1));
    // Outside the selection, playing starts at its beginning.
    ASSERT_EQ(MCDoAction(mc, mcActionPlay, Value(fixed1 * 2)), noErr);
    EXPECT_GE(Position(mc), 0.5);
    // At double rate the quarter second lasts 125 ms, so 60 ms falls inside it and the further 200
    // ms well past its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_TRUE(Playing(mc));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(Playing(mc));
    EXPECT_NEAR(Position(mc), 0.75, 1e-9);
    // Played again from its end, it starts over at the selection.
    ASSERT_EQ(MCDoAction(mc, mcActionPlay, Value(fixed1)), noErr);
    EXPECT_NEAR(Position(mc), 0.5, kFrame);
    // A null parameter reads as rate 0, which stops play.
    MCDoAction(mc, mcActionPlay, nullptr);
    EXPECT_FALSE(Playing(mc));
    // Looping goes round the selection instead of stopping.
    MCDoAction(mc, mcActionSetLooping, Value(1));
    // At rate 4 one round takes 62.5 ms, so after 150 ms play is in its third.
    ASSERT_EQ(MCDoAction(mc, mcActionPlay, Value(fixed1 * 4)), noErr);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(Playing(mc));
    EXPECT_GE(Position(mc), 0.5);
    EXPECT_LE(Position(mc), 0.75);
}

// Extreme 16.16 rates reach the ends at once and never wrap; stopping keeps the time reached.
TEST(Playback, ExtremeRatesStayWithinTheMovie) {
    OpenMovie movie(TwoSecondMovie());
    const TimeValue length = GetMovieDuration(movie.get());
    for (Fixed rate : {Fixed(INT32_MAX), Fixed(INT32_MIN), Fixed(1)}) {
        SCOPED_TRACE(rate);
        // From the middle there is one second to either end. The largest rate, nearly 32768,
        // covers some 655 seconds in 20 ms; a rate of 1/65536 hardly moves, so only its bounds are
        // checked.
        SetMovieTimeValue(movie.get(), length / 2);
        SetMovieRate(movie.get(), rate);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const TimeValue now = GetMovieTime(movie.get(), nullptr);
        EXPECT_GE(now, 0);
        EXPECT_LE(now, length);
        if (rate == INT32_MAX) {
            EXPECT_EQ(now, length);
        } else if (rate == INT32_MIN) {
            EXPECT_EQ(now, 0);
        }
        StopMovie(movie.get());
        // The earlier reading was taken while running, yet must match exactly: the extreme rates
        // already rest at an end, and the tiny one is too slow to reach another unit.
        EXPECT_EQ(GetMovieTime(movie.get(), nullptr), now);
    }
}

TEST(Playback, StartStopAndBeginningOfTheMovie) {
    OpenMovie movie(TwoSecondMovie());
    SetMovieTimeValue(movie.get(), 10);
    StartMovie(movie.get());
    EXPECT_EQ(GetMovieRate(movie.get()), fixed1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    StopMovie(movie.get());
    const TimeValue stopped = GetMovieTime(movie.get(), nullptr);
    EXPECT_GT(stopped, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(GetMovieTime(movie.get(), nullptr), stopped);
    // StartMovie plays at the preferred rate, so the next start runs at half speed.
    SetMoviePreferredRate(movie.get(), fixed1 / 2);
    StartMovie(movie.get());
    EXPECT_EQ(GetMovieRate(movie.get()), fixed1 / 2);
    GoToBeginningOfMovie(movie.get());
    // The movie is still running after the jump, so a fifteenth of a second is allowed instead of
    // exactly 0.
    EXPECT_LE(GetMovieTime(movie.get(), nullptr), GetMovieTimeScale(movie.get()) / 15);
    StopMovie(movie.get());
    // A new time scale keeps the time reached.
    SetMovieTimeValue(movie.get(), GetMovieTimeScale(movie.get()));
    StartMovie(movie.get());
    SetMovieTimeScale(movie.get(), 600);
    StopMovie(movie.get());
    // One second in is 600 units at the new scale; the slack of 120 units is 0.2 seconds for the
    // time spent running.
    EXPECT_NEAR(GetMovieTime(movie.get(), nullptr), 600, 600 * 0.2);
}

}  // namespace
