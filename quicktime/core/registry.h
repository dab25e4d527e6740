// Opaque object references: every movie, track, graphics world... the layer hands out is a 32-bit token
// (kind | generation | slot), never an address. Each call looks its token up here, so a stale or
// foreign reference is refused instead of being dereferenced.
#pragma once

#include <cstdint>

namespace qtcore {

// One kind per reference type; a token of one kind never resolves as another. Numbers are fixed so
// that tokens stay recognisable in a debugger.
enum class RefKind : uint32_t {
    GWorld = 1,
    GDevice = 2,
    Movie = 3,
    Track = 4,
    Media = 5,
    ComponentInstance = 6,
    TimeBase = 7,
    EditState = 8,
    ImageSequence = 9,
    MovieController = 10,
    QTVRInstance = 11,
    UserData = 12,
};

// Registers `object` and returns its token, or 0 when the kind's table is full.
uint32_t RegisterObject(RefKind kind, void *object);
// The object behind a live token of this kind, or null.
void *LookupObject(RefKind kind, uint32_t token);
// Removes a live token and returns its object (null when the token was not live); the token and
// every copy of it turn stale.
void *UnregisterObject(RefKind kind, uint32_t token);

// A reference type's value as a token; a value that does not fit in 32 bits is no token of ours.
inline uint32_t TokenOf(const void *reference) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(reference);
    return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
}

template <class Reference>
Reference ReferenceOf(uint32_t token) {
    return reinterpret_cast<Reference>(static_cast<uintptr_t>(token));
}

template <class Record>
Record *Lookup(RefKind kind, const void *reference) {
    return static_cast<Record *>(LookupObject(kind, TokenOf(reference)));
}

}  // namespace qtcore
