/*
 * Carries member calls from the C API into plug-in handlers through libffi and brings their
 * results back as qzh_value. PrepareMethod and PrepareProperty have to succeed first, because they
 * build the call descriptors that ffi_call uses later. InvokeMethod scores the overloads and
 * passes the best one to Invoke, which turns arguments into slots, calls the handler and turns
 * slots back into values. Properties go through a getter or setter, or with standard access
 * straight to a field of the class record. Errors leave a message in the host, while an exception
 * pending after a handler returns discards the result.
 */
#include "calls.h"

#include <cstdlib>
#include <cstring>

#include "classes.h"
#include "hoststrings.h"

namespace qzruntime {

namespace {

// Storage of one native argument or ByRef variable.
union Slot {
    // All members start at the same address, so &slot can serve as the libffi argument, the ByRef
    // variable or the target of a field copy, whatever the type.
    int32_t integer;
    double number;
    uint8_t boolean;
    void *pointer;
};

// libffi widens integer results smaller than ffi_arg to a whole ffi_arg, so a plain int32_t would
// be too small to receive them.
union ReturnSlot {
    ffi_arg integer;
    double number;
    void *pointer;
};

ffi_type *FfiType(TypeKind kind) {
    switch (kind) {
    case TypeKind::None: return &ffi_type_void;
    case TypeKind::Integer: return &ffi_type_sint32;
    case TypeKind::Double: return &ffi_type_double;
    case TypeKind::Boolean: return &ffi_type_uint8;
    case TypeKind::String:
    case TypeKind::Object: return &ffi_type_pointer;
    }
    return &ffi_type_void;
}

// The cif keeps the pointer to argumentTypes rather than a copy. The vector must be complete here
// and must not be changed, or copied along with its cif and then destroyed, while calls are still
// made.
bool Prepare(CallDescriptor &call, TypeKind result) {
    call.ready = ffi_prep_cif(&call.cif, FFI_DEFAULT_ABI, static_cast<unsigned>(call.argumentTypes.size()),
                              FfiType(result), call.argumentTypes.data()) == FFI_OK;
    return call.ready;
}

// For an object type the text belongs to the type itself, so it is valid only as long as that type
// is.
const char *TypeLabel(const Type &type) {
    switch (type.kind) {
    case TypeKind::None: return "nothing";
    case TypeKind::Integer: return "Integer";
    case TypeKind::Double: return "Double";
    case TypeKind::Boolean: return "Boolean";
    case TypeKind::String: return "String";
    case TypeKind::Object: return type.className.c_str();
    }
    return "?";
}

// 2: exact, 1: acceptable (Integer for Double, nil for a reference), -1: no fit.
int ValueFit(const Type &type, const qzh_value &value) {
    switch (type.kind) {
    case TypeKind::Integer: return value.kind == QZH_INTEGER ? 2 : -1;
    // Numbers widen but are not narrowed: Integer 3 fits a Double parameter with 1, while Double
    // 3.0 does not fit an Integer one.
    case TypeKind::Double: return value.kind == QZH_DOUBLE ? 2 : value.kind == QZH_INTEGER ? 1 : -1;
    case TypeKind::Boolean: return value.kind == QZH_BOOLEAN ? 2 : -1;
    case TypeKind::String: return value.kind == QZH_STRING ? 2 : value.kind == QZH_NIL ? 1 : -1;
    case TypeKind::Object:
        // An object value with a null pointer counts as nil and so fits a parameter of any class.
        if (value.kind == QZH_NIL || (value.kind == QZH_OBJECT && !value.object))
            return 1;
        return value.kind == QZH_OBJECT && IsA(value.object, type.className) ? 2 : -1;
    case TypeKind::None: return -1;
    }
    return -1;
}

// Native form of a value that ValueFit accepted. Strings become new host strings owned by the
// caller of this function (null when memory runs out).
bool ToSlot(const Type &type, const qzh_value &value, Slot &slot) {
    std::memset(&slot, 0, sizeof slot);
    switch (type.kind) {
    case TypeKind::Integer: slot.integer = value.integer; return true;
    case TypeKind::Double: slot.number = value.kind == QZH_DOUBLE ? value.number : value.integer; return true;
    case TypeKind::Boolean: slot.boolean = value.integer != 0; return true;
    case TypeKind::String:
        // Nil leaves the pointer null and still succeeds, whereas a null from NewString below
        // means failure.
        if (value.kind == QZH_NIL)
            return true;
        slot.pointer = NewString(value.bytes, value.bytes ? value.length : 0);
        return slot.pointer != nullptr;
    // The object stays borrowed. Whoever keeps it must retain it, as Invoke does for ByRef
    // variables and WriteProperty for fields.
    case TypeKind::Object: slot.pointer = value.kind == QZH_OBJECT ? value.object : nullptr; return true;
    case TypeKind::None: return false;
    }
    return false;
}

// Converts a declared default by the parameter's type, not the literal's: 2.9 for an Integer is
// cut to 2, and 3000000000 becomes 2147483647. A String parameter with a default that is no string
// gets null, and an Object parameter gets nil whatever the literal says.
bool DefaultToSlot(const Type &type, const Literal &literal, Slot &slot) {
    std::memset(&slot, 0, sizeof slot);
    double number = literal.kind == Literal::Double ? literal.number : literal.integer;
    switch (type.kind) {
    case TypeKind::Integer:
        // A declaration may give any number; out of range it saturates rather than overflow.
        slot.integer = number >= INT32_MAX ? INT32_MAX : number <= INT32_MIN ? INT32_MIN : static_cast<int32_t>(number);
        return true;
    case TypeKind::Double: slot.number = number; return true;
    case TypeKind::Boolean: slot.boolean = number != 0; return true;
    case TypeKind::String:
        if (literal.kind != Literal::String)
            return true;
        slot.pointer = NewString(literal.text.data(), static_cast<int32_t>(literal.text.size()));
        return slot.pointer != nullptr;
    case TypeKind::Object: return true;
    case TypeKind::None: return false;
    }
    return false;
}

// Converts a native value into a result; string and object references in it pass to the value.
void FromSlot(const Type &type, const Slot &slot, qzh_value *result) {
    switch (type.kind) {
    case TypeKind::None: break;
    case TypeKind::Integer:
        result->kind = QZH_INTEGER;
        result->integer = slot.integer;
        break;
    case TypeKind::Double:
        result->kind = QZH_DOUBLE;
        result->number = slot.number;
        break;
    case TypeKind::Boolean:
        result->kind = QZH_BOOLEAN;
        result->integer = slot.boolean != 0;
        break;
    case TypeKind::String: {
        auto string = static_cast<QZString>(slot.pointer);
        // The bytes are copied before the string is unlocked, since that may free it.
        StringResult(StringText(string), StringLength(string), result);
        UnlockString(string);
        break;
    }
    case TypeKind::Object: ObjectResult(static_cast<qzh_object *>(slot.pointer), result); break;
    }
}

// Drops the references a native value holds without turning it into a result.
void DropSlot(const Type &type, const Slot &slot) {
    // Each owned slot must go either here or to FromSlot, exactly once; both would release its
    // reference twice, neither would leak it.
    if (type.kind == TypeKind::String)
        UnlockString(static_cast<QZString>(slot.pointer));
    else if (type.kind == TypeKind::Object)
        ReleaseObject(static_cast<qzh_object *>(slot.pointer));
}

// Narrows the widened integer again: an Integer -1 that arrives as a 64-bit value with all bits
// set becomes -1 in 32 bits, and a Boolean keeps its low byte.
Slot FromReturn(TypeKind kind, const ReturnSlot &value) {
    Slot slot;
    std::memset(&slot, 0, sizeof slot);
    switch (kind) {
    case TypeKind::Integer: slot.integer = static_cast<int32_t>(value.integer); break;
    case TypeKind::Double: slot.number = value.number; break;
    case TypeKind::Boolean: slot.boolean = static_cast<uint8_t>(value.integer); break;
    case TypeKind::String:
    case TypeKind::Object: slot.pointer = value.pointer; break;
    case TypeKind::None: break;
    }
    return slot;
}

// A caller's variable marked ByRef for a parameter that is not one keeps its input, owned from now
// on like every ByRef result, so that the caller can clear it the same way.
void OwnInput(qzh_value &value) {
    // The input is only borrowed, so a string is copied and a live object gets a further
    // reference. In other cases the pointers are cleared, because ClearValue would otherwise free
    // memory that belongs to the caller.
    if (value.kind == QZH_STRING) {
        const char *bytes = value.bytes;
        StringResult(bytes, bytes ? value.length : 0, &value);
    } else if (value.kind == QZH_OBJECT && IsLiveObject(value.object)) {
        RetainObject(value.object);
    } else {
        value.bytes = nullptr;
        value.object = nullptr;
        if (value.kind == QZH_OBJECT)
            value.kind = QZH_NIL;
    }
}

// Ends a call the plug-in raised an exception in: the result is dropped.
int FinishCall(qzh_host *host, qzh_value *result) {
    // Callers convert the native result before they come here, so that clearing it also releases
    // any string or object returned along with the exception.
    if (!host->exceptionPending)
        return QZH_OK;
    ClearValue(result);
    return QZH_EXCEPTION;
}

// Expects arguments that ArgumentFit has accepted, so count is within the parameters and each
// omitted one has a default. By-value strings live in temporaries until the call ends; a ByRef
// variable owns its reference until that passes to the caller's value or is dropped.
int Invoke(qzh_host *host, qzh_object *self, Method &method, qzh_value *args, int32_t count, qzh_value *result) {
    const auto &parameters = method.declaration.parameters;
    // A class method receives the instance in slot 0, so its parameters move up by one: with two
    // parameters there are three slots, and parameter 1 uses slot 2. A global method starts at
    // slot 0.
    const size_t first = method.owner ? 1 : 0;
    const size_t total = first + parameters.size();
    // Sized once and not grown, because variables and ffiArgs hold addresses of elements.
    std::vector<Slot> slots(total);
    std::vector<void *> variables(total, nullptr);  // addresses handed for ByRef parameters
    std::vector<void *> ffiArgs(total, nullptr);
    std::vector<QZString> temporaries;
    if (first) {
        slots[0].pointer = ToPlugin(self);
        ffiArgs[0] = &slots[0];
    }
    // Conversion continues after a failure because ok is tested last, so the cleanup below can
    // treat all parameters alike.
    bool ok = true;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const Parameter &parameter = parameters[i];
        Slot &slot = slots[first + i];
        bool given = static_cast<int32_t>(i) < count;
        if (given)
            ok = ToSlot(parameter.type, args[i], slot) && ok;
        else
            ok = DefaultToSlot(parameter.type, *parameter.defaultValue, slot) && ok;
        if (parameter.byRef) {
            // The variable holds its own reference; the handler may replace it.
            if (parameter.type.kind == TypeKind::Object)
                RetainObject(static_cast<qzh_object *>(slot.pointer));
            // libffi wants the address of each argument, and here the argument is itself an
            // address. That takes two steps: ffiArgs points to variables, which points to the
            // slot.
            variables[first + i] = &slot;
            ffiArgs[first + i] = &variables[first + i];
        } else {
            if (parameter.type.kind == TypeKind::String)
                temporaries.push_back(static_cast<QZString>(slot.pointer));
            ffiArgs[first + i] = &slot;
        }
    }
    // Nothing has been called and args is untouched, so it is enough to release the converted
    // strings and the objects retained for ByRef.
    if (!ok) {
        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i].byRef)
                DropSlot(parameters[i].type, slots[first + i]);
        for (QZString string : temporaries)
            UnlockString(string);
        return Fail(host, "out of memory calling " + method.declaration.name);
    }

    ReturnSlot returned;
    std::memset(&returned, 0, sizeof returned);
    ffi_call(&method.call.cif, method.handler, &returned, ffiArgs.data());
    // Only the host's own references go here. A handler that stores or returns one of its argument
    // strings must have locked it, since the result is read after this loop.
    for (QZString string : temporaries)
        UnlockString(string);

    FromSlot(method.declaration.result, FromReturn(method.declaration.result.kind, returned), result);
    int status = FinishCall(host, result);
    for (size_t i = 0; i < parameters.size(); ++i) {
        // The caller marked this argument ByRef although the parameter is not. It still has to own
        // its value after a successful call, just as real ByRef results do.
        if (!parameters[i].byRef) {
            if (status == QZH_OK && static_cast<int32_t>(i) < count && args[i].by_ref)
                OwnInput(args[i]);
            continue;
        }
        const Slot &variable = slots[first + i];
        // Only a variable the caller marked ByRef takes the value back; others keep their input.
        if (status == QZH_OK && static_cast<int32_t>(i) < count && args[i].by_ref) {
            // Overwritten without clearing, because the old bytes or object were borrowed input.
            // The reset also wipes by_ref, so it is set again below.
            args[i] = qzh_value{};
            FromSlot(parameters[i].type, variable, &args[i]);
            args[i].by_ref = 1;
        } else {
            // Reached after an exception, for an omitted argument or for one not marked ByRef:
            // nobody takes the variable's value, so its reference ends here.
            DropSlot(parameters[i].type, variable);
        }
    }
    return status;
}

