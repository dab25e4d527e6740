// Flatten: atom order, what ffprobe and ffmpeg make of the new file, no reference to another file,
// and an existing destination that survives a flatten that fails or is cancelled. Progress
// procedures: the messages, cancel, and the default bar on a terminal only.
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include "editing_fixture.h"
#include "qt/layer.h"

namespace {

using namespace editing_test;

struct Calls {
    std::vector<int16_t> messages;
    std::vector<Fixed> done;
    int cancelAfter = -1;  // answers non-zero at this update
};

OSErr Record(Movie, int16_t message, int16_t, Fixed percentDone, long refcon) {
    auto *calls = reinterpret_cast<Calls *>(refcon);
    calls->messages.push_back(message);
    if (message == movieProgressUpdatePercent) {
        calls->done.push_back(percentDone);
        if (int(calls->done.size()) - 1 == calls->cancelAfter)
            return 1;
    }
    return noErr;
}

const MovieProgressUPP kDefault = reinterpret_cast<MovieProgressUPP>(intptr_t(-1));

class FlattenTest : public MovieTest {
protected:
    // Video from two files (one referred to) and a sound track.
    void SetUp() override {
        MovieTest::SetUp();
        b_ = std::make_unique<BuiltMovie>(PathOf("b.mov"), 1000);
        AddVideoTrack(b_->movie, 1, 5, 30, 3);
        b_->Save();
        a_ = std::make_unique<BuiltMovie>(PathOf("a.mov"), 600);
        AddVideoTrack(a_->movie, 0, 10, 600, 60);
        ASSERT_EQ(InsertMovieSegment(b_->movie, a_->movie, 100, 300, 300), noErr);
        AddSoundTrack(a_->movie, 8000, 1.3, 500);
        a_->Save();
    }
    void TearDown() override {
        a_.reset();
        b_.reset();
        MovieTest::TearDown();
    }
    OSErr Flatten(const std::string &path, long flags, long create = createMovieFileDeleteCurFile) {
        const FSSpec spec = SpecOf(path);
        Movie flat = FlattenMovieData(a_->movie, flags, &spec, kMovieFileCreator, smRoman, create);
        const OSErr err = GetMoviesError();
        EXPECT_EQ(flat == nullptr, err != noErr);
        DisposeMovie(flat);
        return err;
    }
    std::unique_ptr<BuiltMovie> a_, b_;
};

TEST_F(FlattenTest, SelfContainedFileInEitherOrder) {
    for (bool fastStart : {true, false}) {
        SCOPED_TRACE(fastStart ? "fast start" : "movie last");
        const std::string path = PathOf(fastStart ? "fast.mov" : "last.mov");
        ASSERT_EQ(Flatten(path, flattenAddMovieToDataFork | (fastStart ? flattenForceMovieResourceBeforeMovieData : 0)),
                  noErr);
        const std::vector<std::string> order = fastStart ? std::vector<std::string>{"ftyp", "moov", "mdat"}
                                                         : std::vector<std::string>{"ftyp", "mdat", "moov"};
        EXPECT_EQ(AtomOrder(path), order);
        // No other file is named, and ffmpeg needs none.
        const std::vector<uint8_t> bytes = FileBytes(path);
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::begin("b.mov"), std::end("b.mov") - 1), bytes.end());
        const auto before = ProbeStreams(a_->path), after = ProbeStreams(path);
        ASSERT_EQ(after.size(), 2u);
        ASSERT_EQ(before.size(), after.size());
        EXPECT_EQ(ProbeTag(path, "format=duration"), ProbeTag(a_->path, "format=duration"));
        // ffmpeg shows what the layer showed before, at the middle of every fortieth of a second.
        const std::vector<int> frames = FfmpegLevels(path, 40, false);
        int compared = 0;
        for (size_t k = 1; k < frames.size() && TimeValue(k * 15) < GetMovieDuration(a_->movie); k += 2)
            if (const int layer = LayerLevel(a_->movie, TimeValue(k * 15)); layer >= 0) {
                EXPECT_NEAR(frames[k], layer, 2) << k;
                ++compared;
            }
        EXPECT_GT(compared, 20);
        OpenedMovie flat = OpenMovie(path);
        ASSERT_EQ(flat.error, noErr);
        EXPECT_EQ(GetMovieDuration(flat.movie), GetMovieDuration(a_->movie));
        for (TimeValue t = 30; t < GetMovieDuration(a_->movie); t += 60)
            EXPECT_EQ(LayerLevel(flat.movie, t), LayerLevel(a_->movie, t)) << t;
        flat.Close();
    }
}

