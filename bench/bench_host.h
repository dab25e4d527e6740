// What the benchmarks that drive the plug-in need of the host's C API: a host with the plug-in built
// here, and values to pass to its members.
#pragma once

#include <cstring>
#include <string>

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

inline qzh_value Integer(int32_t v) {
    qzh_value value{};
    value.kind = QZH_INTEGER;
    value.integer = v;
    return value;
}
inline qzh_value Double(double v) {
    qzh_value value{};
    value.kind = QZH_DOUBLE;
    value.number = v;
    return value;
}
// The text is borrowed: it must outlive the call it is passed to.
inline qzh_value String(const char *text) {
    qzh_value value{};
    value.kind = QZH_STRING;
    value.bytes = const_cast<char *>(text);
    value.length = int32_t(std::strlen(text));
    return value;
}
inline qzh_value Object(qzh_object *object) {
    qzh_value value{};
    value.kind = QZH_OBJECT;
    value.object = object;
    return value;
}

}  // namespace bench
