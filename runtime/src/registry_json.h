// What a plug-in registered, as the JSON that qzh_registered_json documents.
#ifndef QZHOST_REGISTRY_JSON_H
#define QZHOST_REGISTRY_JSON_H

#include <string>

#include "host.h"

namespace qzhost {

std::string RegisteredJSON(const qzh_host &host);

}  // namespace qzhost

#endif
