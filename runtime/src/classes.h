// Class model: registration, instance layout, reference counting and member lookup.
#pragma once

#include <string>
#include <vector>

#include "host.h"

namespace qzruntime {

// Plug-in registrations, as the entry points receive them.
void RegisterClass(qzh_host *host, ClassDescription *description);
void RegisterClassExtension(qzh_host *host, ClassDescription *description);
void RegisterGlobalMethod(qzh_host *host, MethodDescription *description);
// A class the host itself provides; described with the same records as plug-in classes.
ClassInfo *RegisterHostClass(qzh_host *host, ClassDescription *description);

ClassInfo *FindClass(qzh_host *host, const std::string &name);  // ignoring case
bool IsA(const ClassInfo *cls, const std::string &className);   // through the superclass chain
bool IsA(const qzh_object *object, const std::string &className);

// A new instance: zero-filled records, constructors superclass first; reference count 1. Null
// once a closing host can no longer destroy what it makes.
qzh_object *NewInstance(qzh_host *host, ClassInfo *cls);
// True for an object of any host that has not gone yet.
bool IsLiveObject(const qzh_object *object);
void RetainObject(qzh_object *object);
// At 0: destructors subclass first, then the memory goes.
void ReleaseObject(qzh_object *object);
// Destroys what is left of a host's objects when the host goes, objects made by the destructors
// meanwhile included, in at most kTeardownRounds rounds.
constexpr int kTeardownRounds = 8;
void DestroyRemainingObjects(qzh_host *host);

inline char *ClassRecord(qzh_object *object, const ClassInfo *cls) {
    return reinterpret_cast<char *>(object) + cls->dataOffset;
}
// The record of the host class `className` in the object, or null when the object is none of it.
char *HostRecord(qzh_object *object, const char *className);

// Members through the superclass chain, ignoring case; the most derived class comes first.
Property *FindProperty(ClassInfo *cls, const std::string &name);
std::vector<Method *> FindMethods(ClassInfo *cls, const std::string &name);
const Constant *FindConstant(ClassInfo *cls, const std::string &name);
std::vector<Method *> FindGlobalMethods(qzh_host *host, const std::string &name);

}  // namespace qzruntime
