// The host entry points the plug-in reaches through the resolver.
#pragma once

#include "qz/plugin.h"

namespace qzruntime {

// The resolver handed to HOSKPluginMain: an entry point by exact name for the current host, or null
// for unknown and withheld names.
QZHandler ResolveEntryPoint(const char *name);

}  // namespace qzruntime
