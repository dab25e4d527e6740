// Host entry points: one cache slot per name, filled on first use and re-asked while empty.
#include "host/host.h"

namespace qzhost {

namespace {

// Forwards calls to functions that the host provides and that are found by name at run time. A
// wrapper asks Entry for its function; Entry returns the cached address or asks the resolver, and
// the wrapper then calls it or returns its fallback. The resolver and the slots are shared by
// these wrappers, so SetHostResolver has to run before the first call that is meant to reach the
// host. ClassData and the two string readers need no resolver, as they read host memory directly.
enum HostEntry {
    kPluginRegisterClass,
    kPluginRegisterClassExtension,
    kPluginRegisterMethod,
    kHOSKGetQZVersion,
    kHOSKenterMovies,
    kPluginNewInstance,
    kHOSKLockObject,
    kHOSKUnlockObject,
    kStringGetCString,
    kHOSKBuildString,
    kHOSKUnlockString,
    kHOSKpathFromFolderItem,
    kHOSKGetFontEncoding,
    kHOSKConvertString,
    kGetMovieMovie,
    kHOSKSetMovieMovie,
    kGetMoviePlayerController,
    kLockPictureDescription,
    kUnlockPictureDescription,
    kHOSKBuildPictureFromGWorld,
    kHOSKBuildPictureFromDIB,
    kRuntimeRaiseException,
    kHostEntryCount
};

// Must keep the order of HostEntry, since one number indexes both this table and gSlots:
// kHOSKBuildString is 9, and entry 9 here is "HOSKBuildString". A name too many does not compile,
// but a missing one leaves a null at the end and shifts those after the gap.
const char *const kEntryNames[kHostEntryCount] = {
    "PluginRegisterClass",
    "PluginRegisterClassExtension",
    "PluginRegisterMethod",
    "HOSKGetQZVersion",
    "HOSKenterMovies",
    "PluginNewInstance",
    "HOSKLockObject",
    "HOSKUnlockObject",
    "StringGetCString",
    "HOSKBuildString",
    "HOSKUnlockString",
    "HOSKpathFromFolderItem",
    "HOSKGetFontEncoding",
    "HOSKConvertString",
    "getMovieMovie",
    "HOSKSetMovieMovie",
    "getMoviePlayerController",
    "lockPictureDescription",
    "unlockPictureDescription",
    "HOSKBuildPictureFromGWorld",
    "HOSKBuildPictureFromDIB",
    "RuntimeRaiseException",
};

QZResolver gResolver = nullptr;
QZHandler gSlots[kHostEntryCount] = {};

// The caller names the function type, and nothing checks it against the entry, so Proc and the
// enumerator must belong together. A null answer is not remembered as final: the slot stays null
// and the next call asks the resolver again.
template <typename Proc>
Proc Entry(HostEntry entry) {
    if (gSlots[entry] == nullptr && gResolver != nullptr)
        gSlots[entry] = gResolver(kEntryNames[entry]);
    return reinterpret_cast<Proc>(gSlots[entry]);
}

}  // namespace

void SetHostResolver(QZResolver resolver) {
    gResolver = resolver;
    // Without this, Entry would go on calling addresses that came from the earlier resolver.
    for (QZHandler &slot : gSlots)
        slot = nullptr;
}

QZResolver HostResolver() { return gResolver; }

void *ClassData(QZObject instance, const ClassDescription *description) {
    if (instance == nullptr || description == nullptr)
        return nullptr;
    // The cast to char makes the offset count in bytes: with a dataOffset of 24 the record starts
    // 24 bytes into the object. The instance must be of the described class, as only null is
    // checked here.
    return reinterpret_cast<char *>(instance) + description->dataOffset;
}

int32_t HostStringLength(QZString string) {
    // A missing buffer or a negative length also counts as empty, so callers can use the result as
    // a byte count directly.
    if (string == nullptr || string->buffer == nullptr || string->length < 0)
        return 0;
    return string->length;
}

const char *HostStringBytes(QZString string) {
    // buffer[0] belongs to the host; the text starts after it.
    if (HostStringLength(string) == 0)
        return "";
    // Points into the host's buffer, so it is valid only as long as the string is. For length 3
    // the text is buffer[1] to buffer[3]; take the end from HostStringLength.
    return string->buffer + 1;
}

void PluginRegisterClass(ClassDescription *description) {
    if (auto proc = Entry<PluginRegisterClassProc>(kPluginRegisterClass))
        proc(description);
}

void PluginRegisterClassExtension(ClassDescription *description) {
    if (auto proc = Entry<PluginRegisterClassExtensionProc>(kPluginRegisterClassExtension))
        proc(description);
}

void PluginRegisterMethod(MethodDescription *description) {
    if (auto proc = Entry<PluginRegisterMethodProc>(kPluginRegisterMethod))
        proc(description);
}

double HOSKGetQZVersion() {
    auto proc = Entry<HOSKGetQZVersionProc>(kHOSKGetQZVersion);
    return proc ? proc() : 0.0;
}

int32_t HOSKenterMovies() {
    auto proc = Entry<HOSKenterMoviesProc>(kHOSKenterMovies);
    return proc ? proc() : 0;
}

QZObject PluginNewInstance(const char *className) {
    auto proc = Entry<PluginNewInstanceProc>(kPluginNewInstance);
    return proc ? proc(className) : nullptr;
}

bool HOSKLockObject(QZObject object) {
    auto proc = Entry<HOSKLockObjectProc>(kHOSKLockObject);
    if (proc == nullptr)
        return false;
    // The host's function returns nothing, so true means only that it was called. A later
    // HOSKUnlockObject should answer a true result alone.
    proc(object);
    return true;
}

void HOSKUnlockObject(QZObject object) {
    if (auto proc = Entry<HOSKUnlockObjectProc>(kHOSKUnlockObject))
        proc(object);
}

const char *StringGetCString(QZString string) {
    auto proc = Entry<StringGetCStringProc>(kStringGetCString);
    return proc ? proc(string) : nullptr;
}

QZString HOSKBuildString(const char *bytes, int32_t length) {
    auto proc = Entry<HOSKBuildStringProc>(kHOSKBuildString);
    return proc ? proc(bytes, length) : nullptr;
}

void HOSKUnlockString(QZString string) {
    if (auto proc = Entry<HOSKUnlockStringProc>(kHOSKUnlockString))
        proc(string);
}

QZString HOSKpathFromFolderItem(QZObject folderItem) {
    auto proc = Entry<HOSKpathFromFolderItemProc>(kHOSKpathFromFolderItem);
    return proc ? proc(folderItem) : nullptr;
}

int32_t HOSKGetFontEncoding(const char *fontName) {
    auto proc = Entry<HOSKGetFontEncodingProc>(kHOSKGetFontEncoding);
    return proc ? proc(fontName) : 0;
}

QZString HOSKConvertString(QZString string, int32_t encoding) {
    auto proc = Entry<HOSKConvertStringProc>(kHOSKConvertString);
    return proc ? proc(string, encoding) : nullptr;
}

Movie getMovieMovie(QZObject movie) {
    auto proc = Entry<getMovieMovieProc>(kGetMovieMovie);
    return proc ? static_cast<Movie>(proc(movie)) : nullptr;
}

void HOSKSetMovieMovie(QZObject movie, Movie qtMovie) {
    if (auto proc = Entry<HOSKSetMovieMovieProc>(kHOSKSetMovieMovie))
        proc(movie, qtMovie);
}

MovieController getMoviePlayerController(QZObject player) {
    auto proc = Entry<getMoviePlayerControllerProc>(kGetMoviePlayerController);
    return proc ? static_cast<MovieController>(proc(player)) : nullptr;
}

// Without the entry point the description keeps what the caller put there, so it should be
// initialised first, as SavePicture does with its zeroed struct. A lock is paired with
// unlockPictureDescription once the described data is no longer in use.
void lockPictureDescription(QZObject picture, PictureDescription *description) {
    if (auto proc = Entry<lockPictureDescriptionProc>(kLockPictureDescription))
        proc(picture, description);
}

void unlockPictureDescription(QZObject picture) {
    if (auto proc = Entry<unlockPictureDescriptionProc>(kUnlockPictureDescription))
        proc(picture);
}

QZObject HOSKBuildPictureFromGWorld(GWorldPtr world, Boolean flag) {
    auto proc = Entry<HOSKBuildPictureFromGWorldProc>(kHOSKBuildPictureFromGWorld);
    return proc ? proc(world, flag) : nullptr;
}

QZObject HOSKBuildPictureFromDIB(void *dib, Boolean flag) {
    auto proc = Entry<HOSKBuildPictureFromDIBProc>(kHOSKBuildPictureFromDIB);
    return proc ? proc(dib, flag) : nullptr;
}

void RuntimeRaiseException(QZObject exception) {
    if (auto proc = Entry<RuntimeRaiseExceptionProc>(kRuntimeRaiseException))
        proc(exception);
}

}  // namespace qzhost
