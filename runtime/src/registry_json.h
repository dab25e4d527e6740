// What a plug-in registered, as the JSON that qzh_registered_json documents.
#pragma once

#include <string>

#include "host.h"

namespace qzhost {

std::string RegisteredJSON(const qzh_host &host);

}  // namespace qzhost
