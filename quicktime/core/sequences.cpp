/*
 * Wraps each image sequence in a small heap entry that pairs it with its end function, and
 * registers the entry instead of the sequence. The entry belongs to this code from registration
 * until EndSequence deletes it.
 */
#include "core/sequences.h"

#include "core/registry.h"

#include <new>

namespace qtcore {
namespace {

struct SequenceEntry {
    void *sequence;
    SequenceEnd end;
};

}  // namespace

ImageSequence RegisterSequence(void *sequence, SequenceEnd end) {
    auto *entry = new (std::nothrow) SequenceEntry{sequence, end};
    if (entry == nullptr)
        return 0;
    const uint32_t token = RegisterObject(RefKind::ImageSequence, entry);
    if (token == 0)
        delete entry;
    return ImageSequence(token);
}

void *LookupSequence(ImageSequence token, SequenceEnd end) {
    auto *entry = static_cast<SequenceEntry *>(LookupObject(RefKind::ImageSequence, uint32_t(token)));
    return entry != nullptr && entry->end == end ? entry->sequence : nullptr;
}

OSErr EndSequence(ImageSequence token) {
    auto *entry = static_cast<SequenceEntry *>(UnregisterObject(RefKind::ImageSequence, uint32_t(token)));
    if (entry == nullptr)
        return paramErr;
    // The token is already stale here, so an end function that passes it back gets paramErr.
    const OSErr result = entry->end(entry->sequence);
    delete entry;
    return result;
}

}  // namespace qtcore
