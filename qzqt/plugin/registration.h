/* Registration of the plug-in's classes, extensions and global methods with the host. */
#pragma once

#include "qz/plugin.h"

extern "C" __attribute__((visibility("default"))) void HOSKPluginMain(QZResolver resolver);

namespace qzplugin {

/* Reads QuickTime's version into the flags, then registers everything in the fixed order. */
void RegisterClasses();

/* The 12-byte form of a method table for hosts before 5.9; never freed. Null when memory runs
 * out. A count of 0 or less still gives a table, of no entries. */
OldMethodDescription *ConvertMethodTable(const MethodDescription *methods, int32_t count);

}  // namespace qzplugin
