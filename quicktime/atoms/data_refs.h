// 'dref' inside 'dinf': where a track's media data lives. An entry flagged self-reference means the
// movie's own file; other 'alis'/'url ' entries name another file.
#pragma once

#include "atoms/atom.h"

namespace qtatoms {

constexpr uint32_t kDataRefSelf = 0x1;

struct DataRef {
    uint32_t type = FourCC("alis");
    uint8_t version = 0;
    uint32_t flags = kDataRefSelf;
    Bytes data;  // empty for a self-reference; for 'url ' a NUL-terminated URL
};
inline bool IsSelfReference(const DataRef &ref) { return (ref.flags & kDataRefSelf) != 0; }

struct DataRefs {
    uint32_t flags = 0;
    std::vector<DataRef> entries;
    Bytes trailing;
};
DataRefs ParseDref(const uint8_t *payload, size_t size);
Bytes WriteDref(const DataRefs &refs);
void DumpDref(const uint8_t *payload, size_t size, DumpContext &context, std::string &out);

}  // namespace qtatoms
