// QTUserData from EditableMovie.UserData, through the host by name.
#include <gtest/gtest.h>

#include "movie_host.h"

using namespace movie_test;

namespace {

// The hex escape ends at the n, which is no hex digit, so this is four bytes: A9, then n, a, m.
const std::string kMovieName = "\xA9nam";      // the movie name text item, as the host's bytes
const int32_t kUndeterminedLanguage = 0x55C4;  // the region code ffmpeg gives its texts

// Each test gets a new movie of its own and the list read from its UserData property, so counts
// start at zero.
class UserDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the movie exists, so that a test which drops both references can expect
        // exactly this number again.
        baseline_ = qzh_object_count(host_.get());
        movie_ = host_.CreateMovie(ScratchPath("userdata.mov"));
        ASSERT_TRUE(movie_);
        userData_ = host_.Get(movie_, "UserData").object();
        ASSERT_TRUE(userData_);
    }

    int32_t Count(const Ref &list, const std::string &type) {
        return host_.Call(list, "UserDataCount", {Str(type)}).integer();
    }
    // GetUserData or GetUserDataText into a variable that holds `*value` before the call.
    bool Read(const Ref &list, const std::string &type, int32_t index, std::string *value, int32_t region = -1) {
        // The old content goes in with the call, so a caller can tell an untouched variable from
        // one set to empty.
        qzh_value variable = Str(*value);
        variable.by_ref = 1;
        std::vector<qzh_value> args = {Str(type), Int(index), variable};
        // Region 0 is a real region, so a negative number has to stand for "none"; it drops the
        // fourth argument and selects GetUserData below.
        if (region >= 0)
            args.push_back(Int(region));
        Value result = host_.CallByRef(list, region >= 0 ? "GetUserDataText" : "GetUserData", args);
        // A failed call leaves *value alone and gives false, the same answer as a method that ran
        // and returned false.
        if (result.status != QZH_OK)
            return false;
        // The variable comes back owned, changed or not.
        *value = args[2].bytes ? std::string(args[2].bytes, size_t(args[2].length)) : std::string();
        // Only after the copy above, since clearing gives up the bytes that args[2] owns.
        qzh_value_clear(&args[2]);
        return result.boolean();
    }

    // Declared before the references: members are destroyed in reverse order, so both objects are
    // let go while the host still exists.
    PluginHost host_;
    int32_t baseline_ = 0;
    Ref movie_;
    Ref userData_;
};

TEST_F(UserDataTest, ItemsAreAddedCountedReadAndRemovedByTypeAndIndex) {
    EXPECT_EQ(Count(userData_, "abcd"), 0);
    // The explicit length 3 keeps the zero byte; built from the bare literal, the string would end
    // after x.
    host_.Call(userData_, "AddUserData", {Str("abcd"), Str(std::string("x\0y", 3))});
    EXPECT_EQ(Count(userData_, "abcd"), 1);

    std::string value = "old";
    EXPECT_TRUE(Read(userData_, "abcd", 1, &value));
    EXPECT_EQ(value, std::string("x\0y", 3));
    // Indexes start at 1. With one item, 0, 2 and -1 all miss: the call gives false and the
    // variable keeps its text.
    for (int32_t index : {0, 2, -1}) {
        value = "kept";
        EXPECT_FALSE(Read(userData_, "abcd", index, &value)) << index;
        EXPECT_EQ(value, "kept");
    }

    host_.Call(userData_, "AddUserData", {Str("abcd"), Str("")});
    value = "old";
    EXPECT_TRUE(Read(userData_, "abcd", 2, &value));  // an empty item is still an item
    EXPECT_EQ(value, "");

    // Two items stand here, so removing the first leaves the empty one; index 5 is then beyond the
    // end and changes nothing.
    host_.Call(userData_, "RemoveUserData", {Str("abcd"), Int(1)});
    EXPECT_EQ(Count(userData_, "abcd"), 1);
    host_.Call(userData_, "RemoveUserData", {Str("abcd"), Int(5)});  // nothing there
    EXPECT_EQ(Count(userData_, "abcd"), 1);
}

TEST_F(UserDataTest, ShortTypesArePaddedWithSpaces) {
    host_.Call(userData_, "AddUserData", {Str("ab"), Str("1")});
    EXPECT_EQ(Count(userData_, "ab  "), 1);
    // Only the padded item exists so far, so this is 0; the add below then shows up under the
    // first four letters.
    EXPECT_EQ(Count(userData_, "abcdef"), 0);
    host_.Call(userData_, "AddUserData", {Str("abcdef"), Str("2")});  // only "abcd" counts
    EXPECT_EQ(Count(userData_, "abcd"), 1);
}

