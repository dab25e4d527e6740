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
    uint32_t count = in.Count(list.version == 1 ? 20 : 12);
    list.edits.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Edit edit;
        if (list.version == 1) {
            edit.duration = in.U64();
            edit.media_time = in.S64();
        } else {
            edit.duration = in.U32();
            edit.media_time = in.S32();
        }
        edit.media_rate = in.S32();
        list.edits.push_back(edit);
    }
    list.trailing = in.Rest();
    return list;
}

Bytes WriteElst(const EditList &list) {
    bool wide = list.version == 1;
    for (const Edit &edit : list.edits)
        wide = wide || edit.duration > UINT32_MAX || edit.media_time > INT32_MAX || edit.media_time < INT32_MIN;
    Bytes out;
    PutVersionFlags(out, wide ? 1 : 0, list.flags);
    PutU32(out, uint32_t(list.edits.size()));
    for (const Edit &edit : list.edits) {
        if (wide) {
            PutU64(out, edit.duration);
            PutU64(out, uint64_t(edit.media_time));
        } else {
            PutU32(out, uint32_t(edit.duration));
            PutU32(out, uint32_t(int32_t(edit.media_time)));
        }
        PutU32(out, uint32_t(edit.media_rate));
    }
    PutBytes(out, list.trailing);
    return out;
}

void DumpElst(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    EditList list = ParseElst(payload, size);
    out += " v" + std::to_string(list.version) + " edits=" + std::to_string(list.edits.size()) + " [";
    for (size_t i = 0; i < list.edits.size(); ++i) {
        const Edit &edit = list.edits[i];
        out += (i ? " " : "") + std::to_string(edit.duration) + "@" + std::to_string(edit.media_time) + "x" +
               FixedText(edit.media_rate / 65536.0);
    }
    out += "]";
    if (!list.trailing.empty())
        out += " trailing=" + std::to_string(list.trailing.size());
}

}  // namespace qtatoms
