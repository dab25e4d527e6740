// Atoms this model does not interpret survive a read and a write byte for byte and in place, and so do
// unknown trailing bytes of the atoms it does interpret.
#include "support.h"

#include <gtest/gtest.h>

using namespace qtmoviefile;
using namespace moviefile_test;

namespace {

// The first test writes a small movie, plants foreign atoms and extra bytes at many levels of its
// atom tree, and requires a read and a write to give back the same bytes. The second goes through
// the movie model alone and checks how a large sample offset is stored. The helpers work on the
// parsed tree in place, and child's result is dereferenced unchecked, so the atom asked for must
// exist.
Atom *child(Atom &parent, uint32_t type) { return const_cast<Atom *>(FindChild(parent, type)); }

// Inserts behind the first child of type `after` and stops there; if there is none, the atom goes
// to the end.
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
    // The edit list and user data are set so that the written track has 'edts' and 'udta' atoms to
    // plant things in.
    movie.tracks[0].editList = EditList{};
    movie.tracks[0].editList->edits.push_back({120, 0, 0x10000});
    movie.tracks[0].userData = UserData{};
    Bytes plain = WriteMovie(movie);
    Atom root = ParseAtoms(plain.data(), plain.size())[0];

    Atom big = MakeLeaf(FourCC("zzz0"), Bytes{1, 2, 3});
    // Three bytes do not need a 64-bit size, so the header form itself has to be remembered for
    // the bytes to match.
    big.largeSize = true;
    insert_after(root, FourCC("mvhd"), big);
    child(root, FourCC("mvhd"))->payload.push_back(0xEE);
    // Taken only after the insertion into root, because inserting into a vector of children
    // invalidates references to them. The same order holds at each level below: insert first, then
    // take references to the children.
    Atom &trak = *child(root, FourCC("trak"));
    insert_after(trak, FourCC("tkhd"), MakeLeaf(FourCC("clip"), Bytes(10, 7)));
    insert_after(*child(trak, FourCC("edts")), FourCC("elst"), MakeLeaf(FourCC("zzz1"), {}));
    Atom &udta = *child(trak, FourCC("udta"));
    udta.children.push_back(MakeLeaf(FourCC("meta"), Bytes{0, 0, 0, 0, 9, 9}));
    udta.tail = {0, 0, 0, 0};
    Atom &mdia = *child(trak, FourCC("mdia"));
    insert_after(mdia, FourCC("mdhd"), MakeLeaf(FourCC("zzz2"), Bytes{4}));
    Atom &minf = *child(mdia, FourCC("minf"));
    minf.children.insert(minf.children.begin(), MakeLeaf(FourCC("zzz3"), {}));
    insert_after(*child(minf, FourCC("dinf")), FourCC("dref"), MakeLeaf(FourCC("zzz4"), {}));
    Atom &stbl = *child(minf, FourCC("stbl"));
    insert_after(stbl, FourCC("stsd"), MakeLeaf(FourCC("sdtp"), Bytes{0x20, 0x10}));
    child(stbl, FourCC("stts"))->payload.push_back(0x55);
    Bytes original = AtomBytes(root);

    Movie read = ParseMovie(original.data(), original.size());
    Bytes written = WriteMovie(read);
    // The dumps are compared first because they give a readable difference.
    EXPECT_EQ(DumpAtoms(written), DumpAtoms(original));
    EXPECT_TRUE(written == original);
}

TEST(RoundTrip, TablesChosenByOffsetRange) {
    Bytes media;
    Movie movie = small_raw_movie(1, media);
    // This offset does not fit the 32-bit entries of 'stco', so that atom must be absent from the
    // written file.
    AppendMediaSample(movie.tracks[0].media, uint64_t(5) << 32, 48, 10, 1, false);
    Bytes written = WriteMovie(movie);
    EXPECT_EQ(atom_offset(written, {FourCC("moov"), FourCC("trak"), FourCC("mdia"), FourCC("minf"), FourCC("stbl"),
                                    FourCC("stco")}),
              std::string::npos);
    Movie read = ParseMovie(written.data(), written.size());
    const SampleTable &table = read.tracks[0].media.samples;
    ASSERT_EQ(table.sampleCount, 2u);
    EXPECT_EQ(SampleInfoAt(table, 1)->offset, uint64_t(5) << 32);
    EXPECT_FALSE(SampleInfoAt(table, 1)->sync);
    EXPECT_TRUE(SampleInfoAt(table, 0)->sync);
}

}  // namespace
