// User data lists: items by type and index, text items with one record per language, and their trip
// through a written movie.
#include "moviefile/user_data_list.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace qtmoviefile;
using namespace moviefile_test;

namespace {

// The hex escape stops at 'n', which is no hex digit, so the literal holds four characters: 0xA9,
// 'n', 'a', 'm'. A type that goes on with a to f or a digit would need its literal split after the
// escape.
const uint32_t title = fourcc("\xA9nam");

TEST(UserData, TextRecordsPerLanguage) {
    UserData data;
    add_user_data_text(data, title, 1, 0, "Hello");
    add_user_data_text(data, title, 1, 1, "Bonjour");
    add_user_data_text(data, title, 1, 0, "Hi");  // replaces the English record
    add_user_data_text(data, title, 2, 0, "Second");
    // Three records are left, in two items: the count goes by item, not by language.
    EXPECT_EQ(count_user_data_type(data, title), 2u);
    EXPECT_EQ(get_user_data_text(data, title, 1, 0), "Hi");
    EXPECT_EQ(get_user_data_text(data, title, 1, 1), "Bonjour");
    EXPECT_EQ(get_user_data_text(data, title, 1, 2), std::nullopt);
    EXPECT_EQ(get_user_data_text(data, title, 2, 0), "Second");
    EXPECT_EQ(get_user_data_text(data, title, 3, 0), std::nullopt);
    // Each record is a two-byte length, a two-byte language and the text: 4 + 2 for "Hi" and 4 + 7
    // for "Bonjour", 17 bytes. Any bytes left over from "Hello" would show here.
    EXPECT_EQ(find_user_data(data, title, 1)->payload.size(), 4u + 2 + 4 + 7);

    EXPECT_TRUE(remove_user_data_text(data, title, 1, 0));
    EXPECT_FALSE(remove_user_data_text(data, title, 1, 0));
    EXPECT_TRUE(remove_user_data_text(data, title, 1, 1));  // its last record: the item goes
    EXPECT_EQ(count_user_data_type(data, title), 1u);
    // Indices close up after a removal, so the former item 2 now answers to index 1.
    EXPECT_EQ(get_user_data_text(data, title, 1, 0), "Second");
}

TEST(UserData, ItemsByTypeAndIndex) {
    UserData data;
    add_user_data(data, fourcc("LOOP"), {0, 0, 0, 1});
    add_user_data(data, fourcc("name"), {'A'});
    add_user_data(data, fourcc("LOOP"), {0, 0, 0, 0});
    // A type is listed once, at its first appearance, though "LOOP" was added twice.
    EXPECT_EQ(user_data_types(data), (std::vector<uint32_t>{fourcc("LOOP"), fourcc("name")}));
    EXPECT_EQ(find_user_data(data, fourcc("LOOP"), 2)->payload, (Bytes{0, 0, 0, 0}));
    // Indices start at 1, so 0 finds nothing.
    EXPECT_EQ(find_user_data(data, fourcc("LOOP"), 0), nullptr);
    EXPECT_FALSE(remove_user_data(data, fourcc("LOOP"), 3));
    EXPECT_TRUE(remove_user_data(data, fourcc("LOOP"), 1));
    EXPECT_EQ(find_user_data(data, fourcc("LOOP"), 1)->payload, (Bytes{0, 0, 0, 0}));
}

TEST(UserData, TextItemsShowInFfprobe) {
    Bytes media;
    Movie movie = small_raw_movie(2, media);
    movie.user_data = UserData{};
    add_user_data_text(*movie.user_data, title, 1, 0, "Made here");
    add_user_data_text(*movie.user_data, title, 1, 1, "Fait ici");
    std::string path = scratch_path("user_data.mov");
    write_file_bytes(path, write_movie_file(movie, media.data(), media.size()));
    Movie read = read_movie_file(path).movie;
    ASSERT_TRUE(read.user_data);
    EXPECT_EQ(get_user_data_text(*read.user_data, title, 1, 1), "Fait ici");
    EXPECT_EQ(probe(path)["format.tags.title"], "Made here");
}

TEST(UserData, DamagedTextItemIsAnError) {
    // The first two bytes are the big-endian length 50, the next two the language; only two bytes
    // of text follow.
    Bytes payload{0, 50, 0, 0, 'a', 'b'};  // claims 50 bytes of text
    EXPECT_THROW(parse_text_item(payload), FormatError);
}

}  // namespace
