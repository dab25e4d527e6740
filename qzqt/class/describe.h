/* Helpers for writing the static class descriptions of each subsystem. */
#pragma once

#include <stddef.h>

#include "qz/plugin.h"

namespace qzclass {

/* Points the description at a member table and sets its count; one overload a kind of table. */
template <size_t N>
constexpr void SetTable(ClassDescription &description, PropertyDescription (&properties)[N]) {
    description.properties = properties;
    description.propertyCount = static_cast<int32_t>(N);
}

template <size_t N>
constexpr void SetTable(ClassDescription &description, MethodDescription (&methods)[N]) {
    description.methods = methods;
    description.methodCount = static_cast<int32_t>(N);
}

template <size_t N>
constexpr void SetTable(ClassDescription &description, ConstantDescription (&constants)[N]) {
    description.constants = constants;
    description.constantCount = static_cast<int32_t>(N);
}

/* A description with its identity and the given member tables (properties, methods, constants,
 * in any order); the caller adds the constructor and destructor. */
template <typename... Tables>
constexpr ClassDescription DescribeClass(const char *className, const char *superclassName, size_t dataSize,
                                         Tables &...tables) {
    ClassDescription description{};
    description.version = QZ_INTERFACE_VERSION;
    description.className = className;
    description.superclassName = superclassName;
    description.dataSize = static_cast<int32_t>(dataSize);
    (SetTable(description, tables), ...);
    return description;
}

/* A property that the host reads (and, when writable, writes) itself at `fieldOffset` of the
 * class's record. */
inline PropertyDescription StandardAccessProperty(const char *name, const char *typeName, size_t fieldOffset,
                                                  bool writable) {
    PropertyDescription property{};
    property.propertyName = name;
    property.typeName = typeName;
    property.getter = QZ_STANDARD_ACCESS;
    property.setter = writable ? QZ_STANDARD_ACCESS : nullptr;
    property.fieldOffset = static_cast<int32_t>(fieldOffset);
    return property;
}

template <typename Function>
QZHandler AsHandler(Function *function) {
    return reinterpret_cast<QZHandler>(function);
}

}  // namespace qzclass