// Bytes a standard-access field occupies in the plug-in's record. Strings and objects are stored
// as pointers, so their width follows the platform: 4 or 8.
bool StandardWidth(const Type &type, int32_t *width) {
    switch (type.kind) {
    case TypeKind::Integer: *width = 4; return true;
    case TypeKind::Double: *width = 8; return true;
    case TypeKind::Boolean: *width = 1; return true;
    case TypeKind::String:
    case TypeKind::Object: *width = static_cast<int32_t>(sizeof(void *)); return true;
    case TypeKind::None: return false;
    }
    return false;
}

// The field of a standard-access property, or null when it lies outside its class's record.
char *StandardField(qzh_object *self, const Property &property) {
    int32_t width = 0;
    // The sum is made in 64 bits so that a huge offset cannot wrap around and pass. With a
    // dataSize of 8, an Integer at offset 4 ends at 8 and fits, while a Double there would end at
    // 12 and gives null.
    if (!property.owner || !StandardWidth(property.type, &width) || property.fieldOffset < 0 ||
        int64_t(property.fieldOffset) + width > property.owner->dataSize)
        return nullptr;
    // Offsets count from the record of the class that declares the property, which need not be the
    // object's own class.
    return ClassRecord(self, property.owner) + property.fieldOffset;
}

}  // namespace

