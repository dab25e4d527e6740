// The controller's references, actions, stepping, frame and hooks, and edit commands.
#include <cstring>
#include <vector>

#include "controller/controller_hooks.h"
#include "controller_support.h"

namespace {

using namespace controller_test;

TEST(Controller, StaleAndForeignReferencesAreRefused) {
    OpenMovie movie(TwoSecondMovie());
    ASSERT_NE(movie.get(), nullptr);
    MovieController stale = NewMovieController(movie.get(), nullptr, 0);
    ASSERT_NE(stale, nullptr);
    // Only the controller goes away here; its movie lives on, so `stale` is a reference that was
    // good a moment ago.
    DisposeMovieController(stale);
    // A movie's reference is no controller, nor is a made-up value.
    const MovieController refs[] = {nullptr, stale, reinterpret_cast<MovieController>(movie.get()),
                                    reinterpret_cast<MovieController>(uintptr_t(0xDEADBEEF))};
    for (MovieController mc : refs) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(mc));
        // The 77s are markers: a refused call must leave its output alone, and a 0 written by
        // mistake would show.
        int32_t info = 77;
        TimeScale scale = 77;
        EXPECT_EQ(MCGetControllerInfo(mc, &info), badComponentInstance);
        EXPECT_EQ(info, 77);
        EXPECT_EQ(MCDoAction(mc, mcActionPlay, Value(fixed1)), badComponentInstance);
        // Calls that return no error code can only answer with null or 0.
        EXPECT_EQ(MCGetIndMovie(mc, 0), nullptr);
        EXPECT_EQ(MCGetCurrentTime(mc, &scale), 0);
        EXPECT_EQ(scale, 77);
        EXPECT_EQ(MCIdle(mc), badComponentInstance);
        EXPECT_EQ(MCCut(mc), nullptr);
        EXPECT_EQ(MCUndo(mc), badComponentInstance);
        EXPECT_EQ(MCSetMovie(mc, movie.get(), nullptr, Point{}), badComponentInstance);
        EXPECT_EQ(qtcontroller::ControllerFrame(mc), nullptr);
        DisposeMovieController(mc);  // harmless
    }
    // One of the references was this movie's own and was sent a play action, so a rate of 0 shows
    // the action did not get through to the movie.
    EXPECT_EQ(GetMovieRate(movie.get()), 0);
}

TEST(Controller, HoldsOneMovieAndFollowsMCSetMovie) {
    OpenMovie first(TwoSecondMovie()), second(SoundOnlyMovie());
    // A controller can be made with no movie and be given one later.
    Controller mc(nullptr);
    EXPECT_EQ(MCGetIndMovie(mc, 0), nullptr);
    // The reference is good but there is nothing to play, hence invalidMovie and not the
    // badComponentInstance of a stale controller.
    EXPECT_EQ(MCDoAction(mc, mcActionPlay, Value(fixed1)), invalidMovie);
    EXPECT_EQ(MCSetMovie(mc, first.get(), nullptr, Point{}), noErr);
    EXPECT_EQ(MCGetIndMovie(mc, 0), first.get());
    // Index 0 is the only one that ever answers, as there is no second movie to hold.
    EXPECT_EQ(MCGetIndMovie(mc, 1), nullptr);
    EXPECT_EQ(Info(mc) & mcInfoHasSound, mcInfoHasSound);
    EXPECT_EQ(MCSetMovie(mc, second.get(), nullptr, Point{}), noErr);
    EXPECT_EQ(MCGetIndMovie(mc, 0), second.get());
    // A reference that is no movie leaves the controller as it was.
    EXPECT_EQ(MCSetMovie(mc, reinterpret_cast<Movie>(uintptr_t(12345)), nullptr, Point{}), invalidMovie);
    EXPECT_EQ(MCGetIndMovie(mc, 0), second.get());
}

