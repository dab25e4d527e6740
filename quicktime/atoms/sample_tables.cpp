/*
 * Converts the sample tables between payload bytes and vectors, and prints them in short form. The
 * parsers share one pattern: read version and flags, check the count, read the entries, keep what
 * is left as trailing bytes. The writers repeat that order, taking the count from the vector, so a
 * table can be edited without touching a separate counter; uniform sample sizes are the exception.
 * The dump functions parse the payload afresh and share no state with one another.
 */
#include "atoms/sample_tables.h"

namespace qtatoms {

// Dumps show the first entries only: enough to see a fault, short enough for a golden file.
constexpr size_t kDumpEntryLimit = 8;

// Prints the full count even when the list is cut, so ten entries give "entries=10", the first
// eight and then " ...". An empty table gives "entries=0 []". The show callback must return a
// std::string, since the separator in front of it is a plain character pointer.
template <typename Entry, typename Show>
static void DumpEntries(const std::vector<Entry> &entries, Show show, std::string &out) {
    out += " entries=" + std::to_string(entries.size()) + " [";
    for (size_t i = 0; i < entries.size() && i < kDumpEntryLimit; ++i)
        out += (i ? " " : "") + show(entries[i]);
    if (entries.size() > kDumpEntryLimit)
        out += " ...";
    out += "]";
}

static void DumpTrailing(const Bytes &trailing, std::string &out) {
    if (!trailing.empty())
        out += " trailing=" + std::to_string(trailing.size());
}

// Reads runs of samples that share one duration. The runs are stored as found: a zero count or two
// neighbouring runs of equal duration are neither rejected nor merged.
TimeToSample ParseStts(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "stts");
    TimeToSample table;
    table.flags = ReadVersionFlags(in).flags;
    // The argument is the size of one entry in bytes. A payload of 20 bytes has 12 left after
    // version, flags and count, which is room for one entry.
    uint32_t count = in.Count(8);
    table.entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The count comes before the duration in the payload, so it has to be taken from the
        // reader first.
        uint32_t samples = in.U32();
        table.entries.push_back({samples, in.U32()});
    }
    table.trailing = in.Rest();
    return table;
}

// The version goes out as 0, because the struct carries only the flags.
Bytes WriteStts(const TimeToSample &table) {
    Bytes out;
    PutVersionFlags(out, 0, table.flags);
    PutU32(out, uint32_t(table.entries.size()));
    for (const TimeToSampleEntry &entry : table.entries) {
        PutU32(out, entry.count);
        PutU32(out, entry.duration);
    }
    PutBytes(out, table.trailing);
    return out;
}

// A run prints as count, "x" and duration, so 30 samples of 20 units each show as "30x20".
void DumpStts(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    TimeToSample table = ParseStts(payload, size);
    DumpEntries(
        table.entries,
        [](const TimeToSampleEntry &e) { return std::to_string(e.count) + "x" + std::to_string(e.duration); }, out);
    DumpTrailing(table.trailing, out);
}

// Unlike the other tables here, this one keeps its version, and WriteCtts puts it back.
CompositionOffsets ParseCtts(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "ctts");
    CompositionOffsets table;
    VersionFlags vf = ReadVersionFlags(in);
    table.version = vf.version;
    table.flags = vf.flags;
    uint32_t count = in.Count(8);
    table.entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t samples = in.U32();
        // The offset is read as signed whatever the version says, so 0xFFFFFFF6 becomes -10.
        table.entries.push_back({samples, in.S32()});
    }
    table.trailing = in.Rest();
    return table;
}

Bytes WriteCtts(const CompositionOffsets &table) {
    Bytes out;
    PutVersionFlags(out, table.version, table.flags);
    PutU32(out, uint32_t(table.entries.size()));
    for (const CompositionOffsetEntry &entry : table.entries) {
        PutU32(out, entry.count);
        // The cast restores the same 32 bits that S32 read, so negative offsets survive a round
        // trip.
        PutU32(out, uint32_t(entry.offset));
    }
    PutBytes(out, table.trailing);
    return out;
}

void DumpCtts(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    CompositionOffsets table = ParseCtts(payload, size);
    DumpEntries(
        table.entries,
        [](const CompositionOffsetEntry &e) { return std::to_string(e.count) + "x" + std::to_string(e.offset); }, out);
    DumpTrailing(table.trailing, out);
}

// Entries are bare 32-bit numbers, hence 4 bytes each in the count check. Their order is kept and
// not verified, so code that searches the list has to establish that it is sorted.
SyncSamples ParseStss(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "stss");
    SyncSamples table;
    table.flags = ReadVersionFlags(in).flags;
    uint32_t count = in.Count(4);
    table.numbers.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        table.numbers.push_back(in.U32());
    table.trailing = in.Rest();
    return table;
}

Bytes WriteStss(const SyncSamples &table) {
    Bytes out;
    PutVersionFlags(out, 0, table.flags);
    PutU32(out, uint32_t(table.numbers.size()));
    for (uint32_t number : table.numbers)
        PutU32(out, number);
    PutBytes(out, table.trailing);
    return out;
}

void DumpStss(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    SyncSamples table = ParseStss(payload, size);
    DumpEntries(
        table.numbers, [](uint32_t n) { return std::to_string(n); }, out);
    DumpTrailing(table.trailing, out);
}