// The order must match the slots Invoke fills: instance first if there is an owner, then the
// parameters, with a pointer for each ByRef one. Types are appended, so a second run on the same
// method would describe too many arguments.
bool PrepareMethod(Method &method) {
    if (method.owner)
        method.call.argumentTypes.push_back(&ffi_type_pointer);
    for (const Parameter &parameter : method.declaration.parameters)
        method.call.argumentTypes.push_back(parameter.byRef ? &ffi_type_pointer : FfiType(parameter.type.kind));
    return Prepare(method.call, method.declaration.result.kind);
}

bool PrepareProperty(Property &property) {
    if (property.type.kind == TypeKind::None)
        return false;
    // Both descriptors are built even for a read-only property. Getters take the instance and an
    // int32_t; setters take the value as a third argument.
    property.getterCall.argumentTypes = {&ffi_type_pointer, &ffi_type_sint32};
    property.setterCall.argumentTypes = {&ffi_type_pointer, &ffi_type_sint32, FfiType(property.type.kind)};
    return Prepare(property.getterCall, property.type.kind) && Prepare(property.setterCall, TypeKind::None);
}

int Fail(qzh_host *host, const std::string &message) {
    host->error = message;
    return QZH_ERROR;
}

// Adds up the fits, where omitted parameters with a default count 0 and a single misfit rules the
// declaration out. For two Integers, (Integer, Integer) scores 4 and (Double, Integer) scores 3,
// so the first is preferred.
int ArgumentFit(const Declaration &declaration, const qzh_value *args, int32_t count) {
    const auto &parameters = declaration.parameters;
    if (count < 0 || static_cast<size_t>(count) > parameters.size())
        return -1;
    int score = 0;
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (static_cast<int32_t>(i) >= count) {
            if (!parameters[i].defaultValue)
                return -1;
            continue;
        }
        int fit = ValueFit(parameters[i].type, args[i]);
        if (fit < 0)
            return -1;
        score += fit;
    }
    return score;
}

