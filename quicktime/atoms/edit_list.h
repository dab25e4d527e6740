// 'elst' inside 'edts': the track's edits, each mapping a stretch of movie time to media time at a
// rate; media time -1 is an empty edit.
#pragma once

#include "atoms/atom.h"

namespace qtatoms {

struct Edit {
    uint64_t duration = 0;        // movie time scale
    int64_t mediaTime = 0;        // media time scale; -1 = empty edit
    int32_t mediaRate = 0x10000;  // 16.16
};

struct EditList {
    uint8_t version = 0;  // raised to 1 on writing when a value needs 64 bits
    uint32_t flags = 0;
    std::vector<Edit> edits;
    Bytes trailing;
};
EditList ParseElst(const uint8_t *payload, size_t size);
Bytes WriteElst(const EditList &list);
void DumpElst(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

}  // namespace qtatoms
