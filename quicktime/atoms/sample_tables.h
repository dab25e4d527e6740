// The sample tables inside 'stbl': times (stts), composition offsets (ctts), sync samples (stss),
// sample-to-chunk map (stsc), sizes (stsz) and chunk offsets (stco, co64). Entry counts are checked
// against the payload before anything is allocated.
#pragma once

#include "atoms/atom.h"

namespace qtatoms {

struct TimeToSampleEntry {
    uint32_t count;
    uint32_t duration;
};
struct TimeToSample {
    uint32_t flags = 0;
    std::vector<TimeToSampleEntry> entries;
    Bytes trailing;
};
TimeToSample ParseStts(const uint8_t *payload, size_t size);
Bytes WriteStts(const TimeToSample &table);
void DumpStts(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

struct CompositionOffsetEntry {
    uint32_t count;
    int32_t offset;
};
struct CompositionOffsets {
    uint8_t version = 0;
    uint32_t flags = 0;
    std::vector<CompositionOffsetEntry> entries;
    Bytes trailing;
};
CompositionOffsets ParseCtts(const uint8_t *payload, size_t size);
Bytes WriteCtts(const CompositionOffsets &table);
void DumpCtts(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

struct SyncSamples {
    uint32_t flags = 0;
    std::vector<uint32_t> numbers;  // 1-based sample numbers
    Bytes trailing;
};
SyncSamples ParseStss(const uint8_t *payload, size_t size);
Bytes WriteStss(const SyncSamples &table);
void DumpStss(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

struct SampleToChunkEntry {
    uint32_t firstChunk;  // 1-based
    uint32_t samplesPerChunk;
    uint32_t description;  // 1-based into stsd
};
struct SampleToChunk {
    uint32_t flags = 0;
    std::vector<SampleToChunkEntry> entries;
    Bytes trailing;
};
SampleToChunk ParseStsc(const uint8_t *payload, size_t size);
Bytes WriteStsc(const SampleToChunk &table);
void DumpStsc(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

struct SampleSizes {
    uint32_t flags = 0;
    uint32_t uniformSize = 0;  // non-zero: every sample has this size and `sizes` is empty
    uint32_t count = 0;
    std::vector<uint32_t> sizes;
    Bytes trailing;
};
SampleSizes ParseStsz(const uint8_t *payload, size_t size);
Bytes WriteStsz(const SampleSizes &table);
void DumpStsz(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

struct ChunkOffsets {
    uint32_t flags = 0;
    std::vector<uint64_t> offsets;  // absolute file offsets
    Bytes trailing;
};
ChunkOffsets ParseStco(const uint8_t *payload, size_t size);
ChunkOffsets ParseCo64(const uint8_t *payload, size_t size);
// 'stco' when every offset fits in 32 bits, else 'co64'.
Atom ChunkOffsetsAtom(const ChunkOffsets &table);
void DumpStco(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);
void DumpCo64(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

}  // namespace qtatoms
