// User data lists: items by type and index, text items with one record per language, and their trip
// through a written movie.
#include "moviefile/user_data_list.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace qtmoviefile;
using namespace moviefile_test;

namespace {

// The hex escape ends before 'n' because that is no hex digit; a type going on with a to f would
// need the literal split after \xA9.
const uint32_t title = FourCC("\xA9nam");

TEST(UserData, TextRecordsPerLanguage) {
    UserData data;
    AddUserDataTextItem(data, title, 1, 0, "Hello");
    AddUserDataTextItem(data, title, 1, 1, "Bonjour");
    AddUserDataTextItem(data, title, 1, 0, "Hi");  // replaces the English record
    // Index 2 is one past the only item so far, so this appends a second item instead of adding a
    // record to the first.
    AddUserDataTextItem(data, title, 2, 0, "Second");
    EXPECT_EQ(CountUserDataItems(data, title), 2u);
    EXPECT_EQ(GetUserDataTextItem(data, title, 1, 0), "Hi");
    EXPECT_EQ(GetUserDataTextItem(data, title, 1, 1), "Bonjour");
    EXPECT_EQ(GetUserDataTextItem(data, title, 1, 2), std::nullopt);
    EXPECT_EQ(GetUserDataTextItem(data, title, 2, 0), "Second");
    EXPECT_EQ(GetUserDataTextItem(data, title, 3, 0), std::nullopt);
    // Each record takes 4 bytes ahead of its text: 4 + 2 for "Hi" and 4 + 7 for "Bonjour", 17 in
    // all. Had "Hello" stayed beside "Hi", it would be 26.
    EXPECT_EQ(FindUserDataItem(data, title, 1)->payload.size(), 4u + 2 + 4 + 7);

    EXPECT_TRUE(RemoveUserDataTextItem(data, title, 1, 0));
    EXPECT_FALSE(RemoveUserDataTextItem(data, title, 1, 0));
    EXPECT_TRUE(RemoveUserDataTextItem(data, title, 1, 1));  // its last record: the item goes
    EXPECT_EQ(CountUserDataItems(data, title), 1u);
    // With the first item gone, the second moves up to index 1.
    EXPECT_EQ(GetUserDataTextItem(data, title, 1, 0), "Second");
}

TEST(UserData, ItemsByTypeAndIndex) {
    UserData data;
    AddUserDataItem(data, FourCC("LOOP"), {0, 0, 0, 1});
    AddUserDataItem(data, FourCC("name"), {'A'});
    AddUserDataItem(data, FourCC("LOOP"), {0, 0, 0, 0});
    // A type with two items is listed once.
    EXPECT_EQ(UserDataTypes(data), (std::vector<uint32_t>{FourCC("LOOP"), FourCC("name")}));
    // Indexes count within one type: this is the third item added but the second 'LOOP'.
    EXPECT_EQ(FindUserDataItem(data, FourCC("LOOP"), 2)->payload, (Bytes{0, 0, 0, 0}));
    // Indexes start at 1, so 0 finds nothing.
    EXPECT_EQ(FindUserDataItem(data, FourCC("LOOP"), 0), nullptr);
    EXPECT_FALSE(RemoveUserDataItem(data, FourCC("LOOP"), 3));
    EXPECT_TRUE(RemoveUserDataItem(data, FourCC("LOOP"), 1));
    // The two payloads differ in their last byte, which shows that the first item went and the
    // other took its index.
    EXPECT_EQ(FindUserDataItem(data, FourCC("LOOP"), 1)->payload, (Bytes{0, 0, 0, 0}));
}

TEST(UserData, TextItemsShowInFfprobe) {
    Bytes media;
    Movie movie = small_raw_movie(2, media);
    movie.userData = UserData{};
    AddUserDataTextItem(*movie.userData, title, 1, 0, "Made here");
    AddUserDataTextItem(*movie.userData, title, 1, 1, "Fait ici");
    std::string path = scratch_path("user_data.mov");
    WriteFileBytes(path, WriteMovieFile(movie, media.data(), media.size()));
    Movie read = ReadMovieFile(path).movie;
    // Stops the test here when the list is missing, since the next check dereferences it.
    ASSERT_TRUE(read.userData);
    EXPECT_EQ(GetUserDataTextItem(*read.userData, title, 1, 1), "Fait ici");
    EXPECT_EQ(probe(path)["format.tags.title"], "Made here");
}

TEST(UserData, DamagedTextItemIsAnError) {
    // The bytes 0, 50 are the big-endian length and the next two the language, which leaves only
    // two bytes of text.
    Bytes payload{0, 50, 0, 0, 'a', 'b'};  // claims 50 bytes of text
    EXPECT_THROW(ParseTextItem(payload), FormatError);
}

}  // namespace
