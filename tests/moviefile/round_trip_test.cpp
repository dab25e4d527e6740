// Atoms this model does not interpret survive a read and a write byte for byte and in place, and so do
// unknown trailing bytes of the atoms it does interpret.
#include "support.h"

#include <gtest/gtest.h>

using namespace qtmoviefile;
using namespace moviefile_test;

namespace {

// The cast is sound because the parent itself is not const. The tests dereference the result
// unchecked, so the atom must be there.
Atom *child(Atom &parent, uint32_t type) { return const_cast<Atom *>(find_child(parent, type)); }

// Goes after the first child of type `after`, or to the end when there is none.
void insert_after(Atom &parent, uint32_t after, Atom atom) {
    for (size_t i = 0; i < parent.children.size(); ++i)
        if (parent.children[i].type == after) {
            parent.children.insert(parent.children.begin() + long(i) + 1, std::move(atom));
            return;
        }
    parent.children.push_back(std::move(atom));
}

TEST(RoundTrip, UnknownAtomsAndTrailingBytesAreKept) {
    Bytes media;
    Movie movie = small_raw_movie(2, media);
    // The edit list and user data make the writer produce the edts and udta atoms that are
    // extended below.
    movie.tracks[0].edit_list = EditList{};
    movie.tracks[0].edit_list->edits.push_back({120, 0, 0x10000});
    movie.tracks[0].user_data = UserData{};
    Bytes plain = write_movie(movie);
    Atom root = parse_atoms(plain.data(), plain.size())[0];

    Atom big = make_leaf(fourcc("zzz0"), Bytes{1, 2, 3});
    // Asks for the large size form on an atom of only 3 bytes, so the form itself has to survive,
    // not just the payload.
    big.large_size = true;
    insert_after(root, fourcc("mvhd"), big);
    child(root, fourcc("mvhd"))->payload.push_back(0xEE);
    Atom &trak = *child(root, fourcc("trak"));
    insert_after(trak, fourcc("tkhd"), make_leaf(fourcc("clip"), Bytes(10, 7)));
    insert_after(*child(trak, fourcc("edts")), fourcc("elst"), make_leaf(fourcc("zzz1"), {}));
    Atom &udta = *child(trak, fourcc("udta"));
    udta.children.push_back(make_leaf(fourcc("meta"), Bytes{0, 0, 0, 0, 9, 9}));
    // Four zero bytes after the last child, too short to be an atom, must be kept as well.
    udta.tail = {0, 0, 0, 0};
    Atom &mdia = *child(trak, fourcc("mdia"));
    insert_after(mdia, fourcc("mdhd"), make_leaf(fourcc("zzz2"), Bytes{4}));
    Atom &minf = *child(mdia, fourcc("minf"));
    minf.children.insert(minf.children.begin(), make_leaf(fourcc("zzz3"), {}));
    insert_after(*child(minf, fourcc("dinf")), fourcc("dref"), make_leaf(fourcc("zzz4"), {}));
    Atom &stbl = *child(minf, fourcc("stbl"));
    insert_after(stbl, fourcc("stsd"), make_leaf(fourcc("sdtp"), Bytes{0x20, 0x10}));
    child(stbl, fourcc("stts"))->payload.push_back(0x55);
    Bytes original = atom_bytes(root);

    Movie read = parse_movie(original.data(), original.size());
    Bytes written = write_movie(read);
    // A mismatch here shows which atoms differ; the byte comparison after it also catches what a
    // dump might not show.
    EXPECT_EQ(dump_atoms(written), dump_atoms(original));
    EXPECT_TRUE(written == original);
}

TEST(RoundTrip, TablesChosenByOffsetRange) {
    Bytes media;
    Movie movie = small_raw_movie(1, media);
    // 5 << 32 is 21474836480, above the 4294967295 that a 32-bit chunk offset can hold, so the
    // written movie must have no stco table.
    append_media_sample(movie.tracks[0].media, uint64_t(5) << 32, 48, 10, 1, false);
    Bytes written = write_movie(movie);
    EXPECT_EQ(atom_offset(written, {fourcc("moov"), fourcc("trak"), fourcc("mdia"), fourcc("minf"), fourcc("stbl"),
                                    fourcc("stco")}),
              std::string::npos);
    Movie read = parse_movie(written.data(), written.size());
    const SampleTable &table = read.tracks[0].media.samples;
    // Stops the test on a wrong count, since the lookups below dereference their result.
    ASSERT_EQ(table.sample_count, 2u);
    EXPECT_EQ(sample_info(table, 1)->offset, uint64_t(5) << 32);
    EXPECT_FALSE(sample_info(table, 1)->sync);
    // One sync and one non-sync sample show that the flag is kept for each sample.
    EXPECT_TRUE(sample_info(table, 0)->sync);
}

}  // namespace
