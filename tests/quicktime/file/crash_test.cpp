// Writes stopped at any byte: a child process appends frames and commits, and the layer ends it at
// the N-th byte it writes, in the middle of a write if need be. After every stop the file must open
// here, and in ffprobe, as one of the movies committed along the way, never an older one than an
// earlier stop gave, and take further edits. The same for a disk that fills up.
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "movie_support.h"
#include "qt/layer.h"

namespace {

constexpr OSType kRaw = 0x72617720;  // 'raw '
constexpr OSType kTitle = OSType(kUserDataTextFullName);
constexpr int kStoppedStatus = 86;

struct FrameSize {
    int16_t width, height;
};

// Frame i as 24-bit rows, every byte telling frame, row and column.
std::string RawFrame(int i, FrameSize size) {
    std::string bytes;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width * 3; ++x)
            bytes += char(i * 7 + y * 29 + x * 3);
    return bytes;
}

Handle RawDescription(FrameSize size) {
    Handle h = NewHandleClear(sizeof(ImageDescription));
    auto *d = reinterpret_cast<ImageDescription *>(*h);
    d->idSize = sizeof(ImageDescription);
    d->cType = kRaw;
    d->width = size.width;
    d->height = size.height;
    d->hRes = d->vRes = 72 << 16;
    d->frameCount = 1;
    d->depth = 24;
    d->clutID = -1;
    return h;
}

// Appends frames `from` to `to` - 1 to the movie's first track, one per time unit of its media.
OSErr AppendFrames(Movie movie, int from, int to, FrameSize size) {
    Track track = GetMovieIndTrack(movie, 1);
    Media media = GetTrackMedia(track);
    Handle description = RawDescription(size);
    OSErr err = BeginMediaEdits(media);
    const TimeValue start = GetMediaDuration(media);
    for (int i = from; i < to && err == noErr; ++i) {
        const std::string bytes = RawFrame(i, size);
        Handle frame = HandleOf(bytes);
        err = AddMediaSample(media, frame, 0, uint32_t(bytes.size()), 1, description, 1, 0, nullptr);
        EXPECT_EQ(GetMoviesError(), err);  // a refused write is the layer's error at once
        DisposeHandle(frame);
    }
    DisposeHandle(description);
    const TimeValue added = GetMediaDuration(media) - start;
    if (added > 0)
        InsertMediaIntoTrack(track, -1, start, added, fixed1);
    EndMediaEdits(media);
    return err;
}

OSErr Commit(Movie movie, int16_t refNum) { return UpdateMovieResource(movie, refNum, movieInDataForkResID, nullptr); }

// What a file opens as: its frame count and title, or -1 frames when it does not open.
struct MovieState {
    int frames = -1;
    std::string title;
    bool operator==(const MovieState &other) const { return frames == other.frames && title == other.title; }
};

std::ostream &operator<<(std::ostream &out, const MovieState &state) {
    return out << state.frames << " frames, title '" << state.title << "'";
}

// The file's movie, with its last frame checked byte for byte.
MovieState StateOf(const std::string &path, FrameSize size) {
    OpenedMovie opened = OpenMovie(path, fsRdPerm);
    if (opened.error != noErr)
        return {};
    MovieState state;
    Media media = GetTrackMedia(GetMovieIndTrack(opened.movie, 1));
    state.frames = GetMediaSampleCount(media);
    state.title = MovieText(opened.movie, kTitle);
    const TimeScale scale = GetMovieTimeScale(opened.movie);
    PicHandle last =
        GetMoviePict(opened.movie, TimeValue(int64_t(state.frames - 1) * scale / GetMediaTimeScale(media)));
    const TestImage image = PicturePixels(last);
    KillPicture(last);
    if (std::string(image.rgb.begin(), image.rgb.end()) != RawFrame(state.frames - 1, size))
        state.frames = -2;  // the last frame is not the one written
    opened.Close();
    return state;
}

int FfprobeFrames(const std::string &path) {
    const std::string out = RunCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of default=nw=1:nk=1 '" +
        path + "' 2>/dev/null");
    return out.empty() ? -1 : std::atoi(out.c_str());
}

constexpr FrameSize kSmall{8, 6};

// A new movie file at `path` with one video track of that size, its media at 10 units a second.
Movie CreateVideoMovie(const std::string &path, FrameSize size, int16_t *refNum) {
    const FSSpec spec = SpecOf(path);
    Movie movie = nullptr;
    EXPECT_EQ(CreateMovieFile(&spec, kMovieFileCreator, smRoman,
                              createMovieFileDeleteCurFile | createMovieFileDontCreateResFile, refNum, &movie),
              noErr);
    if (movie == nullptr)
        return nullptr;
    Track track = NewMovieTrack(movie, Fixed(size.width) << 16, Fixed(size.height) << 16, 0);
    NewTrackMedia(track, VideoMediaType, 10, nullptr, 0);
    return movie;
}

