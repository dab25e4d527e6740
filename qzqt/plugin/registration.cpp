// The plug-in's entry point and the registration of its classes in the order the host expects:
// every class before whatever names it.
#include "plugin/registration.h"

#include <cstdlib>

#include "effects/effect_classes.h"
#include "export/export_classes.h"
#include "host/host.h"
#include "movie/movie_classes.h"
#include "player/player_classes.h"
#include "plugin/quicktime_flags.h"
#include "qt/movies.h"
#include "track/track_classes.h"
#include "userdata/userdata_classes.h"

bool hasQuickTime21 = false;
bool hasQuickTime30 = false;

namespace {

// Hosts before this version read 12-byte method records.
constexpr double kFirstHostWithLongMethodRecords = 5.9;

ClassDescription *const kClasses[] = {
    &gQT3DAudioClass,    &gQTEffectClass,           &gQTEffectSequenceClass, &gQTUserDataClass,    &gQTTrackClass,
    &gQTVideoTrackClass, &gQTGraphicsExporterClass, &gQTSoundTrackClass,     &gEditableMovieClass,
};

ClassDescription *const kExtensions[] = {&gMoviePlayerExtension, &gFolderItemExtension};

MethodDescription *const kGlobalMethods[] = {&gGetQTGraphicsExporterMethod, &gGetQTSMPTEEffectMethod,
                                             &gGetQTCrossFadeEffectMethod};

void ReadQuickTimeVersion() {
    int32_t version = 0;
    if (Gestalt(gestaltQuickTime, &version) != noErr)
        return;
    hasQuickTime21 = version >= 0x02100000;
    hasQuickTime30 = version >= 0x03000000;
}

// An older host gets the 12-byte table, which the description keeps for good. A version that
// does not compare (NaN) counts as new; when memory runs out the 16-byte table stays as it is.
void AdaptMethodTable(ClassDescription *description) {
    if (!(HOSKGetQZVersion() < kFirstHostWithLongMethodRecords))
        return;
    if (OldMethodDescription *converted = ConvertMethodTable(description->methods, description->methodCount))
        description->methods = reinterpret_cast<MethodDescription *>(converted);
}

}  // namespace

OldMethodDescription *ConvertMethodTable(const MethodDescription *methods, int32_t count) {
    const size_t entries = count > 0 ? static_cast<size_t>(count) : 0;
    // At least one entry is allocated, so that an empty table is still a real pointer.
    auto *converted =
        static_cast<OldMethodDescription *>(std::calloc(entries > 0 ? entries : 1, sizeof(OldMethodDescription)));
    if (converted == nullptr)
        return nullptr;
    for (size_t i = 0; i < entries && methods != nullptr; ++i) {
        converted[i].handler = methods[i].handler;
        converted[i].reserved0 = methods[i].reserved0;
        converted[i].declaration = methods[i].declaration;
    }
    return converted;
}

void RegisterClasses() {
    HOSKenterMovies();
    ReadQuickTimeVersion();
    for (ClassDescription *description : kClasses) {
        AdaptMethodTable(description);
        PluginRegisterClass(description);
    }
    for (ClassDescription *description : kExtensions) {
        AdaptMethodTable(description);
        PluginRegisterClassExtension(description);
    }
    for (MethodDescription *method : kGlobalMethods)
        PluginRegisterMethod(method);
}

extern "C" void HOSKPluginMain(QZResolver resolver) {
    try {
        SetHostResolver(resolver);
        // Looked up directly: the announcement is not one of the cached entry points. A host
        // that does not know it still gets the classes.
        if (resolver != nullptr) {
            auto announce = reinterpret_cast<RegisterPluginVersionProc>(resolver("RegisterPluginVersion"));
            if (announce != nullptr)
                announce(QZ_INTERFACE_VERSION);
        }
        RegisterClasses();
    } catch (...) {
        // Nothing may unwind into the host; a registration cut short leaves the classes so far.
    }
}