TEST(Controller, ActionsSetAndAnswer) {
    OpenMovie movie(TwoSecondMovie());
    Controller mc(movie.get());
    const TimeScale scale = GetMovieTimeScale(movie.get());
    // The expected times below are fractions and multiples of the scale, so 0 would make them
    // meaningless.
    ASSERT_GT(scale, 0);

    // Times arrive in any scale and are clamped to the movie.
    const struct {
        int64_t value;
        TimeScale scale;
        TimeValue expected;
    } times[] = {{1, 2, scale / 2},
                 {3 * int64_t(scale), scale, 2 * scale},
                 {-5, scale, 0},
                 {int64_t(1) << 40, scale, 2 * scale}};
    // 1 at scale 2 is half a second, so scale / 2. Three seconds is past the two-second end and
    // gives 2 * scale, and -5 gives 0. The last value does not fit 32 bits: its low half is 0, so
    // cutting it down before clamping would land at the start and not at the end.
    for (const auto &t : times) {
        SCOPED_TRACE(t.value);
        TimeRecord record = Record(t.value, t.scale);
        EXPECT_EQ(MCDoAction(mc, mcActionGoToTime, &record), noErr);
        TimeScale got = 0;
        EXPECT_EQ(MCGetCurrentTime(mc, &got), t.expected);
        EXPECT_EQ(got, scale);
    }

    // The volume answers 16 bits and leaves the rest of a wider value alone.
    for (int16_t volume : {int16_t(0), int16_t(128), int16_t(256), int16_t(-256)}) {
        EXPECT_EQ(MCDoAction(mc, mcActionSetVolume, Value(volume)), noErr);
        int32_t answer = 0;
        EXPECT_EQ(MCDoAction(mc, mcActionGetVolume, &answer), noErr);
        // The answer starts as 0 and only its low 16 bits are written, so -256 reads back as
        // 0xFF00, which is 65280. An answer sign-extended to 32 bits would give -256 and fail.
        EXPECT_EQ(answer, int32_t(uint16_t(volume)));
    }

    // The begin time comes in quarters of a second and the duration in the movie's own scale, so
    // the first has to be converted: 1 at scale 4 becomes scale / 4.
    TimeRecord begin = Record(1, 4), duration = Record(scale / 2, scale);
    EXPECT_EQ(MCDoAction(mc, mcActionSetSelectionBegin, &begin), noErr);
    EXPECT_EQ(MCDoAction(mc, mcActionSetSelectionDuration, &duration), noErr);
    TimeValue selectionTime = 0, selectionDuration = 0;
    // Read from the movie and not the controller, to show that the actions set the movie's own
    // selection.
    GetMovieSelection(movie.get(), &selectionTime, &selectionDuration);
    EXPECT_EQ(selectionTime, scale / 4);
    EXPECT_EQ(selectionDuration, scale / 2);
    TimeRecord answer{};
    EXPECT_EQ(MCDoAction(mc, mcActionGetSelectionBegin, &answer), noErr);
    EXPECT_EQ(ValueOf(answer), scale / 4);
    EXPECT_EQ(answer.scale, scale);
    // Besides value and scale, the answer names the movie's time base.
    EXPECT_EQ(answer.base, GetMovieTimeBase(movie.get()));
    EXPECT_EQ(MCDoAction(mc, mcActionGetSelectionDuration, &answer), noErr);
    EXPECT_EQ(ValueOf(answer), scale / 2);

    // Booleans come as the value zero-extended: only the low byte counts.
    Boolean playSelection = 9;
    // 0x100 has a low byte of 0 and so means false, though the whole value is not zero. The 9 put
    // in beforehand shows that the answer was really written.
    EXPECT_EQ(MCDoAction(mc, mcActionSetPlaySelection, Value(0x100)), noErr);
    EXPECT_EQ(MCDoAction(mc, mcActionGetPlaySelection, &playSelection), noErr);
    EXPECT_EQ(playSelection, 0);
    EXPECT_EQ(MCDoAction(mc, mcActionSetPlaySelection, Value(1)), noErr);
    EXPECT_EQ(MCDoAction(mc, mcActionGetPlaySelection, &playSelection), noErr);
    EXPECT_EQ(playSelection, 1);

    int32_t flags = 0;
    // Flags go in as the parameter itself but come out through a pointer, like the other answers.
    EXPECT_EQ(MCDoAction(mc, mcActionSetFlags, Value(mcFlagSuppressStepButtons | mcFlagsDontInvalidate)), noErr);
    EXPECT_EQ(MCDoAction(mc, mcActionGetFlags, &flags), noErr);
    EXPECT_EQ(flags, mcFlagSuppressStepButtons | mcFlagsDontInvalidate);

    // Answers need somewhere to go; unknown actions are refused.
    for (int16_t action : {mcActionGetVolume, mcActionGetSelectionBegin, mcActionGoToTime, mcActionGetFlags})
        EXPECT_EQ(MCDoAction(mc, action, nullptr), paramErr) << action;
    // An unknown action is refused for its number, before the null parameter matters: the answer
    // is badComponentSelector and not paramErr.
    EXPECT_EQ(MCDoAction(mc, 9999, nullptr), badComponentSelector);
    EXPECT_EQ(MCDoAction(mc, -1, nullptr), badComponentSelector);
}

