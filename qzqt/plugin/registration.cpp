// The plug-in's entry point and the registration of its classes in the order the host expects:
// every class before whatever names it.
#include "plugin/registration.h"

#include <cstdlib>

#include "class/quicktime_flags.h"
#include "effects/effect_classes.h"
#include "export/export_classes.h"
#include "host/host.h"
#include "movie/movie_classes.h"
#include "player/player_classes.h"
#include "track/track_classes.h"
#include "userdata/userdata_classes.h"

namespace qzplugin {

namespace {

// Hosts before this version read 12-byte method records.
constexpr double kFirstHostWithLongMethodRecords = 5.9;

ClassDescription *const kClasses[] = {
    &qztrack::gQT3DAudioClass,           &qzeffects::gQTEffectClass,   &qzeffects::gQTEffectSequenceClass,
    &qzuserdata::gQTUserDataClass,       &qztrack::gQTTrackClass,      &qztrack::gQTVideoTrackClass,
    &qzexport::gQTGraphicsExporterClass, &qztrack::gQTSoundTrackClass, &qzmovie::gEditableMovieClass,
};

ClassDescription *const kExtensions[] = {&qzplayer::gMoviePlayerExtension, &qzmovie::gFolderItemExtension};

MethodDescription *const kGlobalMethods[] = {&qzexport::gGetQTGraphicsExporterMethod,
                                             &qzeffects::gGetQTSMPTEEffectMethod,
                                             &qzeffects::gGetQTCrossFadeEffectMethod};

// An older host gets the 12-byte table, which the description keeps for good. A version that
// does not compare (NaN) counts as new; when memory runs out the 16-byte table stays as it is.
void AdaptMethodTable(ClassDescription *description) {
    if (!(qzhost::HOSKGetQZVersion() < kFirstHostWithLongMethodRecords))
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
    qzhost::HOSKenterMovies();
    qzclass::ReadQuickTimeFlags();
    for (ClassDescription *description : kClasses) {
        AdaptMethodTable(description);
        qzhost::PluginRegisterClass(description);
    }
    for (ClassDescription *description : kExtensions) {
        AdaptMethodTable(description);
        qzhost::PluginRegisterClassExtension(description);
    }
    for (MethodDescription *method : kGlobalMethods)
        qzhost::PluginRegisterMethod(method);
}

}  // namespace qzplugin

extern "C" void HOSKPluginMain(QZResolver resolver) {
    try {
        qzhost::SetHostResolver(resolver);
        // Looked up directly: the announcement is not one of the cached entry points. A host
        // that does not know it still gets the classes.
        if (resolver != nullptr) {
            auto announce = reinterpret_cast<RegisterPluginVersionProc>(resolver("RegisterPluginVersion"));
            if (announce != nullptr)
                announce(QZ_INTERFACE_VERSION);
        }
        qzplugin::RegisterClasses();
    } catch (...) {
        // Nothing may unwind into the host; a registration cut short leaves the classes so far.
    }
}
