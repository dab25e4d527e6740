// Memory Manager: a handle is the address of a master pointer inside a block record that also holds
// the size and lock state. Only addresses in the live set are ever dereferenced.
#include "memory/memory_internal.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <unordered_set>

#include "core/guard.h"

namespace {

struct HandleBlock {
    Ptr master;  // first member: a Handle is the address of this field
    Size size;
    Size capacity;
    bool locked;
    bool ownedByLayer;
    qtmemory::DeferredContent *deferred;  // owned; null once the bytes are made
};

OSErr gMemError = noErr;

std::unordered_set<Handle> &LiveHandles() {
    // Never destroyed: handles may still be disposed by other objects' destructors at exit.
    static auto *const handles = new std::unordered_set<Handle>;
    return *handles;
}

HandleBlock *BlockOf(Handle h) { return reinterpret_cast<HandleBlock *>(h); }

bool MakeBytes(HandleBlock *block) {
    if (block->deferred == nullptr)
        return true;
    std::vector<uint8_t> bytes;
    if (!block->deferred->Produce(bytes) || bytes.size() > static_cast<size_t>(INT32_MAX))
        return false;
    Ptr data = static_cast<Ptr>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (data == nullptr)
        return false;
    std::memcpy(data, bytes.data(), bytes.size());
    std::free(block->master);
    block->master = data;
    block->size = block->capacity = static_cast<Size>(bytes.size());
    delete block->deferred;
    block->deferred = nullptr;
    return true;
}

// The block of a live handle, or null with MemError set: nilHandleErr for null, memWZErr for a
// disposed or foreign pointer, memFullErr when deferred bytes could not be made.
HandleBlock *CheckedBlock(Handle h, bool makeBytes = true) {
    if (h == nullptr) {
        gMemError = nilHandleErr;
        return nullptr;
    }
    if (LiveHandles().count(h) == 0) {
        gMemError = memWZErr;
        return nullptr;
    }
    if (makeBytes && !MakeBytes(BlockOf(h))) {
        gMemError = memFullErr;
        return nullptr;
    }
    gMemError = noErr;
    return BlockOf(h);
}

Handle AllocateHandle(Size byteCount, bool clear) {
    if (byteCount < 0) {
        gMemError = paramErr;
        return nullptr;
    }
    // A zero-size handle still gets a master pointer that is not null: it is empty, not purged.
    const size_t capacity = byteCount > 0 ? static_cast<size_t>(byteCount) : 1;
    Ptr data = static_cast<Ptr>(clear ? std::calloc(capacity, 1) : std::malloc(capacity));
    HandleBlock *block = data ? new (std::nothrow)
                                    HandleBlock{data, byteCount, static_cast<Size>(capacity), false, false, nullptr}
                              : nullptr;
    if (block == nullptr) {
        std::free(data);
        gMemError = memFullErr;
        return nullptr;
    }
    Handle h = &block->master;
    try {
        LiveHandles().insert(h);
    } catch (...) {
        std::free(data);
        delete block;
        gMemError = memFullErr;
        return nullptr;
    }
    gMemError = noErr;
    return h;
}

// Disposed block records wait in a queue before their memory is reused, so that a handle disposed a
// while ago is not mistaken for a new one that happens to get the same address.
constexpr size_t kRetiredBlocks = 4096;

void FreeBlock(Handle h) {
    static auto *const retired = new std::deque<HandleBlock *>;  // never destroyed, as the live set
    LiveHandles().erase(h);
    HandleBlock *block = BlockOf(h);
    std::free(block->master);
    block->master = nullptr;
    delete block->deferred;
    block->deferred = nullptr;
    retired->push_back(block);
    if (retired->size() > kRetiredBlocks) {
        delete retired->front();
        retired->pop_front();
    }
}

}  // namespace

