/*
 * Issues 32-bit tokens for objects and resolves them again through one slot table per kind. Lookup
 * and unregistering share one liveness test; unregistering then moves the slot to its next
 * generation, so tokens issued for it earlier fail that test. The tables hold bare pointers and
 * take no lock: the object stays the caller's to delete, and calls have to be serialised by the
 * caller.
 */
#include "core/registry.h"

#include <deque>
#include <vector>

namespace qtcore {
namespace {

constexpr uint32_t kKindShift = 26;
constexpr uint32_t kGenerationShift = 16;
constexpr uint32_t kGenerationMask = 0x3FF;
constexpr uint32_t kSlotMask = 0xFFFF;
constexpr uint32_t kKindCount = 64;

struct Slot {
    void *object = nullptr;
    uint32_t generation = 0;
};

struct KindTable {
    std::vector<Slot> slots;
    // Freed slots are reused oldest first, so a stale token stays detectable for as long as possible.
    std::deque<uint32_t> freeSlots;
};

KindTable &TableOf(RefKind kind) {
    // Never destroyed: references may still be released by other objects' destructors at exit.
    static KindTable *const tables = new KindTable[kKindCount];
    return tables[static_cast<uint32_t>(kind) % kKindCount];
}

// Kind 1, generation 2, slot 5 gives 1 << 26 | 2 << 16 | 5 = 0x04020005.
uint32_t MakeToken(RefKind kind, uint32_t generation, uint32_t slot) {
    return static_cast<uint32_t>(kind) << kKindShift | (generation & kGenerationMask) << kGenerationShift | slot;
}

// The slot of a live token of this kind, or null.
Slot *LiveSlot(RefKind kind, uint32_t token) {
    if (token >> kKindShift != static_cast<uint32_t>(kind))
        return nullptr;
    KindTable &table = TableOf(kind);
    const uint32_t index = token & kSlotMask;
    if (index >= table.slots.size())
        return nullptr;
    Slot &slot = table.slots[index];
    if (slot.object == nullptr || slot.generation != ((token >> kGenerationShift) & kGenerationMask))
        return nullptr;
    // Points into the vector, so it holds only until a registration of this kind grows the table.
    return &slot;
}

}  // namespace

uint32_t RegisterObject(RefKind kind, void *object) {
    // Kind 0 is refused because its first token would be 0, the value that reports failure.
    if (object == nullptr || static_cast<uint32_t>(kind) == 0 || static_cast<uint32_t>(kind) >= kKindCount)
        return 0;
    KindTable &table = TableOf(kind);
    uint32_t index;
    if (!table.freeSlots.empty()) {
        index = table.freeSlots.front();
        table.freeSlots.pop_front();
    } else {
        // Slot numbers have 16 bits, so 0xFFFF is the last one and a table ends at 65536 slots.
        if (table.slots.size() > kSlotMask)
            return 0;
        index = static_cast<uint32_t>(table.slots.size());
        table.slots.push_back(Slot{});
    }
    Slot &slot = table.slots[index];
    slot.object = object;
    return MakeToken(kind, slot.generation, index);
}

void *LookupObject(RefKind kind, uint32_t token) {
    Slot *slot = LiveSlot(kind, token);
    return slot ? slot->object : nullptr;
}

void *UnregisterObject(RefKind kind, uint32_t token) {
    Slot *slot = LiveSlot(kind, token);
    if (slot == nullptr)
        return nullptr;
    void *object = slot->object;
    slot->object = nullptr;
    // Kept within ten bits, as in the token, so that LiveSlot can compare the two directly; 0x3FF
    // is followed by 0.
    slot->generation = (slot->generation + 1) & kGenerationMask;
    TableOf(kind).freeSlots.push_back(token & kSlotMask);
    return object;
}

}  // namespace qtcore
