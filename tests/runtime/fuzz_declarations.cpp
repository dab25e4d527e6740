// Declaration and constant texts come from the plug-in's tables: whatever they hold, the parser
// refuses them or gives a declaration every call can rely on.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "declarations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (auto declaration = qzruntime::ParseDeclaration(text.c_str())) {
        if (declaration->name.empty())
            std::abort();
        for (const qzruntime::Parameter &parameter : declaration->parameters)
            if (parameter.name.empty() || parameter.type.kind == qzruntime::TypeKind::None)
                std::abort();
    }
    if (auto constant = qzruntime::ParseConstant(text.c_str()))
        if (constant->name.empty())
            std::abort();
    return 0;
}
