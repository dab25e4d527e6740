// What the other managers of the layer need of the Memory Manager beyond its public calls.
#pragma once

#include <cstddef>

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

}  // namespace qtmemory
