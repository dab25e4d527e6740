#include "hostclasses.h"

#include "classes.h"
#include "pictures.h"
#include "hoststrings.h"

namespace qzhost {

namespace {

struct FolderItemRecord {
    QZString path;
};

FolderItemRecord *FolderItemOf(QZObject object) {
    return reinterpret_cast<FolderItemRecord *>(HostRecord(FromPlugin(object), "FolderItem"));
}

// "FolderItem(path As String)".
void FolderItemSetPath(QZObject object, QZString path) {
    FolderItemRecord *record = FolderItemOf(object);
    if (!record) return;
    QZString copy = NewString(StringText(path), StringLength(path));
    UnlockString(record->path);
    record->path = copy;
}

QZString FolderItemPathGetter(QZObject object, int32_t) {
    QZString path = FolderItemPath(FromPlugin(object));
    LockString(path);
    return path;
}

void FolderItemDestructor(QZObject object) {
    if (FolderItemRecord *record = FolderItemOf(object)) UnlockString(record->path);
}

PropertyDescription kFolderItemProperties[] = {
    {0, "Path", "String", 0, reinterpret_cast<QZHandler>(FolderItemPathGetter), nullptr, 0, {}},
};
MethodDescription kFolderItemMethods[] = {
    {reinterpret_cast<QZHandler>(FolderItemSetPath), 0, "FolderItem(path As String)", 0},
};

ClassDescription kFolderItemClass = {
    QZ_INTERFACE_VERSION, "FolderItem", nullptr, sizeof(FolderItemRecord), 0, nullptr, FolderItemDestructor,
    kFolderItemProperties, 1, kFolderItemMethods, 1, {}, nullptr, {}, nullptr, 0, 0, {}};

ClassDescription kMovieClass = {
    QZ_INTERFACE_VERSION, "Movie", nullptr, sizeof(MovieRecord), 0, nullptr, nullptr,
    nullptr, 0, nullptr, 0, {}, nullptr, {}, nullptr, 0, 0, {}};

// A player without a movie yet: it has no record of its own so far.
ClassDescription kMoviePlayerClass = {
    QZ_INTERFACE_VERSION, "MoviePlayer", nullptr, 0, 0, nullptr, nullptr,
    nullptr, 0, nullptr, 0, {}, nullptr, {}, nullptr, 0, 0, {}};

ClassDescription kUnsupportedFormatExceptionClass = {
    QZ_INTERFACE_VERSION, "UnsupportedFormatException", nullptr, 0, 0, nullptr, nullptr,
    nullptr, 0, nullptr, 0, {}, nullptr, {}, nullptr, 0, 0, {}};

}  // namespace

void RegisterHostClasses(qzh_host *host) {
    for (ClassDescription *description :
         {&kFolderItemClass, &kPictureClass, &kMovieClass, &kMoviePlayerClass, &kUnsupportedFormatExceptionClass})
        RegisterHostClass(host, description);
}

MovieRecord *MovieOf(qzh_object *object) {
    return reinterpret_cast<MovieRecord *>(HostRecord(object, "Movie"));
}

QZString FolderItemPath(qzh_object *object) {
    FolderItemRecord *record = FolderItemOf(ToPlugin(object));
    return record ? record->path : nullptr;
}

}  // namespace qzhost
