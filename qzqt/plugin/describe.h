/* Helpers for writing the static class descriptions of each subsystem. */
#ifndef QZQT_PLUGIN_DESCRIBE_H
#define QZQT_PLUGIN_DESCRIBE_H

#include <stddef.h>

#include "qz/plugin.h"

/* A description with only its identity filled in; the caller adds tables and handlers. */
constexpr ClassDescription DescribeClass(const char *className, const char *superclassName, size_t dataSize) {
    ClassDescription description{};
    description.version = QZ_INTERFACE_VERSION;
    description.className = className;
    description.superclassName = superclassName;
    description.dataSize = static_cast<int32_t>(dataSize);
    return description;
}

template <typename Record, size_t N>
constexpr int32_t CountOf(Record (&)[N]) {
    return static_cast<int32_t>(N);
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

#endif
