#include "atoms/sample_tables.h"

namespace qtatoms {

// Dumps show the first entries only: enough to see a fault, short enough for a golden file.
constexpr size_t dump_entry_limit = 8;

template <typename Entry, typename Show>
static void dump_entries(const std::vector<Entry> &entries, Show show, std::string &out) {
    out += " entries=" + std::to_string(entries.size()) + " [";
    for (size_t i = 0; i < entries.size() && i < dump_entry_limit; ++i)
        out += (i ? " " : "") + show(entries[i]);
    if (entries.size() > dump_entry_limit)
        out += " ...";
    out += "]";
}

static void dump_trailing(const Bytes &trailing, std::string &out) {
    if (!trailing.empty())
        out += " trailing=" + std::to_string(trailing.size());
}

TimeToSample parse_stts(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "stts");
    TimeToSample table;
    table.flags = read_version_flags(in).flags;
    uint32_t count = in.Count(8);
    table.entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t samples = in.U32();
        table.entries.push_back({samples, in.U32()});
    }
    table.trailing = in.Rest();
    return table;
}

Bytes write_stts(const TimeToSample &table) {
    Bytes out;
    put_version_flags(out, 0, table.flags);
    PutU32(out, uint32_t(table.entries.size()));
    for (const TimeToSampleEntry &entry : table.entries) {
        PutU32(out, entry.count);
        PutU32(out, entry.duration);
    }
    PutBytes(out, table.trailing);
    return out;
}

void dump_stts(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    TimeToSample table = parse_stts(payload, size);
    dump_entries(
        table.entries,
        [](const TimeToSampleEntry &e) { return std::to_string(e.count) + "x" + std::to_string(e.duration); }, out);
    dump_trailing(table.trailing, out);
}

CompositionOffsets parse_ctts(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "ctts");
    CompositionOffsets table;
    VersionFlags vf = read_version_flags(in);
    table.version = vf.version;
    table.flags = vf.flags;
    uint32_t count = in.Count(8);
    table.entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t samples = in.U32();
        table.entries.push_back({samples, in.S32()});
    }
    table.trailing = in.Rest();
    return table;
}

Bytes write_ctts(const CompositionOffsets &table) {
    Bytes out;
    put_version_flags(out, table.version, table.flags);
    PutU32(out, uint32_t(table.entries.size()));
    for (const CompositionOffsetEntry &entry : table.entries) {
        PutU32(out, entry.count);
        PutU32(out, uint32_t(entry.offset));
    }
    PutBytes(out, table.trailing);
    return out;
}

void dump_ctts(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    CompositionOffsets table = parse_ctts(payload, size);
    dump_entries(
        table.entries,
        [](const CompositionOffsetEntry &e) { return std::to_string(e.count) + "x" + std::to_string(e.offset); }, out);
    dump_trailing(table.trailing, out);
}

SyncSamples parse_stss(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "stss");
    SyncSamples table;
    table.flags = read_version_flags(in).flags;
    uint32_t count = in.Count(4);
    table.numbers.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        table.numbers.push_back(in.U32());
    table.trailing = in.Rest();
    return table;
}

Bytes write_stss(const SyncSamples &table) {
    Bytes out;
    put_version_flags(out, 0, table.flags);
    PutU32(out, uint32_t(table.numbers.size()));
    for (uint32_t number : table.numbers)
        PutU32(out, number);
    PutBytes(out, table.trailing);
    return out;
}

void dump_stss(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    SyncSamples table = parse_stss(payload, size);
    dump_entries(
        table.numbers, [](uint32_t n) { return std::to_string(n); }, out);
    dump_trailing(table.trailing, out);
}

SampleToChunk parse_stsc(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "stsc");
    SampleToChunk table;
    table.flags = read_version_flags(in).flags;
    uint32_t count = in.Count(12);
    table.entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        SampleToChunkEntry entry;
        entry.first_chunk = in.U32();
        entry.samples_per_chunk = in.U32();
        entry.description = in.U32();
        table.entries.push_back(entry);
    }
    table.trailing = in.Rest();
    return table;
}

Bytes write_stsc(const SampleToChunk &table) {
    Bytes out;
    put_version_flags(out, 0, table.flags);
    PutU32(out, uint32_t(table.entries.size()));
    for (const SampleToChunkEntry &entry : table.entries) {
        PutU32(out, entry.first_chunk);
        PutU32(out, entry.samples_per_chunk);
        PutU32(out, entry.description);
    }
    PutBytes(out, table.trailing);
    return out;
}

void dump_stsc(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    SampleToChunk table = parse_stsc(payload, size);
    dump_entries(
        table.entries,
        [](const SampleToChunkEntry &e) {
            return std::to_string(e.first_chunk) + ":" + std::to_string(e.samples_per_chunk) + "/" +
                   std::to_string(e.description);
        },
        out);
    dump_trailing(table.trailing, out);
}

SampleSizes parse_stsz(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "stsz");
    SampleSizes table;
    table.flags = read_version_flags(in).flags;
    table.uniform_size = in.U32();
    if (table.uniform_size != 0) {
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

Bytes write_stsz(const SampleSizes &table) {
    Bytes out;
    put_version_flags(out, 0, table.flags);
    PutU32(out, table.uniform_size);
    PutU32(out, table.uniform_size != 0 ? table.count : uint32_t(table.sizes.size()));
    if (table.uniform_size == 0)
        for (uint32_t size : table.sizes)
            PutU32(out, size);
    PutBytes(out, table.trailing);
    return out;
}

void dump_stsz(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    SampleSizes table = parse_stsz(payload, size);
    out += " uniform=" + std::to_string(table.uniform_size) + " count=" + std::to_string(table.count);
    if (table.uniform_size == 0)
        dump_entries(
            table.sizes, [](uint32_t n) { return std::to_string(n); }, out);
    dump_trailing(table.trailing, out);
}

static ChunkOffsets parse_offsets(const uint8_t *payload, size_t size, bool large) {
    Reader in(payload, size, large ? "co64" : "stco");
    ChunkOffsets table;
    table.flags = read_version_flags(in).flags;
    uint32_t count = in.Count(large ? 8 : 4);
    table.offsets.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        table.offsets.push_back(large ? in.U64() : in.U32());
    table.trailing = in.Rest();
    return table;
}

ChunkOffsets parse_stco(const uint8_t *payload, size_t size) { return parse_offsets(payload, size, false); }
ChunkOffsets parse_co64(const uint8_t *payload, size_t size) { return parse_offsets(payload, size, true); }

Atom chunk_offsets_atom(const ChunkOffsets &table) {
    bool large = false;
    for (uint64_t offset : table.offsets)
        large = large || offset > UINT32_MAX;
    Bytes out;
    put_version_flags(out, 0, table.flags);
    PutU32(out, uint32_t(table.offsets.size()));
    for (uint64_t offset : table.offsets) {
        if (large)
            PutU64(out, offset);
        else
            PutU32(out, uint32_t(offset));
    }
    PutBytes(out, table.trailing);
    return make_leaf(large ? fourcc("co64") : fourcc("stco"), std::move(out));
}

static void dump_offsets(const ChunkOffsets &table, std::string &out) {
    dump_entries(
        table.offsets, [](uint64_t n) { return std::to_string(n); }, out);
    dump_trailing(table.trailing, out);
}

void dump_stco(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    dump_offsets(parse_stco(payload, size), out);
}

void dump_co64(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    dump_offsets(parse_co64(payload, size), out);
}

}  // namespace qtatoms
