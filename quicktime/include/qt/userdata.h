/* User data lists: items tagged with a four-character type, several per type, numbered from 1
 * within their type, stored with the movie resource. Text items hold one text per region code. */
#pragma once

#include "qt/movies.h"
#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Types of the common text items ('\xA9nam', '\xA9cmt', ...). */
enum {
    kUserDataTextFullName = (int32_t)0xA96E616D, /* movie name */
    kUserDataTextCopyright = (int32_t)0xA9637079,
    kUserDataTextComment = (int32_t)0xA9636D74,
    kUserDataTextAuthor = (int32_t)0xA9617574,
    kUserDataTextInformation = (int32_t)0xA9696E66
};

/* The movie's list; it belongs to the movie and lives as long as it. */
QT_API UserData GetMovieUserData(Movie theMovie);
QT_API UserData GetTrackUserData(Track theTrack);
QT_API int16_t CountUserDataType(UserData theUserData, OSType udType);
/* The type after udType in the list's order (0: the first); 0 after the last. */
QT_API OSType GetNextUserDataType(UserData theUserData, OSType udType);
/* Resizes data and copies the item's bytes into it; userDataItemNotFound when there is none. */
QT_API OSErr GetUserData(UserData theUserData, Handle data, OSType udType, int32_t index);
/* Adds a new item of that type at the end, holding a copy of the handle's bytes. */
QT_API OSErr AddUserData(UserData theUserData, Handle data, OSType udType);
QT_API OSErr RemoveUserData(UserData theUserData, OSType udType, int32_t index);
/* The text that the item holds for the region code, without length or region fields. */
QT_API OSErr GetUserDataText(UserData theUserData, Handle data, OSType udType, int32_t index, int16_t itlRegionTag);
/* Sets the text for the region code of the index-th item of that type (replacing the one there);
 * an item that does not exist yet is added. */
QT_API OSErr AddUserDataText(UserData theUserData, Handle data, OSType udType, int32_t index, int16_t itlRegionTag);
/* Removes one region's text; the item goes with its last text. */
QT_API OSErr RemoveUserDataText(UserData theUserData, OSType udType, int32_t index, int16_t itlRegionTag);

#ifdef __cplusplus
}
#endif