TEST(Controller, EditingBitFollowsMCEnableEditing) {
    OpenMovie movie(TwoSecondMovie());
    Controller mc(movie.get());
    EXPECT_EQ(Info(mc) & mcInfoEditingEnabled, 0);
    // Any non-zero value turns editing on; 7 shows that the argument is not taken for the bit
    // itself.
    EXPECT_EQ(MCEnableEditing(mc, 7), noErr);
    EXPECT_EQ(Info(mc) & mcInfoEditingEnabled, mcInfoEditingEnabled);
    EXPECT_TRUE(MCIsEditingEnabled(mc));
    EXPECT_EQ(MCEnableEditing(mc, 0), noErr);
    EXPECT_EQ(Info(mc) & mcInfoEditingEnabled, 0);
}

TEST(Controller, StepsFrameByFrameAndStopsAtTheEnds) {
    OpenMovie movie(TwoSecondMovie());
    Controller mc(movie.get());
    const TimeScale scale = GetMovieTimeScale(movie.get());
    // Adding 14 before dividing by 15 rounds up to the first time unit inside frame n. At a scale
    // of 1000, frame 1 starts at 66.67, so the result is 67. The product is taken in 64 bits so
    // that it cannot overflow.
    auto frameStart = [&](int n) { return TimeValue((int64_t(n) * scale + 14) / 15); };
    const struct {
        int32_t steps;
        int expectedFrame;
    } cases[] = {{1, 1}, {1, 2}, {5, 7}, {-2, 5}, {-100, 0}, {100, 29}};
    // The cases build on one another: from frame 0 the steps reach 1, 2, 7 and 5, then -100 stops
    // at frame 0 and 100 at the last frame, 29.
    for (const auto &c : cases) {
        EXPECT_EQ(MCDoAction(mc, mcActionStep, Value(c.steps)), noErr);
        const TimeValue now = MCGetCurrentTime(mc, nullptr);
        // Every frame lasts 1/15 s: stepping lands on a frame's start.
        EXPECT_NEAR(now, frameStart(c.expectedFrame), 1) << c.steps;
    }
    // From any time, one step shows the next frame (frame n shows from n/15 s on).
    const TimeValue length = GetMovieDuration(movie.get());
    // The inverse of frameStart, rounding down: at a scale of 1000, time 66 still shows frame 0
    // and time 67 shows frame 1.
    auto shown = [&](TimeValue t) { return int(int64_t(t) * 15 / scale); };
    // A stride of 7 units tries times inside frames and not just their starts, where a step
    // reckoned from the time instead of the frame could skip or repeat a frame.
    for (TimeValue t = 0; t < length; t += 7) {
        SetMovieTimeValue(movie.get(), t);
        MCDoAction(mc, mcActionStep, Value(1));
        // At the last frame a step forward stays on 29, as a step back below stays on 0.
        EXPECT_EQ(shown(MCGetCurrentTime(mc, nullptr)), std::min(shown(t) + 1, 29)) << t;
        // The step forward moved the time, so it is set back before the step the other way is
        // tried.
        SetMovieTimeValue(movie.get(), t);
        MCDoAction(mc, mcActionStep, Value(-1));
        EXPECT_EQ(shown(MCGetCurrentTime(mc, nullptr)), std::max(shown(t) - 1, 0)) << t;
    }
    // Stepping stops playing.
    EXPECT_EQ(MCDoAction(mc, mcActionPlay, Value(fixed1)), noErr);
    EXPECT_EQ(MCDoAction(mc, mcActionStep, Value(1)), noErr);
    EXPECT_FALSE(Playing(mc));
}