int InvokeMethod(qzh_host *host, qzh_object *self, const std::vector<Method *> &candidates, const std::string &name,
                 qzh_value *args, int32_t count, qzh_value *result) {
    if (candidates.empty()) {
        std::string where = self ? " in class " + self->cls->name : " among the global methods";
        return Fail(host, "no method " + name + where);
    }
    Method *best = nullptr;
    // Starts below 0 because a call without arguments scores 0 and must still be able to win. As
    // only a higher score replaces the best, the earlier candidate wins a tie.
    int bestScore = -1;
    for (Method *method : candidates) {
        int score = ArgumentFit(method->declaration, args, count);
        if (score > bestScore) {
            best = method;
            bestScore = score;
        }
    }
    if (!best) {
        std::string message = "arguments fit no declaration of " + name + ":";
        for (Method *method : candidates)
            message += " \"" + method->text + "\"";
        return Fail(host, message);
    }
    // Tested after the choice: a best match without a handler is an error, not a reason to try the
    // next overload.
    if (!best->handler)
        return Fail(host, "method " + best->text + " has no handler");
    return Invoke(host, self, *best, args, count, result);
}

int ReadProperty(qzh_host *host, qzh_object *self, Property &property, qzh_value *result) {
    if (property.getter == QZ_STANDARD_ACCESS) {
        char *field = StandardField(self, property);
        if (!field)
            return Fail(host, "property " + property.name + " lies outside its class record");
        Slot slot;
        // The copy below may fill only part of the slot, a single byte for a Boolean, so the rest
        // has to be zero.
        std::memset(&slot, 0, sizeof slot);
        int32_t width = 0;
        StandardWidth(property.type, &width);
        std::memcpy(&slot, field, static_cast<size_t>(width));
        // The field keeps its reference; the result gets a copy or a reference of its own.
        if (property.type.kind == TypeKind::String)
            LockString(static_cast<QZString>(slot.pointer));
        else if (property.type.kind == TypeKind::Object)
            RetainObject(static_cast<qzh_object *>(slot.pointer));
        FromSlot(property.type, slot, result);
        return QZH_OK;
    }
    if (!property.getter)
        return Fail(host, "property " + property.name + " cannot be read");
    ReturnSlot returned;
    std::memset(&returned, 0, sizeof returned);
    void *instance = ToPlugin(self);
    // Fills the int32_t place in the descriptor; handlers called from here receive 0.
    int32_t unused = 0;
    void *ffiArgs[] = {&instance, &unused};
    ffi_call(&property.getterCall.cif, property.getter, &returned, ffiArgs);
    FromSlot(property.type, FromReturn(property.type.kind, returned), result);
    return FinishCall(host, result);
}