TEST_F(FlattenTest, OntoTheMoviesOwnFile) {
    std::vector<int> shown;
    for (TimeValue t = 30; t < GetMovieDuration(a_->movie); t += 60)
        shown.push_back(LayerLevel(a_->movie, t));
    ASSERT_EQ(Flatten(a_->path, flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData), noErr);
    EXPECT_EQ(AtomOrder(a_->path), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    std::vector<int> after;
    for (TimeValue t = 30; t < GetMovieDuration(a_->movie); t += 60)
        after.push_back(LayerLevel(a_->movie, t));
    EXPECT_EQ(after, shown);
    // The open movie keeps working with its file: later edits and writes land in the new one.
    EXPECT_EQ(UpdateMovieResource(a_->movie, a_->refNum, movieInDataForkResID, nullptr), noErr);
    // It is still the file's editor: a second one is turned away, readers are not.
    OpenedMovie second = OpenMovie(a_->path);
    EXPECT_EQ(second.error, opWrErr);
    OpenedMovie reopened = OpenMovie(a_->path, fsRdPerm);
    ASSERT_EQ(reopened.error, noErr);
    EXPECT_EQ(LayerLevel(reopened.movie, 30), shown[0]);
    reopened.Close();
}

// Flatten writes through the layer's one write path: a process stopped anywhere in its writes
// leaves the file it was to replace as it was, never part of the new one.
TEST_F(FlattenTest, StoppedMidWriteLeavesTheDestinationAsItWas) {
    constexpr int kStoppedStatus = 86;
    ASSERT_EQ(Flatten(PathOf("whole.mov"), flattenAddMovieToDataFork), noErr);
    const uint64_t size = std::filesystem::file_size(PathOf("whole.mov"));
    const std::string target = PathOf("stopped.mov");
    const std::vector<uint8_t> before = {1, 2, 3, 4};
    for (const uint64_t bytes : {uint64_t(1), uint64_t(48), size / 2, size - 1}) {
        SCOPED_TRACE(bytes);
        WriteFileBytes(target, before);
        const pid_t child = fork();
        if (child == 0) {
            QTLayerStopAfterWrittenBytes(bytes);
            const FSSpec spec = SpecOf(target);
            FlattenMovieData(a_->movie, flattenAddMovieToDataFork, &spec, kMovieFileCreator, smRoman,
                             createMovieFileDeleteCurFile);
            _exit(0);
        }
        int status = -1;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kStoppedStatus) << status;
        EXPECT_EQ(FileBytes(target), before);
    }
}