// The controller's frame, row by row, against the movie's picture at `time` drawn into the same box.
void ExpectFrameIsMoviePictureAt(MovieController mc, Movie movie, TimeValue time) {
    // The frame belongs to the controller and is not disposed here, unlike `expected`.
    GWorldPtr frame = qtcontroller::ControllerFrame(mc);
    ASSERT_NE(frame, nullptr);
    // The layer's own call must give the same world, not a copy.
    EXPECT_EQ(QTLayerControllerFrame(mc), frame);
    PixMapHandle pixels = GetGWorldPixMap(frame);
    EXPECT_EQ((*pixels)->bounds.right, 160);
    EXPECT_EQ((*pixels)->bounds.bottom, 120);

    GWorldPtr expected = nullptr;
    // A Rect lists top, left, bottom, right, so the height of 120 comes before the width of 160.
    const Rect bounds{0, 0, 120, 160};
    ASSERT_EQ(QTNewGWorld(&expected, 32, &bounds, nullptr, nullptr, 0), noErr);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // The current port is state shared with other drawing code, so it is saved here and put back
    // once the picture is drawn.
    GetGWorld(&port, &device);
    // DrawPicture draws into the current port, so the comparison world has to be made current
    // first.
    SetGWorld(expected, nullptr);
    PicHandle picture = GetMoviePict(movie, time);
    ASSERT_NE(picture, nullptr);
    DrawPicture(picture, &bounds);
    KillPicture(picture);
    SetGWorld(port, device);
    PixMapHandle want = GetGWorldPixMap(expected);
    // Rows are compared one at a time, 160 pixels of 4 bytes each, because the two worlds may
    // differ in row length and the padding after a row means nothing.
    for (int y = 0; y < 120; ++y)
        ASSERT_EQ(std::memcmp(GetPixBaseAddr(pixels) + y * GetPixRowBytes(pixels),
                              GetPixBaseAddr(want) + y * GetPixRowBytes(want), 160 * 4),
                  0)
            << "row " << y;
    DisposeGWorld(expected);
}

// The frame the controller shows is the movie's picture at its current time.
TEST(Controller, FrameIsTheMoviePictureAtTheCurrentTime) {
    OpenMovie movie(TwoSecondMovie());
    Controller mc(movie.get());
    // A time value equal to the scale is one second, the middle of the movie, where frame 15
    // starts.
    SetMovieTimeValue(movie.get(), GetMovieTimeScale(movie.get()));
    ExpectFrameIsMoviePictureAt(mc, movie.get(), GetMovieTimeScale(movie.get()));
}

// Nothing is shown at a movie's end time itself, so a movie played to its end went white.
TEST(Controller, AMovieStoppedAtItsEndShowsItsLastFrame) {
    OpenMovie movie(TwoSecondMovie());
    Controller mc(movie.get());
    const TimeValue duration = GetMovieDuration(movie.get());
    SetMovieTimeValue(movie.get(), duration);
    // The movie's time stays at the duration itself; only the picture to compare with is taken one
    // unit earlier, where the last frame still shows.
    ExpectFrameIsMoviePictureAt(mc, movie.get(), duration - 1);
}

// State shared by a test and its two hooks, which reach it through their context pointer. The test
// sets `draw` and `takeInput` to choose what the hooks return, and reads what they recorded.
struct HookLog {
    int renders = 0;
    bool draw = true;
    std::vector<qtcontroller::ControllerInput> inputs;
    bool takeInput = true;
};

// Returning true says the hook has drawn the frame; false leaves the drawing to the controller.
// The count goes up before that choice, so a declined call is counted too.
bool Render(void *context, GWorldPtr frame) {
    auto *log = static_cast<HookLog *>(context);
    ++log->renders;
    if (!log->draw)
        return false;
    PixMapHandle pixels = GetGWorldPixMap(frame);
    // One row is enough to recognise the hook's work, and GetPixRowBytes for one row stays within
    // the frame's pixels.
    std::memset(GetPixBaseAddr(pixels), 0x11, size_t(GetPixRowBytes(pixels)));  // the first row
    return true;
}

// Keeps a copy of the input and answers whether it was taken; with false the controller goes on to
// handle it itself.
bool Handle(void *context, const qtcontroller::ControllerInput &input) {
    auto *log = static_cast<HookLog *>(context);
    log->inputs.push_back(input);
    return log->takeInput;
}