namespace qtmemory {

bool IsLiveHandle(Handle h) { return h != nullptr && LiveHandles().count(h) != 0; }

void SetOwnedByLayer(Handle h, bool owned) {
    if (IsLiveHandle(h))
        BlockOf(h)->ownedByLayer = owned;
}

void DisposeOwnedHandle(Handle h) {
    if (IsLiveHandle(h))
        FreeBlock(h);
}

Handle HandleFromBytes(const void *bytes, size_t byteCount) {
    if (byteCount > static_cast<size_t>(INT32_MAX)) {
        gMemError = memFullErr;
        return nullptr;
    }
    Handle h = AllocateHandle(static_cast<Size>(byteCount), false);
    if (h != nullptr && byteCount > 0)
        std::memcpy(*h, bytes, byteCount);
    return h;
}

Handle NewDeferredHandle(std::unique_ptr<DeferredContent> content, const void *prefix, size_t prefixSize) {
    if (content == nullptr || prefixSize > static_cast<size_t>(INT32_MAX)) {
        gMemError = paramErr;
        return nullptr;
    }
    Handle h = HandleFromBytes(prefix, prefixSize);
    if (h != nullptr)
        BlockOf(h)->deferred = content.release();
    return h;
}

DeferredContent *DeferredContentOf(Handle h) { return IsLiveHandle(h) ? BlockOf(h)->deferred : nullptr; }

bool MakeDeferredBytes(Handle h) { return CheckedBlock(h) != nullptr; }

}  // namespace qtmemory

extern "C" {

Handle NewHandle(Size byteCount) {
    return qtcore::Guarded<Handle>(nullptr, [&] { return AllocateHandle(byteCount, false); });
}

Handle NewHandleClear(Size byteCount) {
    return qtcore::Guarded<Handle>(nullptr, [&] { return AllocateHandle(byteCount, true); });
}

void DisposeHandle(Handle h) {
    qtcore::Guarded([&] {
        HandleBlock *block = CheckedBlock(h, false);  // deferred bytes are dropped unmade
        if (block == nullptr)
            return;
        if (block->ownedByLayer) {
            gMemError = memWZErr;
            return;
        }
        FreeBlock(h);
    });
}

Size GetHandleSize(Handle h) {
    return qtcore::Guarded<Size>(0, [&] {
        HandleBlock *block = CheckedBlock(h);
        return block ? block->size : 0;
    });
}

void SetHandleSize(Handle h, Size newSize) {
    qtcore::Guarded([&] {
        HandleBlock *block = CheckedBlock(h);
        if (block == nullptr)
            return;
        if (newSize < 0) {
            gMemError = paramErr;
            return;
        }
        if (newSize > block->capacity) {
            // Growing past the block moves it, which a locked handle forbids.
            if (block->locked) {
                gMemError = memLockedErr;
                return;
            }
            Ptr grown = static_cast<Ptr>(std::realloc(block->master, static_cast<size_t>(newSize)));
            if (grown == nullptr) {
                gMemError = memFullErr;
                return;
            }
            block->master = grown;
            block->capacity = newSize;
        }
        block->size = newSize;
    });
}

void HLock(Handle h) {
    qtcore::Guarded([&] {
        if (HandleBlock *block = CheckedBlock(h))
            block->locked = true;
    });
}

void HUnlock(Handle h) {
    qtcore::Guarded([&] {
        if (HandleBlock *block = CheckedBlock(h))
            block->locked = false;
    });
}

OSErr PtrToHand(const void *source, Handle *destination, Size byteCount) {
    return qtcore::Guarded<OSErr>(memFullErr, [&]() -> OSErr {
        if (destination == nullptr || byteCount < 0 || (source == nullptr && byteCount > 0)) {
            gMemError = paramErr;
            return paramErr;
        }
        *destination = qtmemory::HandleFromBytes(source, static_cast<size_t>(byteCount));
        return gMemError;
    });
}

void BlockMove(const void *source, void *destination, Size byteCount) {
    if (source != nullptr && destination != nullptr && byteCount > 0)
        std::memmove(destination, source, static_cast<size_t>(byteCount));
    gMemError = noErr;
}

OSErr MemError(void) { return gMemError; }

}  // extern "C"
