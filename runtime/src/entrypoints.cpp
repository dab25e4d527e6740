/*
 * Gives the plug-in its host functions by name: ResolveEntryPoint searches one table and returns
 * an address, which the plug-in then calls directly. The functions are thin: they turn plug-in
 * handles into host objects with FromPlugin, pass the work on, and turn new objects back with
 * ToPlugin. Those that need a host take it from g_currentHost, so it must be set both when a name
 * is resolved and when such a function is called. Failure shows as null, 0 or no effect.
 */
#include "entrypoints.h"

#include <cstring>

#include "classes.h"
#include "encodings.h"
#include "hostclasses.h"
#include "hoststrings.h"
#include "movieplayer.h"
#include "pictures.h"
#include "qt/quicktime.h"

namespace qzruntime {

namespace {

// Each entry point catches everything: nothing may unwind into the plug-in.
#define GUARDED(fallback, ...) \
    try {                      \
        __VA_ARGS__            \
    } catch (...) {            \
        return fallback;       \
    }

// Without a current host the description is dropped and the plug-in is not told.
void PluginRegisterClass(ClassDescription *description) {
    if (g_currentHost)
        GUARDED(, RegisterClass(g_currentHost, description);)
}

void PluginRegisterClassExtension(ClassDescription *description) {
    if (g_currentHost)
        GUARDED(, RegisterClassExtension(g_currentHost, description);)
}

void PluginRegisterMethod(MethodDescription *description) {
    if (g_currentHost)
        GUARDED(, RegisterGlobalMethod(g_currentHost, description);)
}

void RegisterPluginVersion(int32_t version) {
    if (g_currentHost)
        g_currentHost->pluginInterfaceVersion = version;
}

double HOSKGetQZVersion() { return g_currentHost ? g_currentHost->version : 0.0; }

// Turns the error code around for the plug-in: noErr gives 1, an error or exception gives 0.
int32_t HOSKenterMovies() { GUARDED(0, return EnterMovies() == noErr ? 1 : 0;) }

// The host's two failure settings are tested before the class is looked up, so they can make
// creation fail even for a registered class. The plug-in sees the same null as for an unknown
// class.
QZObject PluginNewInstance(const char *className) {
    qzh_host *host = g_currentHost;
    if (!host || !className)
        return nullptr;
    GUARDED(nullptr, {
        if (host->failEveryInstance || EqualsIgnoringCase(host->failInstanceClass, className))
            return nullptr;
        ClassInfo *cls = FindClass(host, className);
        return cls ? ToPlugin(NewInstance(host, cls)) : nullptr;
    })
}

// Adds a reference that HOSKUnlockObject takes away again, so the calls must pair up.
void HOSKLockObject(QZObject object) { GUARDED(, RetainObject(FromPlugin(object));) }

void HOSKUnlockObject(QZObject object) { GUARDED(, ReleaseObject(FromPlugin(object));) }

const char *StringGetCString(QZString string) { return StringText(string); }

QZString HOSKBuildString(const char *bytes, int32_t length) { GUARDED(nullptr, return NewString(bytes, length);) }

void HOSKUnlockString(QZString string) { UnlockString(string); }

// The plug-in gets a new string with the path's text and encoding, not the one FolderItemPath
// returned.
QZString HOSKpathFromFolderItem(QZObject folderItem){
    GUARDED(nullptr,
            {
                QZString path = FolderItemPath(FromPlugin(folderItem));
                return path ? NewString(StringText(path), StringLength(path), path->encoding) : nullptr;
            })}

// The host's text is UTF-8 whatever the font.
int32_t HOSKGetFontEncoding(const char *) {
    return kEncodingUTF8;
}

QZString HOSKConvertString(QZString string, int32_t encoding) {
    GUARDED(nullptr, return ConvertString(string, encoding);)
}

void *getMovieMovie(QZObject movie) {
    GUARDED(nullptr, {
        MovieRecord *record = MovieOf(FromPlugin(movie));
        return record ? record->movie : nullptr;
    })
}

// The pointer is stored as given; the one it replaces is overwritten, not released here.
void HOSKSetMovieMovie(QZObject movie, void *qtMovie) {
    GUARDED(, {
        if (MovieRecord *record = MovieOf(FromPlugin(movie)))
            record->movie = qtMovie;
    })
}

void *getMoviePlayerController(QZObject player) { GUARDED(nullptr, return PlayerController(FromPlugin(player));) }

void lockPictureDescription(QZObject picture, PictureDescription *description) {
    if (description)
        GUARDED(, DescribePicture(FromPlugin(picture), description);)
}

void unlockPictureDescription(QZObject picture) { GUARDED(, EndPictureDescription(FromPlugin(picture));) }

QZObject HOSKBuildPictureFromGWorld(void *world, uint8_t flag) {
    if (!g_currentHost)
        return nullptr;
    GUARDED(nullptr, return ToPlugin(NewPictureFromGWorld(g_currentHost, world, flag != 0));)
}

// No length comes with the block, so SIZE_MAX leaves the size to the DIB's own header.
QZObject HOSKBuildPictureFromDIB(void *dib, uint8_t) {
    if (!g_currentHost)
        return nullptr;
    GUARDED(nullptr, return ToPlugin(NewPictureFromDIB(g_currentHost, static_cast<const uint8_t *>(dib), SIZE_MAX));)
}

// Takes effect when the running handler returns: the C API call then reports the exception.
void RuntimeRaiseException(QZObject exception) {
    qzh_host *host = g_currentHost;
    if (!host)
        return;
    // The class name is stored before the flag is set, so an exception while storing it leaves
    // nothing pending. The object itself is not kept.
    GUARDED(, {
        qzh_object *object = FromPlugin(exception);
        if (!IsLiveObject(object))
            return;  // nothing to raise
        host->exceptionClass = object->cls->name;
        host->exceptionPending = true;
    })
}

#undef GUARDED

// Makes the lookup name from the function's own name, so the two cannot differ.
#define ENTRY(name) \
    { #name, reinterpret_cast < QZHandler>(name) }
const struct {
    const char *name;
    QZHandler address;
} kEntryPoints[] = {
    ENTRY(PluginRegisterClass),
    ENTRY(PluginRegisterClassExtension),
    ENTRY(PluginRegisterMethod),
    ENTRY(RegisterPluginVersion),
    ENTRY(HOSKGetQZVersion),
    ENTRY(HOSKenterMovies),
    ENTRY(PluginNewInstance),
    ENTRY(HOSKLockObject),
    ENTRY(HOSKUnlockObject),
    ENTRY(StringGetCString),
    ENTRY(HOSKBuildString),
    ENTRY(HOSKUnlockString),
    ENTRY(HOSKpathFromFolderItem),
    ENTRY(HOSKGetFontEncoding),
    ENTRY(HOSKConvertString),
    ENTRY(getMovieMovie),
    ENTRY(HOSKSetMovieMovie),
    ENTRY(getMoviePlayerController),
    ENTRY(lockPictureDescription),
    ENTRY(unlockPictureDescription),
    ENTRY(HOSKBuildPictureFromGWorld),
    ENTRY(HOSKBuildPictureFromDIB),
    ENTRY(RuntimeRaiseException),
};
#undef ENTRY

// A new entry needs this count raised too, or the build stops.
static_assert(sizeof kEntryPoints / sizeof kEntryPoints[0] == 23, "the host offers 23 entry points");

}  // namespace

QZHandler ResolveEntryPoint(const char *name) {
    qzh_host *host = g_currentHost;
    if (!host || !name)
        return nullptr;
    try {
        // A host without a version hides HOSKGetQZVersion, so the plug-in finds no such function
        // instead of reading a number.
        if (host->withheld.count(name) || (!host->hasVersion && std::strcmp(name, "HOSKGetQZVersion") == 0))
            return nullptr;
    } catch (...) {  // the name's copy for the lookup; nothing may unwind into the plug-in
        return nullptr;
    }
    for (const auto &entry : kEntryPoints)
        if (std::strcmp(entry.name, name) == 0)
            return entry.address;
    return nullptr;
}

}  // namespace qzruntime
