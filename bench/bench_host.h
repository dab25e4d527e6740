// A host with the plug-in built here, for the benchmarks that drive it through the host's C API; the
// values passed to its members are the tests' (host_values.h).
#pragma once

#include <string>

#include "host_values.h"
#include "qzhost/qzhost.h"

namespace bench {

// A host with the plug-in of this build loaded; null with `error` saying why.
inline qzh_host *NewHost(std::string &error) {
    qzh_options options;
    qzh_options_init(&options);
    options.plugin_path = QZQT_PLUGIN_PATH;
    char text[512] = "";
    qzh_host *host = qzh_host_new(&options, text, sizeof text);
    if (host == nullptr)
        error = text;
    return host;
}

}  // namespace bench