TEST(Controller, HooksDrawTheFrameAndTakeInputFirst) {
    OpenMovie movie(TwoSecondMovie());
    Controller mc(movie.get());
    HookLog log;
    qtcontroller::SetControllerFrameRenderer(mc, &Render, &log);
    GWorldPtr frame = qtcontroller::ControllerFrame(mc);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(log.renders, 1);
    EXPECT_EQ(uint8_t(GetPixBaseAddr(GetGWorldPixMap(frame))[0]), 0x11);
    qtcontroller::ControllerFrame(mc);
    EXPECT_EQ(log.renders, 1) << "the same time needs no new frame";
    // The time has not changed, so only this call makes the controller ask the renderer again.
    qtcontroller::InvalidateControllerFrame(mc);
    qtcontroller::ControllerFrame(mc);
    EXPECT_EQ(log.renders, 2);
    // A renderer that declines leaves the movie's picture (white around the test pattern's corner).
    log.draw = false;
    qtcontroller::InvalidateControllerFrame(mc);
    frame = qtcontroller::ControllerFrame(mc);
    // The renderer had filled the whole first row with 0x11, so this byte would still hold it if
    // the old frame had been kept.
    EXPECT_NE(uint8_t(GetPixBaseAddr(GetGWorldPixMap(frame))[1]), 0x11);
    // Null takes the renderer out, so the input checks below run with the controller's own
    // drawing.
    qtcontroller::SetControllerFrameRenderer(mc, nullptr, nullptr);

    qtcontroller::SetControllerInputHandler(mc, &Handle, &log);
    qtcontroller::ControllerInput right;
    right.kind = qtcontroller::kInputKey;
    right.key = qtcontroller::kKeyRight;
    // True means that somebody took the key, be it the handler or the controller, so the movie's
    // time is what tells the two apart.
    EXPECT_TRUE(qtcontroller::ControllerTakeInput(mc, right));
    EXPECT_EQ(log.inputs.size(), 1u);
    EXPECT_EQ(MCGetCurrentTime(mc, nullptr), 0) << "the handler took the key";
    // The same key now passes the handler by and reaches the controller, which steps forward.
    log.takeInput = false;
    EXPECT_TRUE(qtcontroller::ControllerTakeInput(mc, right));
    EXPECT_GT(MCGetCurrentTime(mc, nullptr), 0) << "the controller stepped";
    // Copied from `right`, so only the key differs.
    qtcontroller::ControllerInput space = right;
    space.key = ' ';
    // The handler declines this one too, and the controller uses the space bar as a switch: the
    // first press plays and the second stops.
    EXPECT_TRUE(qtcontroller::ControllerTakeInput(mc, space));
    EXPECT_TRUE(Playing(mc));
    EXPECT_TRUE(qtcontroller::ControllerTakeInput(mc, space));
    EXPECT_FALSE(Playing(mc));
    // Shift+arrows take the frames passed into the selection.
    qtcontroller::ControllerInput extend = right;
    extend.shift = true;
    // Read after playing has stopped, so that it is the fixed end of the selection.
    const TimeValue from = MCGetCurrentTime(mc, nullptr);
    // The first step starts the selection at `from`, and the second must lengthen it instead of
    // starting over. It then reaches from the old time to the current one.
    EXPECT_TRUE(qtcontroller::ControllerTakeInput(mc, extend));
    EXPECT_TRUE(qtcontroller::ControllerTakeInput(mc, extend));
    TimeValue begin = 0, duration = 0;
    GetMovieSelection(movie.get(), &begin, &duration);
    EXPECT_EQ(begin, from);
    EXPECT_EQ(begin + duration, MCGetCurrentTime(mc, nullptr));
    EXPECT_GT(duration, 0);
}

TEST(Controller, MovieWithoutPicturesHasNoFrameButPlays) {
    OpenMovie movie(SoundOnlyMovie());
    ASSERT_NE(movie.get(), nullptr);
    Controller mc(movie.get());
    // With no picture track there is nothing to show, and null is the normal answer here, not an
    // error.
    EXPECT_EQ(qtcontroller::ControllerFrame(mc), nullptr);
    EXPECT_EQ(MCDoAction(mc, mcActionPlay, Value(fixed1)), noErr);
    EXPECT_TRUE(Playing(mc));
    EXPECT_EQ(MCDoAction(mc, mcActionStep, Value(1)), noErr);  // a tenth of a second without frames
    EXPECT_EQ(MCGetCurrentTime(mc, nullptr), GetMovieTimeScale(movie.get()) / 10);
    // Without a display no window opens; asking for one says so.
    EXPECT_EQ(MCSetVisible(mc, 1), paramErr);
    EXPECT_FALSE(MCGetVisible(mc));
}

