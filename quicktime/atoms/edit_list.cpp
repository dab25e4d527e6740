/*
 * Converts 'elst' payloads to edits and back, and prints them. The version sets the width of every
 * duration and media time in the list, while the rate stays 32 bits. Parsing widens both forms
 * into the same 64-bit fields, so the writer has to choose a width again from the values.
 */
#include "atoms/edit_list.h"

namespace qtatoms {

EditList ParseElst(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "elst");
    EditList list;
    VersionFlags vf = ReadVersionFlags(in);
    list.version = vf.version;
    list.flags = vf.flags;
    if (list.version > 1)
        throw FormatError("elst: unknown version " + std::to_string(list.version));
    // An edit takes 8+8+4 bytes in version 1 and 4+4+4 in version 0.
    uint32_t count = in.Count(list.version == 1 ? 20 : 12);
    list.edits.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Edit edit;
        if (list.version == 1) {
            edit.duration = in.U64();
            edit.mediaTime = in.S64();
        } else {
            edit.duration = in.U32();
            // The signed read matters: 0xFFFFFFFF must become -1, the empty edit, and not
            // 4294967295.
            edit.mediaTime = in.S32();
        }
        edit.mediaRate = in.S32();
        list.edits.push_back(edit);
    }
    list.trailing = in.Rest();
    return list;
}

Bytes WriteElst(const EditList &list) {
    bool wide = list.version == 1;
    // One value out of range widens the whole list, as there is a single version for all edits. A
    // duration of 4294967296 forces version 1; a media time of -1 does not.
    for (const Edit &edit : list.edits)
        wide = wide || edit.duration > UINT32_MAX || edit.mediaTime > INT32_MAX || edit.mediaTime < INT32_MIN;
    Bytes out;
    PutVersionFlags(out, wide ? 1 : 0, list.flags);
    PutU32(out, uint32_t(list.edits.size()));
    for (const Edit &edit : list.edits) {
        if (wide) {
            PutU64(out, edit.duration);
            PutU64(out, uint64_t(edit.mediaTime));
        } else {
            PutU32(out, uint32_t(edit.duration));
            PutU32(out, uint32_t(int32_t(edit.mediaTime)));
        }
        PutU32(out, uint32_t(edit.mediaRate));
    }
    PutBytes(out, list.trailing);
    return out;
}

void DumpElst(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    EditList list = ParseElst(payload, size);
    out += " v" + std::to_string(list.version) + " edits=" + std::to_string(list.edits.size()) + " [";
    for (size_t i = 0; i < list.edits.size(); ++i) {
        // Each edit prints as duration@mediaTime, then x and the rate; a stored rate of 0x8000 is
        // 32768/65536, or 0.5.
        const Edit &edit = list.edits[i];
        out += (i ? " " : "") + std::to_string(edit.duration) + "@" + std::to_string(edit.mediaTime) + "x" +
               FixedText(edit.mediaRate / 65536.0);
    }
    out += "]";
    if (!list.trailing.empty())
        out += " trailing=" + std::to_string(list.trailing.size());
}

}  // namespace qtatoms
