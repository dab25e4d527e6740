// Host strings in the layout the plug-in reads directly (QZStringRecord of plugin.h).
#pragma once

#include <cstdint>
#include <string>

#include "qz/plugin.h"

namespace qzruntime {

constexpr int32_t kEncodingUTF8 = 0x08000100;

// A new string (reference count 1) holding a copy of the bytes; null when memory runs out.
QZString NewString(const char *bytes, int32_t length, int32_t encoding = kEncodingUTF8);
void LockString(QZString string);
void UnlockString(QZString string);
// The text (NUL-terminated) and its length; a null string is empty.
const char *StringText(QZString string);
int32_t StringLength(QZString string);
std::string StringBytes(QZString string);

}  // namespace qzruntime
