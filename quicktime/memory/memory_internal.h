// What the other managers of the layer need of the Memory Manager beyond its public calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qt/memory.h"

namespace qtmemory {

// True when `h` is a live handle made by NewHandle (never dereferences anything else).
bool IsLiveHandle(Handle h);
// A handle the layer owns inside another object (a graphics world's pixel map and colour table):
// DisposeHandle refuses it, so that the owner never reaches freed memory.
void SetOwnedByLayer(Handle h, bool owned);
// Frees a layer-owned handle; the owner's counterpart of DisposeHandle.
void DisposeOwnedHandle(Handle h);
// A new handle holding a copy of `byteCount` bytes, or null.
Handle HandleFromBytes(const void *bytes, size_t byteCount);

// What a deferred handle holds until its bytes are asked for: a layer object that makes them.
class DeferredContent {
public:
    virtual ~DeferredContent() = default;
    // The handle's bytes; false when they cannot be made.
    virtual bool Produce(std::vector<uint8_t> &bytes) = 0;
};
// A handle whose bytes are made by `content` on the first Memory Manager call that may read them
// (everything but DisposeHandle), so that a layer object used only by the layer never builds them.
// Until then the master pointer shows `prefix`, the start of the bytes that is known without making them.
Handle NewDeferredHandle(std::unique_ptr<DeferredContent> content, const void *prefix, size_t prefixSize);
// The content of a handle whose bytes are not made yet, or null.
DeferredContent *DeferredContentOf(Handle h);
// Makes a deferred handle's bytes now; false (MemError memFullErr) when they could not be made.
bool MakeDeferredBytes(Handle h);

}  // namespace qtmemory
