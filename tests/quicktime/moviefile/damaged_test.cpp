// Damaged movie files: each case breaks one thing in a good file and must give a FormatError, never a
// crash, a hang or a huge allocation (the sanitizer build runs these too).
#include "support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qtmoviefile;
using namespace moviefile_test;

namespace {

constexpr uint32_t moov = FourCC("moov"), trak = FourCC("trak"), mdia = FourCC("mdia"), minf = FourCC("minf"),
                   stbl = FourCC("stbl"), edts = FourCC("edts"), dinf = FourCC("dinf");

// The edit list is added by hand so that the elst case has an atom to damage. The rate 0x10000 is
// 1.0 in 16.16 fixed point.
Bytes good_file() {
    Bytes media;
    Movie movie = small_raw_movie(3, media);
    movie.tracks[0].editList = EditList{};
    movie.tracks[0].editList->edits.push_back({180, 0, 0x10000});
    return WriteMovieFile(movie, media.data(), media.size());
}

// Sets the 32-bit value `at` bytes into the atom found by `path`.
std::function<void(Bytes &)> poke(std::vector<uint32_t> path, size_t at, uint32_t value) {
    // Captures by value, because the lambda runs from the static case table long after poke has
    // returned.
    return [path, at, value](Bytes &file) {
        size_t offset = atom_offset(file, path);
        // A failed ASSERT leaves only this lambda, not the test. The file then stays undamaged and
        // the later EXPECT_THROW fails as well.
        ASSERT_NE(offset, std::string::npos);
        set_u32(file, offset + at, value);
    };
}

// Cuts the file `at` bytes into the top-level atom of that type.
std::function<void(Bytes &)> cut_inside(uint32_t type, size_t at) {
    return [type, at](Bytes &file) {
        size_t offset = atom_offset(file, {type});
        ASSERT_NE(offset, std::string::npos);
        // `at` must be smaller than what follows the atom's start, or resize would lengthen the
        // file with zeros. With mdat and 20, the file ends 20 bytes after the start of the mdat
        // header.
        file.resize(offset + at);
    };
}

// trak inside trak, deeper than the walker allows.
void nest_too_deep(Bytes &file) {
    Bytes nested;
    // Builds from the inside out: each round puts an 8-byte header around the previous result,
    // giving sizes 8, 16, 24 and so on. Every size is correct, so depth is the one thing wrong
    // with the file.
    for (int level = 0; level < kMaxAtomDepth + 2; ++level) {
        Bytes outer;
        PutU32(outer, uint32_t(nested.size() + 8));
        PutU32(outer, trak);
        PutBytes(outer, nested);
        nested = outer;
    }
    Bytes moov_atom;
    PutU32(moov_atom, uint32_t(nested.size() + 8));
    PutU32(moov_atom, moov);
    PutBytes(moov_atom, nested);
    file = moov_atom;
}

// The name becomes part of both the test name and the scratch file name, so it must be unique and
// use only letters, digits and underscores.
struct DamageCase {
    const char *name;
    std::function<void(Bytes &)> damage;
};

// Offsets count from the atom's start: 0 is the size, 4 the type, 8 the version and flags, and
// fields follow from 12. In stsz, 12 holds the common sample size; setting it to 0 makes the count
// refer to a per-sample table that is not there. The stts count 0x40000000 times 8 bytes an entry
// is 2^33, which wraps to 0 in 32 bits, so a 32-bit size check would let it through.
const DamageCase damage_cases[] = {
    {"truncated_in_ftyp", cut_inside(FourCC("ftyp"), 12)},
    {"truncated_in_mdat", cut_inside(FourCC("mdat"), 20)},
    {"truncated_in_moov", cut_inside(moov, 300)},
    {"last_byte_missing", [](Bytes &f) { f.pop_back(); }},
    {"mdat_size_0_swallows_moov", poke({FourCC("mdat")}, 0, 0)},
    {"size_below_header", poke({moov, trak}, 0, 7)},
    {"child_size_0_inside_a_container", poke({moov, FourCC("mvhd")}, 0, 0)},
    {"track_size_0_inside_moov", poke({moov, trak}, 0, 0)},
    {"size_1_with_tiny_64_bit_size", poke({moov, FourCC("mvhd")}, 0, 1)},
    {"child_overruns_parent", poke({moov, trak, FourCC("tkhd")}, 0, 0x10000)},
    {"top_level_overruns_file", poke({moov}, 0, 0x7FFFFFFF)},
    {"nesting_deeper_than_limit", nest_too_deep},
    {"stsz_count_larger_than_atom", poke({moov, trak, mdia, minf, stbl, FourCC("stsz")}, 12, 0)},
    {"stsz_count_disagrees_with_stts", poke({moov, trak, mdia, minf, stbl, FourCC("stsz")}, 16, 5)},
    {"stsc_refers_to_missing_chunk", poke({moov, trak, mdia, minf, stbl, FourCC("stsc")}, 16, 9)},
    {"stsc_refers_to_missing_description", poke({moov, trak, mdia, minf, stbl, FourCC("stsc")}, 24, 2)},
    {"stts_count_does_not_fit", poke({moov, trak, mdia, minf, stbl, FourCC("stts")}, 12, 0x40000000)},
    {"stco_count_does_not_fit", poke({moov, trak, mdia, minf, stbl, FourCC("stco")}, 12, 0xFFFFFFFF)},
    {"stsd_count_does_not_fit", poke({moov, trak, mdia, minf, stbl, FourCC("stsd")}, 12, 1000)},
    {"stsd_entry_overruns", poke({moov, trak, mdia, minf, stbl, FourCC("stsd")}, 16, 5000)},
    {"elst_count_does_not_fit", poke({moov, trak, edts, FourCC("elst")}, 12, 0x10000000)},
    {"dref_entry_overruns", poke({moov, trak, mdia, minf, dinf, FourCC("dref")}, 16, 0x1000)},
    {"mvhd_unknown_version", poke({moov, FourCC("mvhd")}, 8, 0x05000000)},
    {"tkhd_missing", poke({moov, trak, FourCC("tkhd")}, 4, FourCC("xxxx"))},
};

class DamagedFiles : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFiles, GiveAFormatError) {
    Bytes file = good_file();
    // The undamaged file must read first, or the throw below could come from something other than
    // the damage.
    ASSERT_NO_THROW(ReadMovieFile(file.data(), file.size()));
    GetParam().damage(file);
    EXPECT_THROW(ReadMovieFile(file.data(), file.size()), FormatError);
    std::string path = scratch_path(std::string("damaged_") + GetParam().name + ".mov");
    WriteFileBytes(path, file);
    EXPECT_THROW(ReadMovieFile(path), FormatError);
    // The dump reports the damage instead of failing.
    EXPECT_NO_THROW(DumpAtoms(file));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFiles, ::testing::ValuesIn(damage_cases),
                         [](const ::testing::TestParamInfo<DamageCase> &info) { return info.param.name; });

// Zeros after a container's last child are a terminator some writers add, not damage; they survive a
// round trip.
TEST(DamagedFiles, ZerosEndingAContainerAreKept) {
    Bytes elst;
    // This elst is only a header plus version and flags, 12 bytes. The container's size is 8 + 12
    // + 8 = 28, so the trailing zeros lie inside it.
    PutU32(elst, 12);
    PutU32(elst, FourCC("elst"));
    PutU32(elst, 0);
    Bytes container;
    PutU32(container, uint32_t(8 + elst.size() + 8));
    PutU32(container, edts);
    PutBytes(container, elst);
    PutZeros(container, 8);
    std::vector<Atom> atoms = ParseAtoms(container.data(), container.size());
    ASSERT_EQ(atoms.size(), 1u);
    // A single child shows that the zeros were not taken for an atom of size 0; the byte
    // comparison then shows that they were not dropped.
    ASSERT_EQ(atoms[0].children.size(), 1u);
    EXPECT_EQ(AtomBytes(atoms[0]), container);
}

TEST(DamagedFiles, MissingFileIsAnError) {
    EXPECT_THROW(ReadMovieFile(scratch_path("does_not_exist.mov")), FormatError);
}

}  // namespace
