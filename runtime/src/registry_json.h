// What a plug-in registered, as the JSON that qzh_registered_json documents.
#pragma once

#include <string>
#include <string_view>

#include "host.h"

namespace qzruntime {

std::string RegisteredJSON(const qzh_host &host);

// Appends `text` as a JSON string, quoted and escaped.
void AppendJSONText(std::string &out, std::string_view text);

}  // namespace qzruntime
