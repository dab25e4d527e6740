// The host's own records: a loaded host, its classes and members, and the object header.
#pragma once

#include <ffi.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "declarations.h"
#include "qz/plugin.h"
#include "qzhost/qzhost.h"

namespace qzruntime {

struct ClassInfo;

// A prepared libffi call: the descriptor and the argument types it points at.
struct CallDescriptor {
    ffi_cif cif{};
    std::vector<ffi_type *> argumentTypes;
    bool ready = false;
};

struct Method {
    std::string text;  // the declaration as registered
    Declaration declaration;
    QZHandler handler = nullptr;
    ClassInfo *owner = nullptr;  // null for a global method
    CallDescriptor call;
};

struct Property {
    std::string name;
    Type type;
    QZHandler getter = nullptr;
    QZHandler setter = nullptr;
    int32_t fieldOffset = 0;
    ClassInfo *owner = nullptr;  // the class whose record holds a standard-access field; null for
                                 // extension members
    CallDescriptor getterCall;
    CallDescriptor setterCall;
};

struct ClassInfo {
    std::string name;
    ClassDescription *description = nullptr;
    ClassInfo *superclass = nullptr;
    int32_t dataOffset = 0;
    int32_t dataSize = 0;
    bool hostClass = false;
    // Own members first, then those of extensions in registration order.
    std::vector<std::unique_ptr<Property>> properties;
    std::vector<std::unique_ptr<Method>> methods;
    std::vector<Constant> constants;
};

// One entry of what the plug-in registered, for qzh_registered_json.
struct Registration {
    enum Kind { Class, Extension, GlobalMethod } kind;
    ClassDescription *classDescription;
    MethodDescription *methodDescription;
    int32_t methodRecordSize;  // 12 or 16, the sizes on the 32-bit interface
};

}  // namespace qzruntime

struct qzh_host {
    // Knobs.
    bool hasVersion = true;
    double version = 2008.0;
    std::set<std::string> withheld;
    bool failEveryInstance = false;
    std::string failInstanceClass;

    int32_t pluginInterfaceVersion = 0;  // what RegisterPluginVersion announced
    bool oldMethodTables = false;
    std::vector<std::unique_ptr<qzruntime::ClassInfo>> classes;
    std::vector<std::unique_ptr<qzruntime::Method>> globals;
    std::vector<qzruntime::Registration> registrations;

    std::string error;
    std::string exceptionClass;
    bool exceptionPending = false;

    std::unordered_set<qzh_object *> objects;  // alive
    uint64_t nextSerial = 1;
    bool closing = false;
    bool refusesInstances = false;  // set in the last round of destroying a closing host's objects
    std::vector<qzh_object *> destroyedWhileClosing;
    // Graphics worlds handed over with HOSKBuildPictureFromGWorld, each with the record of the latest
    // picture built from it (null once that picture went: the world goes when the call returns).
    std::map<void *, const void *> adoptedWorlds;
};

// The header of every instance; the class records follow at their data offsets.
struct qzh_object {
    int32_t referenceCount;
    int32_t destroyed;
    qzruntime::ClassInfo *cls;
    qzh_host *host;
    uint64_t serial;
};

namespace qzruntime {

constexpr int32_t kObjectHeaderSize = 32;
static_assert(sizeof(qzh_object) <= kObjectHeaderSize, "object header");

// The host whose call is running: entry points called by the plug-in act on it. One thread, like
// the host, so a plain static suffices.
extern qzh_host *g_currentHost;

class CurrentHost {
public:
    explicit CurrentHost(qzh_host *host) : previous_(g_currentHost) { g_currentHost = host; }
    ~CurrentHost() { g_currentHost = previous_; }
    CurrentHost(const CurrentHost &) = delete;
    CurrentHost &operator=(const CurrentHost &) = delete;

private:
    qzh_host *previous_;
};

inline qzh_object *FromPlugin(QZObject object) { return reinterpret_cast<qzh_object *>(object); }
inline QZObject ToPlugin(qzh_object *object) { return reinterpret_cast<QZObject>(object); }

}  // namespace qzruntime
