// A media's sample table held as runs: repeated durations and sizes cost one entry, chunks one entry
// each, sync samples one entry per stretch. Samples are numbered from 0 here.
#pragma once

#include "atoms/sample_tables.h"

#include <memory>
#include <optional>

namespace qtmoviefile {

// The movie model is written in terms of atoms: its names reach the atom layer's.
using namespace qtatoms;

struct TimeRun {
    uint32_t firstSample;
    uint32_t count;
    uint32_t duration;
    int64_t firstTime;
};
struct SizeRun {
    uint32_t firstSample;
    uint32_t count;
    uint32_t size;
    uint64_t firstByte;  // bytes of all samples before this run
};
struct Chunk {
    uint64_t offset;  // absolute file offset
    uint64_t bytes;
    uint32_t firstSample;
    uint32_t sampleCount;
    uint32_t description;  // 1-based into the sample descriptions
};
struct SampleRange {
    uint32_t first;
    uint32_t count;
};
struct CompositionRun {
    uint32_t firstSample;
    uint32_t count;
    int32_t offset;
};

// A sample's place in display order: its decode time plus its composition offset.
struct DisplayEntry {
    int64_t time;
    uint32_t sample;
};

// Bytes found after the entries of each table, written back as they were.
struct TableTrailing {
    Bytes stts, ctts, stss, stsc, stsz, chunkOffsets;
};

struct SampleTable {
    uint32_t sampleCount = 0;
    int64_t totalDuration = 0;
    uint64_t totalBytes = 0;
    std::vector<TimeRun> times;
    std::vector<SizeRun> sizes;
    std::vector<Chunk> chunks;
    std::vector<SampleRange> sync;            // ascending and disjoint
    std::vector<CompositionRun> composition;  // empty when decode order is display order
    uint8_t compositionVersion = 0;
    bool keepSyncTable = false;   // the file had 'stss': write it even when every sample is sync
    bool perSampleSizes = false;  // the file listed each size: keep that form
    TableTrailing trailing;
    // Samples sorted by display time; made on first use when composition offsets reorder them, and
    // dropped whenever a sample is added.
    mutable std::shared_ptr<const std::vector<DisplayEntry>> displayOrder;
};

struct SampleInfo {
    uint64_t offset;
    uint32_t size;
    int64_t time;
    uint32_t duration;
    uint32_t description;
    bool sync;
    int32_t compositionOffset;
};

// Builds the runs from the atoms of a 'stbl' (absent atoms count as empty) and checks that they agree:
// one sample count throughout, chunks that exist, descriptions in range.
struct SampleTableAtoms {
    TimeToSample stts;
    std::optional<CompositionOffsets> ctts;
    std::optional<SyncSamples> stss;
    SampleToChunk stsc;
    SampleSizes stsz;
    ChunkOffsets chunkOffsets;
};
SampleTable BuildSampleTable(const SampleTableAtoms &atoms, size_t descriptionCount);
SampleTableAtoms SampleTableAtomsOf(const SampleTable &table);

// Adds one sample; it joins the last chunk when it starts where that chunk ends and shares its
// description. Amortised O(1).
void AppendSample(SampleTable &table, uint64_t offset, uint32_t size, uint32_t duration, uint32_t description,
                  bool sync);
// Adds `count` samples of `size` bytes each, stored one after the other from `offset`, at the cost of
// one sample: uncompressed sound arrives thousands of samples at a time.
void AppendSamples(SampleTable &table, uint64_t offset, uint32_t count, uint32_t size, uint32_t duration,
                   uint32_t description, bool sync);

std::optional<SampleInfo> SampleInfoAt(const SampleTable &table, uint32_t index);
// The sample playing at a media time, or nothing outside [0, totalDuration).
std::optional<uint32_t> SampleAtTime(const SampleTable &table, int64_t mediaTime);
bool IsSyncSample(const SampleTable &table, uint32_t index);
// Bytes of the samples first..end-1.
uint64_t SampleBytes(const SampleTable &table, uint32_t first, uint32_t end);
// The first sync sample at or after `index`, the last at or before it.
std::optional<uint32_t> NextSyncSample(const SampleTable &table, uint32_t index);
std::optional<uint32_t> PreviousSyncSample(const SampleTable &table, uint32_t index);

}  // namespace qtmoviefile