TEST_F(UserDataTest, TextItemsHoldOneTextPerRegion) {
    host_.Call(userData_, "SetUserDataText", {Str(kMovieName), Int(1), Str("Name"), Int(0)});
    // Same type and index but another region: the text joins the existing item instead of making a
    // second, so the count stays 1.
    host_.Call(userData_, "SetUserDataText", {Str(kMovieName), Int(1), Str("Nom"), Int(1)});
    EXPECT_EQ(Count(userData_, kMovieName), 1);
    std::string value;
    EXPECT_TRUE(Read(userData_, kMovieName, 1, &value, 0));
    EXPECT_EQ(value, "Name");
    EXPECT_TRUE(Read(userData_, kMovieName, 1, &value, 1));
    EXPECT_EQ(value, "Nom");
    value = "kept";
    EXPECT_FALSE(Read(userData_, kMovieName, 1, &value, 2));
    EXPECT_EQ(value, "kept");
    // Only the low 16 bits pick the region: 0x10000 leaves 0, so "Title" replaces "Name".
    host_.Call(userData_, "SetUserDataText", {Str(kMovieName), Int(1), Str("Title"), Int(0x10000)});  // region 0
    EXPECT_TRUE(Read(userData_, kMovieName, 1, &value, 0));
    EXPECT_EQ(value, "Title");
}

TEST_F(UserDataTest, EveryObjectOfAMovieSeesTheSameList) {
    Ref other = host_.Get(movie_, "UserData").object();
    ASSERT_TRUE(other);
    EXPECT_NE(other.get(), userData_.get());
    host_.Call(userData_, "AddUserData", {Str("shar"), Str("ed")});
    EXPECT_EQ(Count(other, "shar"), 1);
}

TEST_F(UserDataTest, AUserDataObjectKeepsItsMovieObjectAlive) {
    const int32_t count = qzh_movie_change_count(movie_.get());
    host_.Call(userData_, "AddUserData", {Str("keep"), Str("me")});
    EXPECT_EQ(qzh_movie_change_count(movie_.get()), count);  // user data edits count no change
    // From here only the user data object can keep the movie going; the read below needs it to.
    movie_.reset();
    std::string value;
    EXPECT_TRUE(Read(userData_, "keep", 1, &value));
    EXPECT_EQ(value, "me");
    // The last reference must take the movie with it, or the count would stay above the baseline.
    userData_.reset();
    EXPECT_EQ(qzh_object_count(host_.get()), baseline_);
}

TEST(UserDataFiles, ItemsReachTheFileOnlyWithAWriteOfTheMovie) {
    const std::string source = MixedMovie();
    ASSERT_FALSE(source.empty());
    PluginHost host;
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        // Each pass works on its own copy, so the committed write cannot leak into the other
        // result.
        const std::string path = CopyOf(source, commit ? "ud-committed.mov" : "ud-released.mov");
        {
            Ref movie = host.OpenEditableMovie(path);
            ASSERT_TRUE(movie);
            Ref userData = host.Get(movie, "UserData").object();
            ASSERT_TRUE(userData);
            // The name item is already in the file with a text for this region, so this replaces
            // that text rather than adding one in another language.
            host.Call(userData, "SetUserDataText",
                      {Str(kMovieName), Int(1), Str("Written Here"), Int(kUndeterminedLanguage)});
            host.Call(userData, "AddUserData", {Str("qzqt"), Str("raw")});
            if (commit) {
                EXPECT_TRUE(host.Call(movie, "CommitChanges").boolean());
            }
        }
        // The block above has ended, so both references are gone and this open shows what the file
        // holds, not the edits in memory.
        Ref reopened = host.OpenEditableMovie(path);
        ASSERT_TRUE(reopened);
        Ref userData = host.Get(reopened, "UserData").object();
        EXPECT_EQ(host.Call(userData, "UserDataCount", {Str("qzqt")}).integer(), commit ? 1 : 0);
        EXPECT_EQ(Probe(path)["format.tags.title"], commit ? "Written Here" : "Qz Title");
    }
}

TEST(UserDataFiles, ItemsThatFfmpegWroteCanBeRead) {
    const std::string path = MixedMovie();
    ASSERT_FALSE(path.empty());
    PluginHost host;
    Ref movie = host.OpenEditableMovie(path);
    ASSERT_TRUE(movie);
    Ref userData = host.Get(movie, "UserData").object();
    ASSERT_TRUE(userData);
    EXPECT_EQ(host.Call(userData, "UserDataCount", {Str(kMovieName)}).integer(), 1);
    qzh_value variable = Str("");
    variable.by_ref = 1;
    std::vector<qzh_value> args = {Str(kMovieName), Int(1), variable};
    EXPECT_TRUE(host.CallByRef(userData, "GetUserData", args).boolean());
    const std::string raw(args[2].bytes ? args[2].bytes : "", size_t(args[2].length));
    qzh_value_clear(&args[2]);
    // A search, not a comparison: GetUserData gives the item's raw bytes, which may hold more than
    // the text itself.
    EXPECT_NE(raw.find("Qz Title"), std::string::npos);
}

}  // namespace