int WriteProperty(qzh_host *host, qzh_object *self, Property &property, const qzh_value *value) {
    if (!property.setter)
        return Fail(host, "property " + property.name + " is read-only");
    // ToSlot converts without checking the kind, so a misfit has to be refused first.
    if (ValueFit(property.type, *value) < 0)
        return Fail(host, "property " + property.name + " takes " + TypeLabel(property.type));
    char *field = nullptr;
    // The field is located before the value is converted, so that this return leaves no new string
    // behind.
    if (property.setter == QZ_STANDARD_ACCESS && !(field = StandardField(self, property)))
        return Fail(host, "property " + property.name + " lies outside its class record");
    Slot slot;
    if (!ToSlot(property.type, *value, slot))
        return Fail(host, "out of memory setting " + property.name);
    if (field) {
        int32_t width = 0;
        StandardWidth(property.type, &width);
        if (property.type.kind == TypeKind::String) {
            // The new string was made before the old one is released, so running out of memory
            // leaves the property as it was.
            UnlockString(*reinterpret_cast<QZString *>(field));  // the new string's reference moves in
        } else if (property.type.kind == TypeKind::Object) {
            // Retain before release: if the same object is assigned again and the field holds its
            // last reference, the count goes from 1 to 2 and back to 1 instead of reaching 0.
            RetainObject(static_cast<qzh_object *>(slot.pointer));
            ReleaseObject(*reinterpret_cast<qzh_object **>(field));
        }
        // Copies only the field's own width, so that setting a Boolean leaves the bytes next to it
        // alone.
        std::memcpy(field, &slot, static_cast<size_t>(width));
        return QZH_OK;
    }
    void *instance = ToPlugin(self);
    int32_t unused = 0;
    void *ffiArgs[] = {&instance, &unused, &slot};
    ffi_call(&property.setterCall.cif, property.setter, nullptr, ffiArgs);
    // The setter had the string on loan; one that keeps it must lock it during the call.
    if (property.type.kind == TypeKind::String)
        UnlockString(static_cast<QZString>(slot.pointer));
    // A setter returns nothing, so FinishCall gets an empty value and only reports whether an
    // exception is pending.
    qzh_value none{};
    return FinishCall(host, &none);
}

