// The QuickTime feature flags that members of several classes consult.
#include "class/quicktime_flags.h"

#include "qt/movies.h"

namespace qzclass {

bool hasQuickTime21 = false;
bool hasQuickTime30 = false;

void ReadQuickTimeFlags() {
    int32_t version = 0;
    if (Gestalt(gestaltQuickTime, &version) != noErr)
        return;
    hasQuickTime21 = version >= 0x02100000;
    hasQuickTime30 = version >= 0x03000000;
}

}  // namespace qzclass
