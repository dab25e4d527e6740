/* Access layer to the host's entry points. Each entry point is looked up by its exact name through
 * the resolver on first use and cached; while the resolver has no answer, a call does nothing and
 * yields its fallback (null, 0 or 0.0), and the next call asks again. */
#pragma once

#include "class/qttypes.h"
#include "qt/quickdraw.h"
#include "qz/plugin.h"

namespace qzhost {

/* Installs the resolver and forgets every cached entry point. */
void SetHostResolver(QZResolver resolver);
QZResolver HostResolver();

/* The instance's record for the class: its address plus the offset the host wrote into the
 * description. Null for a null instance. */
void *ClassData(QZObject instance, const ClassDescription *description);

/* The host string layout, read without an entry point; a null string is empty. */
int32_t HostStringLength(QZString string);
const char *HostStringBytes(QZString string);

void PluginRegisterClass(ClassDescription *description);
void PluginRegisterClassExtension(ClassDescription *description);
void PluginRegisterMethod(MethodDescription *description);
double HOSKGetQZVersion();
int32_t HOSKenterMovies();
QZObject PluginNewInstance(const char *className);
/* False when the host has no such entry point: no reference was taken, so the caller must neither
 * keep the object nor unlock it later. */
bool HOSKLockObject(QZObject object);
void HOSKUnlockObject(QZObject object);
const char *StringGetCString(QZString string);
QZString HOSKBuildString(const char *bytes, int32_t length);
void HOSKUnlockString(QZString string);
QZString HOSKpathFromFolderItem(QZObject folderItem);
int32_t HOSKGetFontEncoding(const char *fontName);
QZString HOSKConvertString(QZString string, int32_t encoding);
Movie getMovieMovie(QZObject movie);
void HOSKSetMovieMovie(QZObject movie, Movie qtMovie);
MovieController getMoviePlayerController(QZObject player);
void lockPictureDescription(QZObject picture, PictureDescription *description);
void unlockPictureDescription(QZObject picture);
QZObject HOSKBuildPictureFromGWorld(GWorldPtr world, Boolean flag);
QZObject HOSKBuildPictureFromDIB(void *dib, Boolean flag);
void RuntimeRaiseException(QZObject exception);

}  // namespace qzhost