// Writes only the kind and its payload without freeing what was there, so the result must come in
// empty. Boolean constants keep their value in the integer field.
void ConstantValue(const Literal &literal, qzh_value *result) {
    switch (literal.kind) {
    case Literal::Nil: result->kind = QZH_NIL; break;
    case Literal::Integer:
        result->kind = QZH_INTEGER;
        result->integer = literal.integer;
        break;
    case Literal::Double:
        result->kind = QZH_DOUBLE;
        result->number = literal.number;
        break;
    case Literal::Boolean:
        result->kind = QZH_BOOLEAN;
        result->integer = literal.integer;
        break;
    case Literal::String: StringResult(literal.text.data(), static_cast<int32_t>(literal.text.size()), result); break;
    }
}

// Meant for owned values only: bytes are freed whatever the kind, so they must be null or come
// from malloc. The reset at the end makes a second clear harmless.
void ClearValue(qzh_value *value) {
    if (!value)
        return;
    std::free(value->bytes);
    if (value->kind == QZH_OBJECT)
        ReleaseObject(value->object);
    *value = qzh_value{};
}

// The length must not be negative. It is widened before 1 is added for the final NUL, so the
// largest int32_t does not overflow; 5 bytes take 6, with the NUL at index 5. If malloc fails, the
// result is still a string, with null bytes and length 0.
void StringResult(const char *bytes, int32_t length, qzh_value *result) {
    result->kind = QZH_STRING;
    result->bytes = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1));
    result->length = result->bytes ? length : 0;
    if (result->bytes) {
        if (length > 0)
            std::memcpy(result->bytes, bytes, static_cast<size_t>(length));
        result->bytes[result->length] = 0;
    }
}

// Takes over the caller's reference without adding one. A pointer that is no live object becomes
// nil, so it does not reach the caller.
void ObjectResult(qzh_object *object, qzh_value *result) {
    if (IsLiveObject(object)) {
        result->kind = QZH_OBJECT;
        result->object = object;
    } else {
        result->kind = QZH_NIL;
    }
}

}  // namespace qzruntime
