// Movie files a careful user meets: files cut short inside their media data, FIFOs, devices, folders
// and symbolic links where a movie file is expected, two editors of one file, and the room that
// repeated commits take.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include "movie_support.h"
#include "qt/layer.h"

namespace {

constexpr OSType kTitle = OSType(kUserDataTextFullName);

class CutFileTest : public MovieTest {};

// Ten frames with the movie resource first, so that a cut inside the media data leaves it whole.
TEST_F(CutFileTest, FramesBeforeTheCutAreFfmpegsAndThoseAfterAreMissing) {
    const std::string whole = Ffmpeg("whole.mov",
                                     "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v png "
                                     "-movflags faststart");
    std::vector<uint8_t> bytes = FileBytes(whole);
    const std::vector<TopLevelAtom> atoms = TopLevelAtoms(bytes);
    ASSERT_FALSE(atoms.empty());
    ASSERT_EQ(atoms.back().type, "mdat");
    // Cut in the middle of the media data: about half the frames are gone.
    const size_t cutAt = atoms.back().offset + atoms.back().size / 2;
    const std::string cut = PathOf("cut.mov");
    bytes.resize(cutAt);
    WriteFileBytes(cut, bytes);

    OpenedMovie opened = OpenMovie(cut, fsRdPerm);
    ASSERT_EQ(opened.error, noErr);
    Media media = GetTrackMedia(GetMovieIndTrack(opened.movie, 1));
    EXPECT_EQ(GetMediaSampleCount(media), 10);
    int32_t missing = 0, firstMissing = -1;
    int64_t fileSize = 0;
    ASSERT_TRUE(QTLayerGetMissingSamples(media, &missing, &firstMissing, &fileSize));
    EXPECT_EQ(fileSize, int64_t(cutAt));
    EXPECT_GT(missing, 0);
    EXPECT_LT(missing, 10);
    const TimeScale mediaScale = GetMediaTimeScale(media);
    const int firstGone = 10 - missing;
    EXPECT_EQ(firstMissing, firstGone * mediaScale / 10);
    const TimeScale scale = GetMovieTimeScale(opened.movie);
    for (int frame = 0; frame < 10; ++frame) {
        PicHandle picture = GetMoviePict(opened.movie, TimeValue(frame * scale / 10));
        ASSERT_NE(picture, nullptr);
        const TestImage ours = PicturePixels(picture);
        KillPicture(picture);
        const double difference = MeanDifference(ours, FfmpegFrame(whole, frame / 10.0, 64, 48));
        if (frame < firstGone)
            EXPECT_EQ(difference, 0) << "frame " << frame;
        else
            EXPECT_GT(difference, 10) << "frame " << frame << " lies past the cut and must not be drawn";
    }
    opened.Close();

    // The whole file has every sample.
    OpenedMovie full = OpenMovie(whole, fsRdPerm);
    ASSERT_EQ(full.error, noErr);
    EXPECT_FALSE(QTLayerGetMissingSamples(GetTrackMedia(GetMovieIndTrack(full.movie, 1)), &missing, nullptr, nullptr));
    full.Close();
}

// A cut file is read, but not written to: its movie refers to bytes a new atom would take over.
TEST_F(CutFileTest, EndingsAfterAWholeMovieResourceOpen) {
    const std::string whole =
        Ffmpeg("whole.mov", "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v png -movflags faststart");
    const std::vector<uint8_t> original = FileBytes(whole);
    const struct {
        const char *name;
        std::vector<uint8_t> tail;  // appended to the whole file
        size_t cut;                 // bytes cut off its end first
        bool writable;              // a commit may still add to the file
    } cases[] = {
        {"partial_header", {0, 0, 1}, 0, true},
        {"cut_inside_mdat", {}, 100, false},
        {"zeros_of_a_stopped_write", std::vector<uint8_t>(40, 0), 0, true},
        {"atom_past_the_end", {0, 0, 0x10, 0, 'f', 'r', 'e', 'e', 1, 2}, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(original.begin(), original.end() - long(c.cut));
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        const std::string path = PathOf(std::string(c.name) + ".mov");
        WriteFileBytes(path, bytes);
        OpenedMovie opened = OpenMovie(path);
        ASSERT_EQ(opened.error, noErr);
        EXPECT_EQ(GetMovieTrackCount(opened.movie), 1);
        ASSERT_EQ(SetMovieText(opened.movie, kTitle, "Changed"), noErr);
        const OSErr written = UpdateMovieResource(opened.movie, opened.refNum, movieInDataForkResID, nullptr);
        opened.Close();
        EXPECT_EQ(written == noErr, c.writable) << written;
        if (!c.writable) {
            EXPECT_EQ(FileBytes(path), bytes);
        }
        OpenedMovie after = OpenMovie(path, fsRdPerm);
        ASSERT_EQ(after.error, noErr);
        EXPECT_EQ(MovieText(after.movie, kTitle), c.writable ? "Changed" : "");
        after.Close();
    }
}

class FileKindTest : public MovieTest {
protected:
    std::string MakeMovie(const std::string &name) {
        return Ffmpeg(name, "-f lavfi -i testsrc=size=16x16:rate=5:duration=1 -c:v png");
    }
};

struct NodeState {
    bool exists = false;
    mode_t mode = 0;
    ino_t inode = 0;
};

NodeState StateOf(const std::string &path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return {};
    return {true, info.st_mode, info.st_ino};
}

// Nothing that is no regular file is read, waited on, removed or replaced; the test would hang on a
// FIFO opened for reading without O_NONBLOCK.
TEST_F(FileKindTest, FifosDevicesAndFoldersAreLeftAlone) {
    std::vector<std::pair<std::string, std::string>> nodes;
    const std::string fifo = PathOf("fifo.mov");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    nodes.push_back({"fifo", fifo});
    const std::string folder = PathOf("folder.mov");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    nodes.push_back({"folder", folder});
    // A device of our own (the null device's numbers), where the test may make one.
    const std::string device = PathOf("device.mov");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        nodes.push_back({"device", device});
    const std::string linkToFifo = PathOf("link-to-fifo.mov");
    ASSERT_EQ(symlink(fifo.c_str(), linkToFifo.c_str()), 0);
    nodes.push_back({"link to fifo", linkToFifo});

    for (const auto &[kind, path] : nodes) {
        SCOPED_TRACE(kind);
        const NodeState before = StateOf(path);
        const FSSpec spec = SpecOf(path);
        for (int8_t permission : {fsRdPerm, fsRdWrPerm, fsCurPerm}) {
            int16_t refNum = 0;
            EXPECT_NE(OpenMovieFile(&spec, &refNum, permission), noErr);
            EXPECT_EQ(refNum, 0);
        }
        int16_t refNum = 0;
        Movie movie = nullptr;
        const int32_t replace = createMovieFileDeleteCurFile | createMovieFileDontCreateResFile | newMovieActive;
        EXPECT_NE(CreateMovieFile(&spec, kMovieFileCreator, smRoman, replace, &refNum, &movie), noErr);
        EXPECT_EQ(movie, nullptr);
        const NodeState after = StateOf(path);
        EXPECT_TRUE(after.exists);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.inode, before.inode);
    }
    EXPECT_TRUE(S_ISFIFO(StateOf(fifo).mode));
}

// A symbolic link is followed, as editors do: the movie it names is read and replaced, the link stays.
TEST_F(FileKindTest, SymbolicLinksAreFollowedToTheirFile) {
    const std::string target = MakeMovie("target.mov");
    const std::string link = PathOf("link.mov");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    OpenedMovie opened = OpenMovie(link);
    ASSERT_EQ(opened.error, noErr);
    EXPECT_EQ(GetMovieTrackCount(opened.movie), 1);
    opened.Close();

    const FSSpec spec = SpecOf(link);
    int16_t refNum = 0;
    Movie movie = nullptr;
    const int32_t replace = createMovieFileDeleteCurFile | createMovieFileDontCreateResFile | newMovieActive;
    ASSERT_EQ(CreateMovieFile(&spec, kMovieFileCreator, smRoman, replace, &refNum, &movie), noErr);
    int16_t resId = movieInDataForkResID;
    ASSERT_EQ(AddMovieResource(movie, refNum, &resId, nullptr), noErr);
    DisposeMovie(movie);
    CloseMovieFile(refNum);
    EXPECT_TRUE(S_ISLNK(StateOf(link).mode));
    OpenedMovie replaced = OpenMovie(target, fsRdPerm);
    ASSERT_EQ(replaced.error, noErr);
    EXPECT_EQ(GetMovieTrackCount(replaced.movie), 0);
    replaced.Close();
}

// A movie file that may not be written, in a folder that may be, is still replaced (deleted first).
TEST_F(FileKindTest, AReadOnlyFileIsReplacedAsBefore) {
    const std::string path = MakeMovie("read-only.mov");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
    // Root may write anything: the check runs as nobody then.
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(3);
        const FSSpec spec = SpecOf(path);
        int16_t refNum = 0;
        Movie movie = nullptr;
        const int32_t replace = createMovieFileDeleteCurFile | createMovieFileDontCreateResFile | newMovieActive;
        const OSErr err = CreateMovieFile(&spec, kMovieFileCreator, smRoman, replace, &refNum, &movie);
        _exit(err == noErr && refNum != 0 && movie != nullptr ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FileBytes(path).size(), 0u);
}

// One editor at a time, in this process or another; readers are not kept out.
TEST_F(FileKindTest, ASecondEditorIsTurnedDownUntilTheFirstIsGone) {
    const std::string path = MakeMovie("edited.mov");
    OpenedMovie first = OpenMovie(path);
    ASSERT_EQ(first.error, noErr);
    const std::vector<uint8_t> before = FileBytes(path);

    OpenedMovie second = OpenMovie(path);
    EXPECT_EQ(second.error, opWrErr);
    OpenedMovie reader = OpenMovie(path, fsRdPerm);
    EXPECT_EQ(reader.error, noErr);
    reader.Close();
    const FSSpec spec = SpecOf(path);
    int16_t refNum = 0;
    Movie movie = nullptr;
    const int32_t replace = createMovieFileDeleteCurFile | createMovieFileDontCreateResFile | newMovieActive;
    EXPECT_EQ(CreateMovieFile(&spec, kMovieFileCreator, smRoman, replace, &refNum, &movie), opWrErr);
    EXPECT_EQ(FileBytes(path), before);
    // Another process is turned down too.
    const pid_t child = fork();
    if (child == 0) {
        int16_t other = 0;
        _exit(OpenMovieFile(&spec, &other, fsRdWrPerm) == opWrErr ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_EQ(SetMovieText(first.movie, kTitle, "First"), noErr);
    EXPECT_EQ(UpdateMovieResource(first.movie, first.refNum, movieInDataForkResID, nullptr), noErr);
    first.Close();
    OpenedMovie later = OpenMovie(path);
    ASSERT_EQ(later.error, noErr);
    EXPECT_EQ(MovieText(later.movie, kTitle), "First");
    later.Close();
}

// Commits take turns between two places in the file, each written whole before the other is freed.
TEST_F(FileKindTest, TwoThousandCommitsGrowTheFileByLessThanTwoMovieResources) {
    const std::string path = MakeMovie("commits.mov");
    OpenedMovie opened = OpenMovie(path);
    ASSERT_EQ(opened.error, noErr);
    ASSERT_EQ(SetMovieText(opened.movie, kTitle, "commit 0"), noErr);
    ASSERT_EQ(UpdateMovieResource(opened.movie, opened.refNum, movieInDataForkResID, nullptr), noErr);
    const size_t start = FileBytes(path).size();
    size_t movieSize = 0;
    for (const TopLevelAtom &atom : TopLevelAtoms(FileBytes(path)))
        if (atom.type == "moov")
            movieSize = atom.size;
    ASSERT_GT(movieSize, 0u);
    for (int i = 1; i <= 2000; ++i) {
        // Titles grow from 8 to 11 characters: the movie resource does not keep one size.
        ASSERT_EQ(SetMovieText(opened.movie, kTitle, "commit " + std::to_string(i)), noErr);
        ASSERT_EQ(UpdateMovieResource(opened.movie, opened.refNum, movieInDataForkResID, nullptr), noErr) << i;
    }
    opened.Close();
    const size_t end = FileBytes(path).size();
    EXPECT_LT(end - start, 2 * movieSize) << start << " -> " << end;
    std::printf("2000 commits: %zu -> %zu bytes, movie resource %zu bytes\n", start, end, movieSize);
    OpenedMovie after = OpenMovie(path, fsRdPerm);
    ASSERT_EQ(after.error, noErr);
    EXPECT_EQ(MovieText(after.movie, kTitle), "commit 2000");
    after.Close();
    EXPECT_EQ(RunCommand("ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 '" + path + "'"),
              "commit 2000\n");
}

}  // namespace