// A movie file of three frames (with a title when given) and its movie resource written, kept open
// for more; null (the failure reported) when any step fails.
Movie CommittedVideoMovie(const std::string &path, FrameSize size, int16_t *refNum, const char *title = nullptr) {
    Movie movie = CreateVideoMovie(path, size, refNum);
    if (movie == nullptr)
        return nullptr;
    int16_t resId = movieInDataForkResID;
    OSErr appended = AppendFrames(movie, 0, 3, size);
    if (appended == noErr && title != nullptr)
        appended = SetMovieText(movie, kTitle, title);
    const OSErr added = appended == noErr ? AddMovieResource(movie, *refNum, &resId, nullptr) : appended;
    EXPECT_EQ(appended, noErr);
    EXPECT_EQ(added, noErr);
    if (added == noErr)
        return movie;
    DisposeMovie(movie);
    CloseMovieFile(*refNum);
    return nullptr;
}

class CrashTest : public MovieTest {
protected:
    // A committed movie of three frames titled "Old".
    std::string MakeBase(const std::string &name) {
        const std::string path = PathOf(name);
        int16_t refNum = 0;
        if (Movie movie = CommittedVideoMovie(path, kSmall, &refNum, "Old")) {
            DisposeMovie(movie);
            CloseMovieFile(refNum);
        }
        return path;
    }

    // Runs `edit` on the opened file in a child stopped after `bytes` written bytes (0: not stopped);
    // true when the stop came before the edit was done.
    static bool RunStopped(const std::string &path, uint64_t bytes, const std::function<void(OpenedMovie &)> &edit) {
        const pid_t child = fork();
        if (child == 0) {
            OpenedMovie opened = OpenMovie(path);
            if (opened.error != noErr)
                _exit(2);
            QTLayerStopAfterWrittenBytes(bytes);
            edit(opened);
            opened.Close();
            _exit(0);
        }
        int status = -1;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kStoppedStatus)) << status;
        return WIFEXITED(status) && WEXITSTATUS(status) == kStoppedStatus;
    }
};

struct SweepCase {
    const char *name;
    std::function<void(OpenedMovie &)> edit;
    std::vector<MovieState> states;  // the movies committed along the way, oldest first
};

const SweepCase kSweeps[] = {
    {"title_commit",
     [](OpenedMovie &m) {
         SetMovieText(m.movie, kTitle, "New");
         Commit(m.movie, m.refNum);
     },
     {{3, "Old"}, {3, "New"}}},
    {"appends_then_commit",
     [](OpenedMovie &m) {
         AppendFrames(m.movie, 3, 6, kSmall);
         Commit(m.movie, m.refNum);
     },
     {{3, "Old"}, {6, "Old"}}},
    // The second round reuses the space of the first movie resource and starts a new run of media.
    {"two_rounds_of_appends_and_commits",
     [](OpenedMovie &m) {
         AppendFrames(m.movie, 3, 5, kSmall);
         Commit(m.movie, m.refNum);
         AppendFrames(m.movie, 5, 7, kSmall);
         SetMovieText(m.movie, kTitle, "Two");
         Commit(m.movie, m.refNum);
     },
     {{3, "Old"}, {5, "Old"}, {7, "Two"}}},
};

void PrintTo(const SweepCase &sweep, std::ostream *out) { *out << sweep.name; }

class CrashSweep : public CrashTest, public ::testing::WithParamInterface<SweepCase> {};

// Every byte is a stop point; ffprobe looks at one in every kProbeEvery of them, and at the last.
TEST_P(CrashSweep, EveryStopLeavesACommittedMovie) {
    constexpr uint64_t kProbeEvery = 24;
    const SweepCase &sweep = GetParam();
    const std::string base = MakeBase("base.mov");
    const std::vector<uint8_t> original = FileBytes(base);
    ASSERT_EQ(StateOf(base, kSmall), sweep.states.front());
    const std::string path = PathOf("stopped.mov"), again = PathOf("again.mov");
    size_t reached = 0;  // the newest state seen so far
    uint64_t stops = 0;
    for (uint64_t bytes = 1;; ++bytes) {
        WriteFileBytes(path, original);
        const bool stopped = RunStopped(path, bytes, sweep.edit);
        const MovieState state = StateOf(path, kSmall);
        size_t which = 0;
        while (which < sweep.states.size() && !(sweep.states[which] == state))
            ++which;
        ASSERT_LT(which, sweep.states.size()) << "stopped at byte " << bytes << ": " << state;
        ASSERT_GE(which, reached) << "stopped at byte " << bytes << ": an older movie came back";
        reached = which;
        if (!stopped) {
            EXPECT_EQ(which, sweep.states.size() - 1);
            break;
        }
        ++stops;
        if (bytes % kProbeEvery == 0 || bytes < 4) {
            ASSERT_EQ(FfprobeFrames(path), state.frames) << "stopped at byte " << bytes;
        }
        // What the stop left does not keep the next editor from adding to the file.
        std::filesystem::copy_file(path, again, std::filesystem::copy_options::overwrite_existing);
        OpenedMovie next = OpenMovie(again);
        ASSERT_EQ(next.error, noErr);
        ASSERT_EQ(AppendFrames(next.movie, state.frames, state.frames + 1, kSmall), noErr) << "byte " << bytes;
        ASSERT_EQ(Commit(next.movie, next.refNum), noErr) << "byte " << bytes;
        next.Close();
        ASSERT_EQ(StateOf(again, kSmall).frames, state.frames + 1) << "byte " << bytes;
    }
    EXPECT_GT(stops, 100u);
    EXPECT_EQ(FfprobeFrames(path), sweep.states.back().frames);
    RecordProperty("stop_points", std::to_string(stops));
    std::printf("%s: %llu stop points\n", sweep.name, static_cast<unsigned long long>(stops));
}

