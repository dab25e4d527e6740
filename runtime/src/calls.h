// Calls into handlers through prepared libffi descriptors, with host values crossing both ways.
#pragma once

#include <string>
#include <vector>

#include "host.h"

namespace qzruntime {

// Prepare the call descriptors once per registered declaration; false when a type cannot be
// passed.
bool PrepareMethod(Method &method);
bool PrepareProperty(Property &property);

// Records the message for qzh_error and gives QZH_ERROR.
int Fail(qzh_host *host, const std::string &message);

// Chooses among the overloads by the arguments (an exact match beats an Integer given for a
// Double) and calls it. `self` is null for global methods. ByRef arguments receive their
// variable's value when the call returns QZH_OK.
int InvokeMethod(qzh_host *host, qzh_object *self, const std::vector<Method *> &candidates, const std::string &name,
                 qzh_value *args, int32_t count, qzh_value *result);
// How well the arguments fit a declaration: negative when they do not.
int ArgumentFit(const Declaration &declaration, const qzh_value *args, int32_t count);

int ReadProperty(qzh_host *host, qzh_object *self, Property &property, qzh_value *result);
int WriteProperty(qzh_host *host, qzh_object *self, Property &property, const qzh_value *value);

void ConstantValue(const Literal &literal, qzh_value *result);
// Releases what a result value owns and leaves it nil.
void ClearValue(qzh_value *value);
// Result values from host references: the string is copied (the reference is kept), the object
// reference passes into the value.
void StringResult(const char *bytes, int32_t length, qzh_value *result);
void ObjectResult(qzh_object *object, qzh_value *result);

}  // namespace qzruntime
