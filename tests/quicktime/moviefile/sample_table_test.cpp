// The run-length sample table: appending, lookups at run boundaries, sync search, and the conversion
// to and from the stbl atoms.
#include "moviefile/sample_table.h"

#include <gtest/gtest.h>

using namespace qtmoviefile;

namespace {

// The tests append samples, check the runs and chunks that result, query them by index, by time
// and by sync state, and convert the table to atoms and back. mixed_table supplies the irregular
// case, whose four samples break the runs in different ways. The rejection test starts from its
// valid atoms and makes one of them contradict the others.
TEST(SampleTable, RepeatedSamplesCostOneRun) {
    SampleTable table;
    // Each offset is where the previous sample ends, and size, duration, description and sync
    // state never change, so nothing starts a new run or chunk.
    for (uint32_t i = 0; i < 100000; ++i)
        AppendSample(table, 1000 + uint64_t(i) * 4, 4, 1, 1, true);
    EXPECT_EQ(table.sampleCount, 100000u);
    EXPECT_EQ(table.times.size(), 1u);
    EXPECT_EQ(table.sizes.size(), 1u);
    EXPECT_EQ(table.chunks.size(), 1u);
    EXPECT_EQ(table.sync.size(), 1u);
    SampleInfo last = *SampleInfoAt(table, 99999);
    EXPECT_EQ(last.offset, 1000u + 99999u * 4);
    EXPECT_EQ(last.time, 99999);
    SampleTableAtoms atoms = SampleTableAtomsOf(table);
    EXPECT_EQ(atoms.stsz.uniformSize, 4u);
    EXPECT_TRUE(atoms.stsz.sizes.empty());
    // A missing 'stss' means that every sample is a sync sample.
    EXPECT_FALSE(atoms.stss);
}

// Samples: sizes 10, 20, 20, 5; durations 3, 3, 0, 7; a gap before sample 2 and a new description at 3.
SampleTable mixed_table() {
    // The second sample starts at 100 + 10 = 110 and joins the first chunk. The third starts at
    // 500, not 130, and opens another. The fourth follows directly at 500 + 20 = 520, but its new
    // description still needs a chunk of its own.
    SampleTable table;
    AppendSample(table, 100, 10, 3, 1, true);
    AppendSample(table, 110, 20, 3, 1, false);
    AppendSample(table, 500, 20, 0, 1, false);
    AppendSample(table, 520, 5, 7, 2, true);
    return table;
}

TEST(SampleTable, LookupsAcrossRunsAndChunks) {
    SampleTable table = mixed_table();
    ASSERT_EQ(table.chunks.size(), 3u);
    struct Expected {
        uint64_t offset;
        uint32_t size;
        int64_t time;
        uint32_t duration;
        uint32_t description;
        bool sync;
    };
    const Expected expected[] = {
        {100, 10, 0, 3, 1, true}, {110, 20, 3, 3, 1, false}, {500, 20, 6, 0, 1, false}, {520, 5, 6, 7, 2, true}};
    for (uint32_t i = 0; i < 4; ++i) {
        SampleInfo info = *SampleInfoAt(table, i);
        EXPECT_EQ(info.offset, expected[i].offset) << i;
        EXPECT_EQ(info.size, expected[i].size) << i;
        EXPECT_EQ(info.time, expected[i].time) << i;
        EXPECT_EQ(info.duration, expected[i].duration) << i;
        EXPECT_EQ(info.description, expected[i].description) << i;
        EXPECT_EQ(info.sync, expected[i].sync) << i;
    }
    EXPECT_FALSE(SampleInfoAt(table, 4));

    // The zero-length sample 2 never plays; time 6 belongs to sample 3.
    const std::pair<int64_t, std::optional<uint32_t>> at_time[] = {
        {-1, std::nullopt}, {0, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 3}, {12, 3}, {13, std::nullopt}};
    for (const auto &[time, sample] : at_time)
        EXPECT_EQ(SampleAtTime(table, time), sample) << "time " << time;

    // Both searches include the index they start from, as sample 3 shows. Index 4 is one past the
    // end: nothing follows it, but the backward search still finds 3.
    const std::tuple<uint32_t, std::optional<uint32_t>, std::optional<uint32_t>> sync[] = {
        {0, 0, 0}, {1, 3, 0}, {2, 3, 0}, {3, 3, 3}, {4, std::nullopt, 3}};
    for (const auto &[index, next, previous] : sync) {
        EXPECT_EQ(NextSyncSample(table, index), next) << "next from " << index;
        EXPECT_EQ(PreviousSyncSample(table, index), previous) << "previous from " << index;
    }
}

TEST(SampleTable, AtomsRoundTrip) {
    SampleTableAtoms atoms = SampleTableAtomsOf(mixed_table());
    // The chunks hold 2, 1 and 1 samples. The last two differ in description, so they cannot share
    // an entry.
    ASSERT_EQ(atoms.stsc.entries.size(), 3u);
    // 'stss' counts samples from 1, so the sync samples 0 and 3 appear as 1 and 4.
    EXPECT_EQ(atoms.stss->numbers, (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(atoms.chunkOffsets.offsets, (std::vector<uint64_t>{100, 500, 520}));
    SampleTable rebuilt = BuildSampleTable(atoms, 2);
    SampleTableAtoms again = SampleTableAtomsOf(rebuilt);
    EXPECT_EQ(again.stsz.sizes, atoms.stsz.sizes);
    EXPECT_EQ(again.stss->numbers, atoms.stss->numbers);
    EXPECT_EQ(again.chunkOffsets.offsets, atoms.chunkOffsets.offsets);
    ASSERT_EQ(again.stts.entries.size(), atoms.stts.entries.size());
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(SampleInfoAt(rebuilt, i)->offset, SampleInfoAt(mixed_table(), i)->offset);
}

TEST(SampleTable, DisagreeingAtomsAreRejected) {
    SampleTableAtoms good = SampleTableAtomsOf(mixed_table());
    struct Case {
        const char *name;
        void (*damage)(SampleTableAtoms &);
    };
    // Each case contradicts the four samples or the order of the atoms. With one sample in the
    // first chunk, for example, the chunks hold 1 + 1 + 1 = 3 samples where the sizes name four.
    const Case cases[] = {
        {"ctts longer than the samples",
         [](SampleTableAtoms &a) {
             a.ctts = CompositionOffsets{0, 0, {{9, 1}}, {}};
         }},
        {"stss names sample 0", [](SampleTableAtoms &a) { a.stss->numbers = {0}; }},
        {"stss beyond the samples", [](SampleTableAtoms &a) { a.stss->numbers = {5}; }},
        {"stsc not ascending", [](SampleTableAtoms &a) { a.stsc.entries[1].firstChunk = 1; }},
        {"chunks hold too few samples", [](SampleTableAtoms &a) { a.stsc.entries[0].samplesPerChunk = 1; }},
        {"chunks without stsc", [](SampleTableAtoms &a) { a.stsc.entries.clear(); }},
    };
    for (const Case &c : cases) {
        // A new copy of the valid atoms keeps each damage on its own.
        SampleTableAtoms atoms = good;
        c.damage(atoms);
        EXPECT_THROW(BuildSampleTable(atoms, 2), FormatError) << c.name;
    }
}

}  // namespace
