// Making and ending hosts: host classes, the plug-in's private copy, its entry point.
#pragma once

#include <string>

#include "host.h"

namespace qzruntime {

// A host with its classes and, when the options name one, the plug-in loaded and registered.
// Null with a message on failure.
qzh_host *LoadHost(const qzh_options &options, std::string &error);
void FreeHost(qzh_host *host);

}  // namespace qzruntime
