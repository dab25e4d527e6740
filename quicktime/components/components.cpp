// Component Manager: classes registered by the managers that provide components, instances as
// tagged records behind 32-bit tokens.
#include <vector>

#include "components/component_instance.h"
#include "core/guard.h"
#include "core/registry.h"
#include "qt/files.h"

namespace qtcomponents {
namespace {

// Counts instances made by Open and not yet closed by CloseComponent. Records that other managers
// register under the same kind never touch it.
int32_t gOpenCount = 0;

std::vector<const ComponentClass *> &Classes() {
    // Never destroyed: registrations run from static initialisers of other files, in any order.
    static auto *const classes = new std::vector<const ComponentClass *>;
    return *classes;
}

// Type must match exactly, while a subType of 0 accepts any. With several classes of one type,
// subType 0 therefore picks the one registered first, so registration order decides the default.
const ComponentClass *FindClass(OSType type, OSType subType) {
    for (const ComponentClass *klass : Classes())
        if (klass->type == type && (subType == 0 || klass->subType == subType))
            return klass;
    return nullptr;
}

OSErr Open(OSType type, OSType subType, ComponentInstance *ci) {
    const ComponentClass *klass = FindClass(type, subType);
    if (klass == nullptr)
        return invalidComponentID;
    // The unique_ptr owns the record until the token exists, so a refusal, or a throw from the
    // factory, frees the record and its state.
    auto record = std::make_unique<InstanceRecord>();
    record->klass = klass;
    // A class without a factory still opens; its instances carry a null state, which StateOf hands
    // back as null.
    if (klass->open != nullptr) {
        record->state = klass->open(*klass);
        if (record->state == nullptr)
            return memFullErr;
    }
    const uint32_t token = qtcore::RegisterObject(qtcore::RefKind::ComponentInstance, record.get());
    if (token == 0)
        return tmfoErr;
    // Ownership passes to the registration here; CloseComponent gets the pointer back from
    // UnregisterObject and deletes it.
    record.release();
    ++gOpenCount;
    *ci = qtcore::ReferenceOf<ComponentInstance>(token);
    return noErr;
}

}  // namespace

// The tag check lets a media handler's token, tagged 'mhnd' under the same kind, come back as
// null, so CloseComponent refuses it rather than deleting a record of another type.
InstanceRecord *FindInstance(ComponentInstance ci) { return LookupTagged<InstanceRecord>(ci, kInstanceTag); }

void RegisterComponentClass(const ComponentClass &klass) { Classes().push_back(&klass); }

}  // namespace qtcomponents

using namespace qtcomponents;

extern "C" {

OSErr OpenADefaultComponent(OSType componentType, OSType componentSubType, ComponentInstance *ci) {
    if (ci == nullptr)
        return paramErr;
    *ci = nullptr;
    return qtcore::Guarded(OSErr(memFullErr), [&] { return Open(componentType, componentSubType, ci); });
}

ComponentInstance OpenDefaultComponent(OSType componentType, OSType componentSubType) {
    ComponentInstance ci = nullptr;
    return OpenADefaultComponent(componentType, componentSubType, &ci) == noErr ? ci : nullptr;
}

OSErr CloseComponent(ComponentInstance ci) {
    return qtcore::Guarded(static_cast<OSErr>(badComponentInstance), [&]() -> OSErr {
        if (FindInstance(ci) == nullptr)
            return static_cast<OSErr>(badComponentInstance);
        // The token turns stale before the state goes, so nothing the state's destructor calls can
        // reach the instance half torn down.
        delete static_cast<InstanceRecord *>(
            qtcore::UnregisterObject(qtcore::RefKind::ComponentInstance, qtcore::TokenOf(ci)));
        // Reached only after FindInstance succeeded, so closing the same token twice lowers the
        // count once.
        --gOpenCount;
        return noErr;
    });
}

int32_t ComponentFunctionImplemented(ComponentInstance ci, int16_t ftnNumber) {
    return qtcore::Guarded(int32_t(0), [&]() -> int32_t {
        const InstanceRecord *record = FindInstance(ci);
        if (record == nullptr || record->klass == nullptr)
            return 0;
        switch (ftnNumber) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
        case kComponentCanDoSelect:
        case kComponentVersionSelect: return 1;
        default: break;
        }
        const ComponentClass &klass = *record->klass;
        // Zero and negative numbers other than the standard selectors above answer 0 without
        // asking the class, as does a class with no implements function.
        return ftnNumber > 0 && klass.implements != nullptr && klass.implements(klass, ftnNumber) ? 1 : 0;
    });
}

int32_t QTLayerOpenComponentCount(void) { return gOpenCount; }

}  // extern "C"
