// Movie Toolbox base: the version answer of Gestalt, start-up and the toolbox's last error.
#include "core/toolbox.h"
#include "qt/layer.h"

namespace {

constexpr int32_t kLayerVersion = 0x07700000;

int32_t gVersion = kLayerVersion;
bool gGestaltFails = false;

}  // namespace

extern "C" {

void QTLayerSetVersion(int32_t version) { gVersion = version; }

void QTLayerSetGestaltFails(Boolean fails) { gGestaltFails = fails != 0; }

OSErr Gestalt(OSType selector, int32_t *response) {
    if (response == nullptr)
        return paramErr;
    if (selector != gestaltQuickTime || gGestaltFails) {
        *response = 0;
        return gestaltUndefSelectorErr;
    }
    *response = gVersion;
    return noErr;
}

OSErr EnterMovies(void) {
    qtcore::SetMoviesError(noErr);
    return noErr;
}

OSErr GetMoviesError(void) { return qtcore::MoviesError(); }

}  // extern "C"
