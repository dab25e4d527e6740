// QTUserData: a view on a movie's user data list. Item bytes cross unchanged, without any text
// encoding conversion. The object locks its movie object, so the list never outlives the movie.
#include "userdata/userdata_classes.h"

#include "class/describe.h"
#include "convert/convert.h"
#include "host/host.h"
#include "movierecord/editable_movie.h"
#include "qt/memory.h"
#include "qt/userdata.h"
#include "userdata/userdata_record.h"

namespace qzuserdata {

using namespace qzclass;
using namespace qzconvert;
using namespace qzhost;
using namespace qzmovierecord;

namespace {

// The result can be null; ListOf, DestroyUserData and GetEditableMovieUserData test for that
// before they touch a field.
QTUserDataRecord *UserDataOf(QZObject instance) {
    return static_cast<QTUserDataRecord *>(ClassData(instance, &gQTUserDataClass));
}

// The list is borrowed from the movie, so callers must not dispose of it.
UserData ListOf(QZObject instance) {
    const QTUserDataRecord *record = UserDataOf(instance);
    return record != nullptr ? record->userData : nullptr;
}

// A new handle holding the string's bytes; null when it cannot be made.
Handle HandleWithBytes(QZString value) {
    Handle handle = NewHandle(0);
    if (handle == nullptr)
        return nullptr;
    const int32_t length = HostStringLength(value);
    // SetHandleSize returns no status, so both MemError and the size reached are checked. Resizing
    // may move the block, which is why *handle is read only afterwards.
    SetHandleSize(handle, length);
    if (MemError() != noErr || GetHandleSize(handle) != length) {
        DisposeHandle(handle);
        return nullptr;
    }
    if (length > 0)
        BlockMove(HostStringBytes(value), *handle, length);
    return handle;
}

// Replaces the string in *variable with the handle's bytes.
void StoreHandleBytes(Handle handle, QZString *variable) {
    // The variable owns a reference to its string, which has to be released before the pointer is
    // overwritten.
    if (*variable != nullptr)
        HOSKUnlockString(*variable);
    // The host may allocate while it builds the string, and that can move an unlocked block. The
    // lock keeps *handle valid until the bytes are copied.
    HLock(handle);
    const int32_t length = GetHandleSize(handle);
    *variable = HOSKBuildString(length > 0 ? *handle : "", length);
    HUnlock(handle);
}

// What both readers share: `read` copies the item into a handle; when QuickTime found it, its bytes
// replace the variable's string, otherwise the variable keeps its value.
template <typename Read>
Boolean ReadItem(QZString *value, Read read) {
    // Tested before a handle exists, so this return has nothing to dispose of.
    if (value == nullptr)
        return 0;
    Handle handle = NewHandle(0);
    if (handle == nullptr)
        return 0;
    const bool found = read(handle) == noErr;
    if (found)
        StoreHandleBytes(handle, value);
    DisposeHandle(handle);
    return found ? 1 : 0;
}

int32_t UserDataCount(QZObject instance, QZString udType) noexcept {
    return CountUserDataType(ListOf(instance), StringToOSType(udType));
}

// The index is passed on unchanged and counts from 1 as QuickTime does: when UserDataCount gives
// 3, the items are 1, 2 and 3.
Boolean GetUserDataItem(QZObject instance, QZString udType, int32_t index, QZString *value) noexcept {
    UserData list = ListOf(instance);
    const OSType type = StringToOSType(udType);
    return ReadItem(value, [&](Handle handle) { return GetUserData(list, handle, type, index); });
}

void AddUserDataItem(QZObject instance, QZString udType, QZString value) noexcept {
    Handle handle = HandleWithBytes(value);
    if (handle == nullptr)
        return;
    AddUserData(ListOf(instance), handle, StringToOSType(udType));
    // QuickTime copies the bytes into the list, so the handle is still owned here and must be
    // disposed of.
    DisposeHandle(handle);
}

// QuickTime renumbers the items left: after item 1 of three is removed, the former item 2 is item
// 1. A loop that removes several should therefore run from the highest index down.
void RemoveUserDataItem(QZObject instance, QZString udType, int32_t index) noexcept {
    RemoveUserData(ListOf(instance), StringToOSType(udType), index);
}

Boolean GetUserDataItemText(QZObject instance, QZString udType, int32_t index, QZString *value,
                            int32_t region) noexcept {
    UserData list = ListOf(instance);
    const OSType type = StringToOSType(udType);
    // QuickTime takes region codes as 16 bits, so higher bits are dropped: 65537 arrives as 1.
    const auto regionCode = static_cast<int16_t>(region);
    return ReadItem(value, [&](Handle handle) { return GetUserDataText(list, handle, type, index, regionCode); });
}

void SetUserDataItemText(QZObject instance, QZString udType, int32_t index, QZString value, int32_t region) noexcept {
    Handle handle = HandleWithBytes(value);
    if (handle == nullptr)
        return;
    AddUserDataText(ListOf(instance), handle, StringToOSType(udType), index, static_cast<int16_t>(region));
    DisposeHandle(handle);
}

// Gives back the lock that GetEditableMovieUserData took. The list pointer is cleared first,
// because unlocking may end the movie that owns the list.
void DestroyUserData(QZObject instance) noexcept {
    if (QTUserDataRecord *record = UserDataOf(instance)) {
        record->userData = nullptr;
        HOSKUnlockObject(record->movieObject);
        record->movieObject = nullptr;
    }
}

// Scripts see the names in the declaration texts, not those of the functions. After the instance,
// a handler's parameters must follow its text in order and type, with ByRef String as QZString *,
// since the host passes arguments by the declaration.
MethodDescription kMethods[] = {
    {AsHandler(&UserDataCount), 0, "UserDataCount(udType As String) As Integer", 0},
    {AsHandler(&GetUserDataItem), 0,
     "GetUserData(udType As String, index As Integer, ByRef value As String) As Boolean", 0},
    {AsHandler(&AddUserDataItem), 0, "AddUserData(udType As String, value As string)", 0},
    {AsHandler(&RemoveUserDataItem), 0, "RemoveUserData(udType As String, index As Integer)", 0},
    {AsHandler(&GetUserDataItemText), 0,
     "GetUserDataText(udType As String, index As Integer, ByRef value As String, region As Integer) As Boolean", 0},
    {AsHandler(&SetUserDataItemText), 0,
     "SetUserDataText(udType As String, index As Integer, value As string, region As Integer)", 0},
};

ClassDescription DescribeQTUserData() {
    ClassDescription description = DescribeClass("QTUserData", nullptr, sizeof(QTUserDataRecord), kMethods);
    description.destructor = &DestroyUserData;
    return description;
}

}  // namespace

// Must stay below kMethods: objects of one source file are initialised from top to bottom, and the
// description takes that table.
ClassDescription gQTUserDataClass = DescribeQTUserData();

QZObject GetEditableMovieUserData(QZObject movieObject, int32_t) noexcept {
    const EditableMovieRecord *movie = EditableMovieOf(movieObject);
    if (movie == nullptr)
        return nullptr;
    QZObject object = PluginNewInstance("QTUserData");
    QTUserDataRecord *record = UserDataOf(object);
    // The movie object is locked before the record names it, so the destructor does not give back
    // a lock that was refused.
    if (record == nullptr || !HOSKLockObject(movieObject)) {
        HOSKUnlockObject(object);
        return nullptr;
    }
    record->userData = GetMovieUserData(movie->movie);
    record->movieObject = movieObject;
    return object;
}

}  // namespace qzuserdata
