// The scrap: a movie put there by one process pastes in another; it is private to the user, and a
// scrap that is damaged, reached through a link or open to others gives no movie.
#include <sys/wait.h>

#include "editing_fixture.h"

namespace {

using namespace editing_test;

class ScrapTest : public MovieTest {
protected:
    void SetUp() override {
        MovieTest::SetUp();
        runtime_ = PathOf("runtime");
        std::filesystem::create_directory(runtime_);
        chmod(runtime_.c_str(), 0700);
        saved_ = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        MovieTest::TearDown();
    }
    std::string Scrap() const { return runtime_ + "/qtlayer/scrap.mov"; }

    // Another process copies a stretch of a movie of its own to the scrap and ends.
    void CopyInAnotherProcess() {
        const pid_t child = fork();
        if (child == 0) {
            BuiltMovie b(PathOf("b.mov"), 1000);
            AddVideoTrack(b.movie, 1, 5, 30, 3);
            SetMovieSelection(b.movie, 100, 300);
            Movie copy = CopyMovieSelection(b.movie);
            _exit(copy != nullptr && PutMovieOnScrap(copy, 0) == noErr ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::string runtime_, saved_;
};

TEST_F(ScrapTest, PastesInAnotherProcess) {
    CopyInAnotherProcess();
    struct stat info;
    ASSERT_EQ(stat(Scrap().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((runtime_ + "/qtlayer").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The source is gone: the scrap holds the samples itself.
    std::filesystem::remove(PathOf("b.mov"));
    Movie pasted = NewMovieFromScrap(0);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(GetMovieDuration(pasted), 300);
    BuiltMovie a(PathOf("a.mov"), 600);
    AddVideoTrack(a.movie, 0, 2, 600, 60);
    SetMovieSelection(a.movie, 60, 0);
    PasteMovieSelection(a.movie, pasted);
    ASSERT_EQ(GetMoviesError(), noErr);
    DisposeMovie(pasted);
    // The pasted samples were copied: the private copy of the scrap went with its movie.
    a.Save();
    for (const auto &entry : std::filesystem::directory_iterator(runtime_ + "/qtlayer"))
        EXPECT_EQ(entry.path().filename(), "scrap.mov");
    const std::vector<int> expected = {LevelOf(0, 0), LevelOf(1, 1), LevelOf(1, 2), LevelOf(1, 3), LevelOf(0, 1)};
    std::vector<int> shown;
    for (TimeValue t = 30; t < GetMovieDuration(a.movie); t += 60)
        shown.push_back(LayerLevel(a.movie, t));
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(FfmpegLevels(a.path, 10, false), expected);
    // A later scrap does not change a movie pasted earlier.
    Movie again = NewMovieFromScrap(0);
    ASSERT_NE(again, nullptr);
    BuiltMovie other(PathOf("other.mov"), 600);
    AddVideoTrack(other.movie, 0, 1, 600, 60);
    ASSERT_EQ(PutMovieOnScrap(other.movie, 0), noErr);
    EXPECT_EQ(LayerLevel(again, 30), LevelOf(1, 1));
    DisposeMovie(again);
}

TEST_F(ScrapTest, UntrustedScrapGivesNoMovie) {
    struct Case {
        const char *name;
        std::function<void()> spoil;
    };
    const std::vector<Case> cases = {
        {"damaged",
         [&] {
             WriteFileBytes(Scrap(), {0, 0, 0, 40, 'm', 'o', 'o', 'v', 0, 0, 0, 9, 'm', 'v'});
         }},
        {"truncated",
         [&] {
             const std::vector<uint8_t> bytes = FileBytes(Scrap());
             WriteFileBytes(Scrap(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(bytes.size() / 3)));
         }},
        {"readable by others", [&] { chmod(Scrap().c_str(), 0644); }},
        {"a link",
         [&] {
             std::filesystem::rename(Scrap(), PathOf("elsewhere.mov"));
             std::filesystem::create_symlink(PathOf("elsewhere.mov"), Scrap());
         }},
        {"a folder open to others", [&] { chmod((runtime_ + "/qtlayer").c_str(), 0755); }},
        {"owned by someone else",
         [&] {
             // Only the superuser can give a file away; others see the case as a missing scrap.
             if (geteuid() != 0 || chown(Scrap().c_str(), 65534, 65534) != 0)
                 std::filesystem::remove(Scrap());
         }},
        {"empty", [&] { std::filesystem::remove(Scrap()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CopyInAnotherProcess();
        c.spoil();
        EXPECT_EQ(NewMovieFromScrap(0), nullptr);
        EXPECT_NE(GetMoviesError(), noErr);
        chmod((runtime_ + "/qtlayer").c_str(), 0700);
        std::filesystem::remove(Scrap());
    }
}

// Without a runtime folder the scrap lives in a folder of the user's own under the temporary
// folder, made private; a runtime folder open to others is not used.
TEST_F(ScrapTest, FolderMadeWhereNoRuntimeFolderIs) {
    const std::string temporary = PathOf("tmp");
    std::filesystem::create_directory(temporary);
    const char *savedTmp = getenv("TMPDIR");
    const std::string saved = savedTmp ? savedTmp : "";
    setenv("TMPDIR", temporary.c_str(), 1);
    for (bool openRuntime : {false, true}) {
        SCOPED_TRACE(openRuntime ? "runtime folder open to others" : "no runtime folder");
        if (openRuntime)
            chmod(runtime_.c_str(), 0755);
        else
            unsetenv("XDG_RUNTIME_DIR");
        BuiltMovie b(PathOf("b.mov"), 600);
        AddVideoTrack(b.movie, 1, 2, 600, 60);
        ASSERT_EQ(PutMovieOnScrap(b.movie, 0), noErr);
        const std::string folder = temporary + "/qtlayer-" + std::to_string(getuid());
        struct stat info;
        ASSERT_EQ(lstat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_TRUE(std::filesystem::exists(folder + "/scrap.mov"));
        Movie pasted = NewMovieFromScrap(0);
        ASSERT_NE(pasted, nullptr);
        EXPECT_EQ(GetMovieDuration(pasted), 120);
        DisposeMovie(pasted);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        chmod(runtime_.c_str(), 0700);
        std::filesystem::remove_all(folder);
    }
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);
}

}  // namespace