// Sample bytes overwritten: the movie opens and plays, and its frames show what can be decoded
// without failing. A file cut short before its movie resource opens as nothing.
TEST(Controller, DamagedMoviesPlayWhatTheyCan) {
    // With faststart the movie resource comes before the samples, so damage further back leaves it
    // whole. TwoSecondMovie is made without that flag and has it at the end.
    const std::string whole = Fixture("faststart.mov",
                                      "-f lavfi -i testsrc=size=160x120:rate=15:duration=2 -c:v mjpeg "
                                      "-movflags +faststart");
    const auto size = std::filesystem::file_size(whole);
    const std::string garbled = ScratchPath("garbled.mov");
    // An earlier run's file is replaced, so the damage is always done to a fresh copy.
    std::filesystem::copy_file(whole, garbled, std::filesystem::copy_options::overwrite_existing);
    // The mode "r+b" writes over bytes in place; "wb" would empty the file first.
    if (FILE *file = std::fopen(garbled.c_str(), "r+b")) {
        std::fseek(file, long(size / 2), SEEK_SET);
        // The noise starts at the middle and covers a third of the file: with 600000 bytes, those
        // from 300000 to 500000. The length does not change, so the sample positions in the
        // resource still lie within the file.
        const std::vector<char> noise(size / 3, '\x5A');
        std::fwrite(noise.data(), 1, noise.size(), file);
        std::fclose(file);
    }
    OpenMovie movie(garbled);
    ASSERT_NE(movie.get(), nullptr);
    Controller mc(movie.get());
    // The last frame is asked for one unit before the end, as nothing is shown at the end time
    // itself.
    SetMovieTimeValue(movie.get(), GetMovieDuration(movie.get()) - 1);
    // Only the presence of a frame is checked; what a damaged sample looks like is left open.
    EXPECT_NE(qtcontroller::ControllerFrame(mc), nullptr);
    EXPECT_EQ(MCDoAction(mc, mcActionStep, Value(-3)), noErr);
    EXPECT_NE(qtcontroller::ControllerFrame(mc), nullptr);
    // Rates are 16.16 fixed-point numbers, so this plays at eight times normal speed.
    EXPECT_EQ(MCDoAction(mc, mcActionPlay, Value(fixed1 * 8)), noErr);
    EXPECT_TRUE(Playing(mc));

    const std::string noMovie = ScratchPath("nomovie.mov");
    std::filesystem::copy_file(TwoSecondMovie(), noMovie, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(noMovie, std::filesystem::file_size(noMovie) / 2);  // the resource is last
    OpenMovie none(noMovie);
    // Opening fails without a crash, and the object just holds a null movie.
    EXPECT_EQ(none.get(), nullptr);
    // Null makes a controller without a movie, but a made-up reference makes no controller at all.
    EXPECT_EQ(NewMovieController(reinterpret_cast<Movie>(uintptr_t(0x3000123)), nullptr, 0), nullptr);
}

// Edit commands stand on the layer's movie editing; without it they give their neutral results and
// the movie stays as it was.
TEST(Controller, EditCommandsNeedEditingAndASelection) {
    OpenMovie movie(TwoSecondMovie());
    Controller mc(movie.get());
    const TimeValue length = GetMovieDuration(movie.get());
    const TimeScale scale = GetMovieTimeScale(movie.get());
    // Selects from half a second to one second, well inside the two-second movie, so a cut leaves
    // material on both sides.
    SetMovieSelection(movie.get(), scale / 2, scale / 2);
    // Not enabled: nothing changes.
    EXPECT_EQ(MCCut(mc), nullptr);
    // A selection is there, so it is the missing permission to edit that refuses these calls.
    EXPECT_NE(MCClear(mc), noErr);
    EXPECT_NE(MCUndo(mc), noErr);
    EXPECT_NE(MCTrimMovieSegment(mc), noErr);
    EXPECT_EQ(GetMovieDuration(movie.get()), length);
    MCEnableEditing(mc, 1);
    // A cut returns the selected part as a new movie, which the caller owns and has to dispose.
    Movie cut = MCCut(mc);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(GetMovieDuration(cut), scale / 2);
    // What was cut must be gone from the movie: two seconds less half a second leaves one and a
    // half.
    EXPECT_EQ(GetMovieDuration(movie.get()), length - scale / 2);
    EXPECT_EQ(Info(mc) & mcInfoUndoAvailable, mcInfoUndoAvailable);
    // Undo brings back the length from before the cut, while `cut` remains a movie of its own.
    EXPECT_EQ(MCUndo(mc), noErr);
    EXPECT_EQ(GetMovieDuration(movie.get()), length);
    EXPECT_EQ(MCUndo(mc), noErr);  // the second undo redoes
    EXPECT_EQ(GetMovieDuration(movie.get()), length - scale / 2);
    DisposeMovie(cut);
}

}  // namespace
