/*
 * Builds ClassInfo entries from plug-in and host class descriptions and runs the life of the
 * objects laid out by them. Registration parses the member texts, places a class's record behind
 * that of its superclass and appends the result to the host's lists; creation, destruction and
 * lookup then walk the superclass chain. A superclass has to be registered before its subclasses,
 * because its name is resolved once, at registration. One set of live objects is shared by all
 * hosts and guards retain, release and type tests, while each host's own set drives its teardown.
 */
#include "classes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "calls.h"
#include "hoststrings.h"

namespace qzruntime {

qzh_host *g_currentHost = nullptr;

namespace {

// Every object of every host that has not gone yet, so that a stale reference is refused.
std::unordered_set<const qzh_object *> &LiveObjects() {
    static std::unordered_set<const qzh_object *> objects;
    return objects;
}

// Rounds up to a multiple of 8: 34 becomes 41 & ~7 = 40, and 40 stays 40.
int32_t AlignRecord(int32_t offset) { return (offset + 7) & ~7; }

// Reads the handler and declaration of method record `index`, in the form the host asked for.
void MethodRecord(const ClassDescription *description, bool oldForm, int32_t index, QZHandler *handler,
                  const char **declaration) {
    // The two forms differ in record size, so the cast has to come before indexing; with the wrong
    // type every record after the first would be read from the wrong place.
    if (oldForm) {
        const auto *records = reinterpret_cast<const OldMethodDescription *>(description->methods);
        *handler = records[index].handler;
        *declaration = records[index].declaration;
    } else {
        const MethodDescription *records = description->methods;
        *handler = records[index].handler;
        *declaration = records[index].declaration;
    }
}

std::unique_ptr<Method> MakeMethod(QZHandler handler, const char *text, ClassInfo *owner) {
    auto declaration = ParseDeclaration(text);
    // Null or malformed text gives null, and the callers then leave out just this one member.
    if (!declaration)
        return nullptr;
    auto method = std::make_unique<Method>();
    method->text = text;
    method->declaration = *declaration;
    method->handler = handler;
    method->owner = owner;
    // Runs last because it is handed the method with its declaration, handler and owner already
    // filled in.
    if (!PrepareMethod(*method))
        return nullptr;
    return method;
}

// Adds the members of a description (a class's own or an extension's) to `target`. Extensions
// have no record, so their standard-access properties have no field to reach.
void AddMembers(ClassInfo *target, ClassDescription *description, bool oldForm, bool extension) {
    // A null table counts as empty whatever its count says, and a negative count ends the loop at
    // once. The two loops below follow the same rule.
    for (int32_t i = 0; description->properties && i < description->propertyCount; ++i) {
        const PropertyDescription &record = description->properties[i];
        if (!record.propertyName || !record.typeName)
            continue;
        auto property = std::make_unique<Property>();
        property->name = record.propertyName;
        property->type = ParseTypeName(record.typeName);
        property->getter = record.getter;
        property->setter = record.setter;
        property->fieldOffset = record.fieldOffset;
        // The null owner marks an extension's property. ReleaseStandardReferences compares the
        // owner with the class and so never applies such a field offset to the extended class's
        // record.
        property->owner = extension ? nullptr : target;
        if (PrepareProperty(*property))
            target->properties.push_back(std::move(property));
    }
    for (int32_t i = 0; description->methods && i < description->methodCount; ++i) {
        QZHandler handler;
        const char *text;
        MethodRecord(description, oldForm, i, &handler, &text);
        // Methods get the extended class as owner even when they come from an extension, unlike
        // properties.
        if (auto method = MakeMethod(handler, text, target))
            target->methods.push_back(std::move(method));
    }
    for (int32_t i = 0; description->constants && i < description->constantCount; ++i)
        if (auto constant = ParseConstant(description->constants[i].declaration))
            target->constants.push_back(*constant);
}

ClassInfo *AddClass(qzh_host *host, ClassDescription *description, bool hostClass, bool oldForm) {
    auto cls = std::make_unique<ClassInfo>();
    cls->name = description->className;
    cls->description = description;
    cls->hostClass = hostClass;
    // A negative size counts as 0; otherwise the next subclass's record could start inside or
    // before this one.
    cls->dataSize = std::max<int32_t>(description->dataSize, 0);
    // An unknown name leaves the superclass null, and the class is laid out as a root. The new
    // class is not in the host's list yet, so it cannot find itself here and the chain cannot form
    // a loop.
    if (description->superclassName)
        cls->superclass = FindClass(host, description->superclassName);
    // With a superclass record at offset 24 and 10 bytes long, the end is 34 and this record
    // starts at 40.
    cls->dataOffset =
        cls->superclass ? AlignRecord(cls->superclass->dataOffset + cls->superclass->dataSize) : kObjectHeaderSize;
    // The offset is written into the caller's own description, which therefore has to be writable.
    description->dataOffset = cls->dataOffset;
    AddMembers(cls.get(), description, oldForm, false);
    host->classes.push_back(std::move(cls));
    return host->classes.back().get();
}

int32_t MethodRecordSize(bool oldForm) { return oldForm ? 12 : 16; }

// Drops the references held in the fields of one class's record. Destroy calls it once for each
// class in the chain, so inherited properties are left to the call for their own class.
void ReleaseStandardReferences(qzh_object *object, const ClassInfo *cls) {
    for (const auto &property : cls->properties) {
        if (property->owner != cls || property->getter != QZ_STANDARD_ACCESS)
            continue;
        if (property->type.kind != TypeKind::String && property->type.kind != TypeKind::Object)
            continue;
        // The whole pointer must fit in the record: with 4-byte pointers and a record of 12 bytes,
        // offset 8 passes and 9 does not. The sum is made in 64 bits so that a huge offset cannot
        // overflow and slip through.
        if (property->fieldOffset < 0 || int64_t(property->fieldOffset) + int64_t(sizeof(void *)) > cls->dataSize)
            continue;
        // The field is cleared after the release, so a second property with the same offset finds
        // null instead of releasing the reference twice.
        void **field = reinterpret_cast<void **>(ClassRecord(object, cls) + property->fieldOffset);
        if (property->type.kind == TypeKind::String)
            UnlockString(static_cast<QZString>(*field));
        else
            ReleaseObject(static_cast<qzh_object *>(*field));
        *field = nullptr;
    }
}

void Destroy(qzh_object *object) {
    qzh_host *host = object->host;
    CurrentHost current(host);
    // The object stays in the live set while its destructors run, so they can still use it; this
    // flag is what makes ReleaseObject and the teardown loop pass it over. It also stops a cycle
    // of references from coming back here.
    object->destroyed = 1;
    object->referenceCount = 1;  // locks and unlocks inside destructors must not destroy it again
    for (ClassInfo *cls = object->cls; cls; cls = cls->superclass)
        if (cls->description && cls->description->destructor)
            cls->description->destructor(ToPlugin(object));
    // A separate pass after all destructors, because a superclass's destructor may still reach
    // strings and objects held in a subclass's record.
    for (ClassInfo *cls = object->cls; cls; cls = cls->superclass)
        ReleaseStandardReferences(object, cls);
    LiveObjects().erase(object);
    host->objects.erase(object);
    if (host->closing)
        host->destroyedWhileClosing.push_back(object);
    else
        std::free(object);
}

}  // namespace

// A description without a name is ignored and leaves no registration entry. A second class of the
// same name is added, but FindClass keeps returning the first.
void RegisterClass(qzh_host *host, ClassDescription *description) {
    if (!description || !description->className)
        return;
    bool oldForm = host->oldMethodTables;
    AddClass(host, description, false, oldForm);
    host->registrations.push_back({Registration::Class, description, nullptr, MethodRecordSize(oldForm)});
}

void RegisterClassExtension(qzh_host *host, ClassDescription *description) {
    if (!description || !description->className)
        return;
    bool oldForm = host->oldMethodTables;
    // The class must already be registered for the extension to add anything; the registration
    // entry is made either way. The offset is not rounded: a record at 24 with 10 bytes gives 34.
    if (ClassInfo *target = FindClass(host, description->className)) {
        // Extensions have no record of their own: their offset is the end of the extended record.
        description->dataOffset = target->dataOffset + target->dataSize;
        AddMembers(target, description, oldForm, true);
    }
    host->registrations.push_back({Registration::Extension, description, nullptr, MethodRecordSize(oldForm)});
}

// The entry in registrations is made even when the declaration does not parse; only the callable
// method is left out.
void RegisterGlobalMethod(qzh_host *host, MethodDescription *description) {
    if (!description)
        return;
    if (auto method = MakeMethod(description->handler, description->declaration, nullptr))
        host->globals.push_back(std::move(method));
    host->registrations.push_back({Registration::GlobalMethod, nullptr, description, 16});
}

// The description and its class name must be set, as AddClass reads them unchecked. Host classes
// always use the current method record form and get no registration entry.
ClassInfo *RegisterHostClass(qzh_host *host, ClassDescription *description) {
    return AddClass(host, description, true, false);
}

ClassInfo *FindClass(qzh_host *host, const std::string &name) {
    for (const auto &cls : host->classes)
        if (EqualsIgnoringCase(cls->name, name))
            return cls.get();
    return nullptr;
}

bool IsA(const ClassInfo *cls, const std::string &className) {
    for (; cls; cls = cls->superclass)
        if (EqualsIgnoringCase(cls->name, className))
            return true;
    return false;
}

// The live test comes first so that the class pointer of an object already gone is never read.
bool IsA(const qzh_object *object, const std::string &className) {
    return IsLiveObject(object) && IsA(object->cls, className);
}

qzh_object *NewInstance(qzh_host *host, ClassInfo *cls) {
    if (host->refusesInstances)
        return nullptr;
    // The end of the most derived record covers the whole chain, since each record starts at or
    // after the end of its superclass's.
    size_t size = static_cast<size_t>(std::max(kObjectHeaderSize, cls->dataOffset + cls->dataSize));
    auto *object = static_cast<qzh_object *>(std::calloc(1, size));
    if (!object)
        return nullptr;
    object->referenceCount = 1;
    object->cls = cls;
    object->host = host;
    object->serial = host->nextSerial++;
    // The object is entered in both sets before its constructors run, so they can already retain
    // it or have its type tested.
    LiveObjects().insert(object);
    host->objects.insert(object);

    CurrentHost current(host);
    // The chain is collected from the class upwards and run backwards: for C derived from B
    // derived from A it holds C, B, A, and the constructors run A, B, C.
    std::vector<ClassInfo *> chain;
    for (ClassInfo *c = cls; c; c = c->superclass)
        chain.push_back(c);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if ((*it)->description && (*it)->description->constructor)
            (*it)->description->constructor(ToPlugin(object));
    return object;
}

// Compares the pointer value alone and never reads through it, so it can be asked about memory
// already freed.
bool IsLiveObject(const qzh_object *object) { return object && LiveObjects().count(object) != 0; }

void RetainObject(qzh_object *object) {
    if (IsLiveObject(object))
        ++object->referenceCount;
}

void ReleaseObject(qzh_object *object) {
    if (!IsLiveObject(object) || object->destroyed)
        return;
    if (--object->referenceCount <= 0)
        Destroy(object);
}

void DestroyRemainingObjects(qzh_host *host) {
    // From here on Destroy holds memory back instead of freeing it.
    host->closing = true;
    // Destructors may make objects (a helper, an exception to raise), which the next round destroys.
    // A chain of such objects could go on for ever, so the last round refuses new instances: with
    // nothing new made, it leaves no object behind.
    for (int round = 1; !host->objects.empty(); ++round) {
        if (round >= kTeardownRounds)
            host->refusesInstances = true;
        // Destroy erases from host->objects and can take further objects with it, so the loop
        // needs a copy and checks each entry against the set again. Reference counts play no part:
        // an object still locked is destroyed too.
        std::vector<qzh_object *> remaining(host->objects.begin(), host->objects.end());
        // Newest first: later objects (tracks) tend to hold locks on earlier ones (their movie).
        std::sort(remaining.begin(), remaining.end(),
                  [](const qzh_object *a, const qzh_object *b) { return a->serial > b->serial; });
        // Memory of destroyed objects is kept until the end, so a pointer seen here is never reused.
        for (qzh_object *object : remaining)
            if (host->objects.count(object) && !object->destroyed)
                Destroy(object);
    }
    for (qzh_object *object : host->destroyedWhileClosing)
        std::free(object);
    host->destroyedWhileClosing.clear();
}

// Only classes registered by the host match; a plug-in class of the same name is passed over.
char *HostRecord(qzh_object *object, const char *className) {
    if (!IsLiveObject(object))
        return nullptr;
    for (ClassInfo *cls = object->cls; cls; cls = cls->superclass)
        if (cls->hostClass && EqualsIgnoringCase(cls->name, className))
            return ClassRecord(object, cls);
    return nullptr;
}

// Within one class the first match wins, so a class's own property hides one that an extension
// added later.
Property *FindProperty(ClassInfo *cls, const std::string &name) {
    for (; cls; cls = cls->superclass)
        for (const auto &property : cls->properties)
            if (EqualsIgnoringCase(property->name, name))
                return property.get();
    return nullptr;
}

// Collects all matches instead of stopping at the first, so overloads and overridden superclass
// methods are both in the result.
std::vector<Method *> FindMethods(ClassInfo *cls, const std::string &name) {
    std::vector<Method *> found;
    for (; cls; cls = cls->superclass)
        for (const auto &method : cls->methods)
            if (EqualsIgnoringCase(method->declaration.name, name))
                found.push_back(method.get());
    return found;
}

// The result points into the class's own list, not to a copy.
const Constant *FindConstant(ClassInfo *cls, const std::string &name) {
    for (; cls; cls = cls->superclass)
        for (const auto &constant : cls->constants)
            if (EqualsIgnoringCase(constant.name, name))
                return &constant;
    return nullptr;
}

std::vector<Method *> FindGlobalMethods(qzh_host *host, const std::string &name) {
    std::vector<Method *> found;
    for (const auto &method : host->globals)
        if (EqualsIgnoringCase(method->declaration.name, name))
            found.push_back(method.get());
    return found;
}

}  // namespace qzruntime
