/*
 * Turns a 'dref' payload into a list of entries, back into bytes, and into dump text. Parsing
 * reads flags, a count and then the sized entries, and keeps leftover bytes so that the writer can
 * append them again. Entry sizes are not stored; the writer derives them from the data length.
 */
#include "atoms/data_refs.h"

namespace qtatoms {

DataRefs ParseDref(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "dref");
    DataRefs refs;
    refs.flags = ReadVersionFlags(in).flags;
    // 12 is the smallest entry: size, type, and version with flags, 4 bytes each.
    uint32_t count = in.Count(12);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entrySize = in.U32();
        // The size includes its own 4 bytes, already read, hence the subtraction. Testing for 12
        // first keeps it from wrapping. A size of 12 needs 8 more bytes and gives empty data.
        if (entrySize < 12 || entrySize - 4 > in.Remaining())
            throw FormatError("dref: entry size " + std::to_string(entrySize) + " does not fit");
        DataRef ref;
        ref.type = in.U32();
        VersionFlags vf = ReadVersionFlags(in);
        ref.version = vf.version;
        ref.flags = vf.flags;
        ref.data = in.Read(entrySize - 12);
        refs.entries.push_back(std::move(ref));
    }
    refs.trailing = in.Rest();
    return refs;
}

Bytes WriteDref(const DataRefs &refs) {
    Bytes out;
    PutVersionFlags(out, 0, refs.flags);
    PutU32(out, uint32_t(refs.entries.size()));
    for (const DataRef &ref : refs.entries) {
        PutU32(out, uint32_t(12 + ref.data.size()));
        PutU32(out, ref.type);
        PutVersionFlags(out, ref.version, ref.flags);
        PutBytes(out, ref.data);
    }
    PutBytes(out, refs.trailing);
    return out;
}

void DumpDref(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    DataRefs refs = ParseDref(payload, size);
    out += " entries=" + std::to_string(refs.entries.size()) + " [";
    for (size_t i = 0; i < refs.entries.size(); ++i) {
        const DataRef &ref = refs.entries[i];
        out += (i ? " '" : "'") + FourCCText(ref.type) + "'" + (IsSelfReference(ref) ? " self" : "") +
               " data=" + std::to_string(ref.data.size());
    }
    out += "]";
    if (!refs.trailing.empty())
        out += " trailing=" + std::to_string(refs.trailing.size());
}

}  // namespace qtatoms