// Each entry is three 32-bit values, 12 bytes in all. Nothing here checks that firstChunk rises
// from entry to entry or that the description index exists.
SampleToChunk ParseStsc(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "stsc");
    SampleToChunk table;
    table.flags = ReadVersionFlags(in).flags;
    uint32_t count = in.Count(12);
    table.entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        SampleToChunkEntry entry;
        entry.firstChunk = in.U32();
        entry.samplesPerChunk = in.U32();
        entry.description = in.U32();
        table.entries.push_back(entry);
    }
    table.trailing = in.Rest();
    return table;
}

Bytes WriteStsc(const SampleToChunk &table) {
    Bytes out;
    PutVersionFlags(out, 0, table.flags);
    PutU32(out, uint32_t(table.entries.size()));
    for (const SampleToChunkEntry &entry : table.entries) {
        PutU32(out, entry.firstChunk);
        PutU32(out, entry.samplesPerChunk);
        PutU32(out, entry.description);
    }
    PutBytes(out, table.trailing);
    return out;
}

// An entry prints as first chunk, samples per chunk and description, so "1:30/1" means 30 samples
// per chunk from chunk 1 on, using description 1.
void DumpStsc(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    SampleToChunk table = ParseStsc(payload, size);
    DumpEntries(
        table.entries,
        [](const SampleToChunkEntry &e) {
            return std::to_string(e.firstChunk) + ":" + std::to_string(e.samplesPerChunk) + "/" +
                   std::to_string(e.description);
        },
        out);
    DumpTrailing(table.trailing, out);
}

SampleSizes ParseStsz(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "stsz");
    SampleSizes table;
    table.flags = ReadVersionFlags(in).flags;
    table.uniformSize = in.U32();
    if (table.uniformSize != 0) {
        // No size list follows a uniform size, so the count cannot be checked against the payload:
        // 12 bytes may rightly describe a million samples. Code that allocates by this count must
        // set its own limit.
        table.count = in.U32();
    } else {
        table.count = in.Count(4);
        table.sizes.reserve(table.count);
        for (uint32_t i = 0; i < table.count; ++i)
            table.sizes.push_back(in.U32());
    }
    table.trailing = in.Rest();
    return table;
}

Bytes WriteStsz(const SampleSizes &table) {
    Bytes out;
    PutVersionFlags(out, 0, table.flags);
    PutU32(out, table.uniformSize);
    // With a uniform size the count field is the only record of how many samples there are, so it
    // must be kept current. Otherwise the vector decides and the count field is ignored.
    PutU32(out, table.uniformSize != 0 ? table.count : uint32_t(table.sizes.size()));
    // A non-zero uniform size suppresses the list even if the vector holds values; set it to 0
    // before switching to individual sizes.
    if (table.uniformSize == 0)
        for (uint32_t size : table.sizes)
            PutU32(out, size);
    PutBytes(out, table.trailing);
    return out;
}

void DumpStsz(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    SampleSizes table = ParseStsz(payload, size);
    out += " uniform=" + std::to_string(table.uniformSize) + " count=" + std::to_string(table.count);
    if (table.uniformSize == 0)
        DumpEntries(
            table.sizes, [](uint32_t n) { return std::to_string(n); }, out);
    DumpTrailing(table.trailing, out);
}

// Serves both offset atoms, which differ only in entry width. The 32-bit values are widened, so
// callers see one table type and need not know which atom it came from.
static ChunkOffsets ParseOffsets(const uint8_t *payload, size_t size, bool large) {
    Reader in(payload, size, large ? "co64" : "stco");
    ChunkOffsets table;
    table.flags = ReadVersionFlags(in).flags;
    uint32_t count = in.Count(large ? 8 : 4);
    table.offsets.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        table.offsets.push_back(large ? in.U64() : in.U32());
    table.trailing = in.Rest();
    return table;
}

ChunkOffsets ParseStco(const uint8_t *payload, size_t size) { return ParseOffsets(payload, size, false); }
ChunkOffsets ParseCo64(const uint8_t *payload, size_t size) { return ParseOffsets(payload, size, true); }

// Chooses the atom type from the values, not from the type that was parsed: a 'co64' whose offsets
// are all small comes back as 'stco', and so does an empty table.
Atom ChunkOffsetsAtom(const ChunkOffsets &table) {
    bool large = false;
    // One large offset widens the whole table, since entries cannot differ in width. Offsets 40
    // and 4294967296 give a 24-byte payload instead of 16. Moving the media data can therefore
    // change this atom's own size, which matters when offsets are computed from the file layout.
    for (uint64_t offset : table.offsets)
        large = large || offset > UINT32_MAX;
    Bytes out;
    PutVersionFlags(out, 0, table.flags);
    PutU32(out, uint32_t(table.offsets.size()));
    for (uint64_t offset : table.offsets) {
        if (large)
            PutU64(out, offset);
        else
            PutU32(out, uint32_t(offset));
    }
    PutBytes(out, table.trailing);
    return MakeLeaf(large ? FourCC("co64") : FourCC("stco"), std::move(out));
}

// Takes a parsed table so that both dump functions print the same form and differ only in the
// parser they call.
static void DumpOffsets(const ChunkOffsets &table, std::string &out) {
    DumpEntries(
        table.offsets, [](uint64_t n) { return std::to_string(n); }, out);
    DumpTrailing(table.trailing, out);
}

void DumpStco(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    DumpOffsets(ParseStco(payload, size), out);
}

void DumpCo64(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    DumpOffsets(ParseCo64(payload, size), out);
}

}  // namespace qtatoms
