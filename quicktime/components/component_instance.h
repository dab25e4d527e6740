// Component instances inside the layer.
//
// Every object registered under qtcore::RefKind::ComponentInstance, whoever registers it, starts with
// a 32-bit type tag (a four-character code naming the record type), so that code holding a token can
// tell its own records from another manager's before casting:
//
//     struct MyRecord { uint32_t tag = kMyTag; ... };            // the tag is the first member
//     auto *record = qtcomponents::LookupTagged<MyRecord>(ci, kMyTag);  // null unless the tag matches
//
// Tags in use: 'cmpi' for instances opened through OpenADefaultComponent (InstanceRecord below),
// 'mhnd' for media handlers (movies/movie_records.h). Other managers pick tags of their own; only
// 'cmpi' instances are closed by CloseComponent.
//
// Components that OpenADefaultComponent can open describe themselves with a ComponentClass and
// register it once with a static ComponentRegistration; an instance then carries the class and the
// state the class's factory made.
#pragma once

#include <cstdint>
#include <memory>

#include "core/registry.h"
#include "qt/components.h"

namespace qtcomponents {

constexpr uint32_t Code(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

constexpr uint32_t kInstanceTag = Code("cmpi");

// The record behind a token of kind ComponentInstance when its first 32 bits equal `tag`; null for
// stale tokens and for records of another type.
template <class Record>
Record *LookupTagged(const void *reference, uint32_t tag) {
    void *object = qtcore::LookupObject(qtcore::RefKind::ComponentInstance, qtcore::TokenOf(reference));
    if (object == nullptr || *static_cast<const uint32_t *>(object) != tag)
        return nullptr;
    return static_cast<Record *>(object);
}

// What one instance of a component keeps; each component derives its own.
class InstanceState {
public:
    virtual ~InstanceState() = default;
};

struct ComponentClass {
    OSType type;
    OSType subType;
    // A new state for a new instance; null (or a throw) refuses the open.
    std::unique_ptr<InstanceState> (*open)(const ComponentClass &klass);
    // Whether the component implements its own call `selector` (1 and up); the standard selectors
    // are answered by the Component Manager.
    bool (*implements)(const ComponentClass &klass, int16_t selector);
    const void *detail;  // the component's own description, for its open and implements
};

struct InstanceRecord {
    uint32_t tag = kInstanceTag;
    const ComponentClass *klass = nullptr;
    std::unique_ptr<InstanceState> state;
};

// The live instance behind `ci`, when it was opened through OpenADefaultComponent.
InstanceRecord *FindInstance(ComponentInstance ci);

// The instance's state when the instance is of a component of `type`, cast to the caller's class.
template <class State>
State *StateOf(ComponentInstance ci, OSType type) {
    InstanceRecord *record = FindInstance(ci);
    if (record == nullptr || record->klass == nullptr || record->klass->type != type)
        return nullptr;
    return static_cast<State *>(record->state.get());
}

// Adds a class to those OpenADefaultComponent looks through, in registration order. The class must
// outlive the process (a static).
void RegisterComponentClass(const ComponentClass &klass);

struct ComponentRegistration {
    explicit ComponentRegistration(const ComponentClass &klass) { RegisterComponentClass(klass); }
};

}  // namespace qtcomponents