// A destination that exists is replaced only by a complete file.
TEST_F(FlattenTest, ExistingDestinationSurvivesFailure) {
    const std::string target = PathOf("kept/target.mov");
    std::filesystem::create_directories(PathOf("kept"));
    WriteFileBytes(target, {1, 2, 3, 4});
    struct Case {
        const char *name;
        std::function<OSErr()> flatten;
        OSErr error;
    };
    Calls calls;
    calls.cancelAfter = 1;
    const std::vector<Case> cases = {
        {"cancelled",
         [&] {
             SetMovieProgressProc(a_->movie, &Record, long(&calls));
             const OSErr err = Flatten(target, flattenAddMovieToDataFork);
             SetMovieProgressProc(a_->movie, nullptr, 0);
             return err;
         },
         userCanceledErr},
        {"no replacing asked", [&] { return Flatten(target, flattenAddMovieToDataFork, 0); }, dupFNErr},
        {"read-only folder",
         [&] {
             std::filesystem::permissions(PathOf("kept"),
                                          std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
             const OSErr err = Flatten(target, flattenAddMovieToDataFork);
             std::filesystem::permissions(PathOf("kept"), std::filesystem::perms::owner_all);
             return err;
         },
         geteuid() == 0 ? OSErr(noErr) : OSErr(permErr)},
        {"file size limit as a full disk",
         [&] {
             // In a child, so that the limit binds nobody else.
             const pid_t child = fork();
             if (child == 0) {
                 signal(SIGXFSZ, SIG_IGN);
                 const rlimit limit{4096, 4096};
                 setrlimit(RLIMIT_FSIZE, &limit);
                 _exit(Flatten(target, flattenAddMovieToDataFork) == noErr ? 0 : 1);
             }
             int status = 0;
             waitpid(child, &status, 0);
             return WIFEXITED(status) && WEXITSTATUS(status) == 1 ? OSErr(ioErr) : OSErr(noErr);
         },
         ioErr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error == noErr)
            continue;  // root enters read-only folders
        const OSErr err = c.flatten();
        EXPECT_NE(err, noErr);
        if (c.error != ioErr && c.error != permErr) {
            EXPECT_EQ(err, c.error);
        }
        EXPECT_EQ(FileBytes(target), (std::vector<uint8_t>{1, 2, 3, 4}));
        // No temporary file is left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(PathOf("kept")), {}), 1);
    }
    ASSERT_EQ(Flatten(target, flattenAddMovieToDataFork), noErr);
    EXPECT_GT(FileBytes(target).size(), 4u);
}

// The procedure is told open, updates rising to 1, then close; it stays installed for later
// operations, and the default one draws only on a terminal.
TEST_F(FlattenTest, ProgressProcedure) {
    Calls calls;
    SetMovieProgressProc(a_->movie, &Record, long(&calls));
    ASSERT_EQ(Flatten(PathOf("p.mov"), flattenAddMovieToDataFork), noErr);
    ASSERT_GE(calls.messages.size(), 3u);
    EXPECT_EQ(calls.messages.front(), movieProgressOpen);
    EXPECT_EQ(calls.messages.back(), movieProgressClose);
    EXPECT_TRUE(std::is_sorted(calls.done.begin(), calls.done.end()));
    EXPECT_EQ(calls.done.back(), fixed1);
    // Still installed: an insertion that copies samples reports too, and a cancel undoes it.
    calls = Calls{};
    calls.cancelAfter = 0;
    Track track = GetMovieIndTrack(a_->movie, 1);
    const TimeValue duration = GetMovieDuration(a_->movie);
    BeginMediaEdits(GetTrackMedia(track));
    EXPECT_EQ(InsertTrackSegment(GetMovieIndTrack(b_->movie, 1), track, 0, 500, 0), userCanceledErr);
    EndMediaEdits(GetTrackMedia(track));
    EXPECT_EQ(calls.messages.front(), movieProgressOpen);
    EXPECT_EQ(calls.messages.back(), movieProgressClose);
    EXPECT_EQ(GetMovieDuration(a_->movie), duration);
}

// Runs a flatten with the default procedure in a child whose stderr is a pseudo-terminal or a
// pipe; gives what the child wrote.
std::string DefaultProgressOutput(const std::string &from, const std::string &to, bool terminal) {
    int master = -1, pipeEnds[2] = {-1, -1};
    pid_t child;
    if (terminal) {
        child = forkpty(&master, nullptr, nullptr, nullptr);
    } else {
        EXPECT_EQ(pipe(pipeEnds), 0);
        child = fork();
    }
    if (child == 0) {
        if (!terminal)
            dup2(pipeEnds[1], STDERR_FILENO);
        // The test's own process edits the file: this one only reads it.
        OpenedMovie movie = OpenMovie(from, fsRdPerm);
        SetMovieProgressProc(movie.movie, kDefault, 0);
        const FSSpec spec = SpecOf(to);
        Movie flat = FlattenMovieData(movie.movie, flattenAddMovieToDataFork, &spec, kMovieFileCreator, smRoman,
                                      createMovieFileDeleteCurFile);
        _exit(flat != nullptr ? 0 : 1);
    }
    const int fd = terminal ? master : pipeEnds[0];
    if (!terminal)
        close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        output.append(buffer, size_t(got));
    close(fd);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return output;
}

TEST_F(FlattenTest, DefaultProgressBarOnATerminalOnly) {
    const std::string onTerminal = DefaultProgressOutput(a_->path, PathOf("t.mov"), true);
    EXPECT_NE(onTerminal.find("Flattening ["), std::string::npos) << onTerminal;
    EXPECT_NE(onTerminal.find("100%"), std::string::npos) << onTerminal;
    EXPECT_EQ(DefaultProgressOutput(a_->path, PathOf("u.mov"), false), "");
}

}  // namespace