INSTANTIATE_TEST_SUITE_P(Edits, CrashSweep, ::testing::ValuesIn(kSweeps),
                         [](const ::testing::TestParamInfo<SweepCase> &info) { return std::string(info.param.name); });

// Frames of a megabyte and more take another way to the disk, in blocks past the page cache; they
// must arrive whole wherever in the file they start and whatever their size.
TEST_F(CrashTest, LargeFramesArriveWholeAtAnyOffset) {
    for (const FrameSize size : {FrameSize{700, 500}, FrameSize{1500, 1999}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const std::string path = PathOf("large.mov");
        int16_t refNum = 0;
        Movie movie = CommittedVideoMovie(path, size, &refNum);
        ASSERT_NE(movie, nullptr);
        DisposeMovie(movie);
        CloseMovieFile(refNum);

        OpenedMovie opened = OpenMovie(path, fsRdPerm);
        ASSERT_EQ(opened.error, noErr);
        for (int i = 0; i < 3; ++i) {
            PicHandle picture = GetMoviePict(opened.movie, TimeValue(i * GetMovieTimeScale(opened.movie) / 10));
            const TestImage image = PicturePixels(picture);
            KillPicture(picture);
            EXPECT_TRUE(std::string(image.rgb.begin(), image.rgb.end()) == RawFrame(i, size)) << "frame " << i;
        }
        opened.Close();
        EXPECT_EQ(FfprobeFrames(path), 3);
    }
}

// A small filesystem of its own, where the test may mount one (as root); skipped elsewhere.
class FullDiskTest : public CrashTest {
protected:
    void SetUp() override {
        CrashTest::SetUp();
        disk_ = PathOf("disk");
        std::filesystem::create_directory(disk_);
        if (mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                         << "); the full-disk test needs root";
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_)
            umount2(disk_.c_str(), MNT_DETACH);
        CrashTest::TearDown();
    }
    std::string disk_;
    bool mounted_ = false;
};

TEST_F(FullDiskTest, AFullDiskLosesNothingCommitted) {
    constexpr FrameSize kFrame{64, 48};  // 9 KiB a frame
    const std::string path = disk_ + "/movie.mov";
    int16_t refNum = 0;
    Movie movie = CommittedVideoMovie(path, kFrame, &refNum);
    ASSERT_NE(movie, nullptr);
    const MovieState committed = StateOf(path, kFrame);
    ASSERT_EQ(committed.frames, 3);
    // Room the test gives back later.
    const std::string filler = disk_ + "/filler";
    WriteFileBytes(filler, std::vector<uint8_t>(64 * 1024, 1));

    // Frames until the disk is full: the refused one is reported at once and leaves no trace.
    int frames = 3;
    OSErr err = noErr;
    while (frames < 100 && (err = AppendFrames(movie, frames, frames + 1, kFrame)) == noErr)
        ++frames;
    ASSERT_EQ(err, dskFulErr);
    EXPECT_GT(frames, 3);
    EXPECT_EQ(StateOf(path, kFrame), committed);
    EXPECT_EQ(FfprobeFrames(path), 3);
    // The next commit reports the lost frame, and writes nothing.
    EXPECT_EQ(Commit(movie, refNum), dskFulErr);
    EXPECT_EQ(StateOf(path, kFrame), committed);
    // A movie resource that does not fit either leaves the committed movie.
    WriteFileBytes(disk_ + "/rest", std::vector<uint8_t>(8 * 1024, 1));
    const OSErr full = Commit(movie, refNum);
    EXPECT_EQ(StateOf(path, kFrame).frames, full == noErr ? frames : 3) << full;
    std::filesystem::remove(disk_ + "/rest");

    // With room again, the frames that did reach the disk are committed.
    std::filesystem::remove(filler);
    ASSERT_EQ(Commit(movie, refNum), noErr);
    DisposeMovie(movie);
    CloseMovieFile(refNum);
    EXPECT_EQ(StateOf(path, kFrame).frames, frames);
    EXPECT_EQ(FfprobeFrames(path), frames);
}

}  // namespace
