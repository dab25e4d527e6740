// Text encodings by their host values, converted with iconv.
#pragma once

#include <cstdint>

#include "qz/plugin.h"

namespace qzruntime {

// The iconv name of a host encoding value; null when the value is not in the table.
const char *EncodingName(int32_t encoding);
// A new string holding `string`'s text in `encoding`; null when either encoding is unknown or the
// text cannot be represented. Strings already in that encoding are copied byte for byte.
QZString ConvertString(QZString string, int32_t encoding);

}  // namespace qzruntime
