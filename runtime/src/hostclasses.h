// The classes the host itself provides: FolderItem, Picture, Movie, MoviePlayer and
// UnsupportedFormatException.
#pragma once

#include "host.h"

namespace qzruntime {

// The host part of a Movie. The change count lies exactly 16 bytes before the record of a
// subclass, where plug-in subclasses (EditableMovie) find it. A movie opened by the part itself
// (FolderItem.OpenAsMovie) stays its own, with its file, whatever movie it is later told to show.
struct alignas(8) MovieRecord {
    void *movie;  // QuickTime movie shown
    int32_t reserved0[(16 - sizeof(void *)) / 4];
    int32_t changeCount;
    int16_t openedFile;  // movie file reference, closed when the object goes; 0: none
    void *openedMovie;   // disposed when the object goes; null for plug-in subclasses
};
static_assert(sizeof(MovieRecord) == 32, "a subclass record follows the 32-byte Movie record directly");
static_assert(sizeof(MovieRecord) - offsetof(MovieRecord, changeCount) == 16, "change count placement");

void RegisterHostClasses(qzh_host *host);

MovieRecord *MovieOf(qzh_object *object);
// The FolderItem's path, or null for an object that is none.
QZString FolderItemPath(qzh_object *object);

}  // namespace qzruntime
