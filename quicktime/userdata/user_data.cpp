// User data lists of movies and tracks: the lists live in the movie's model, so they are written
// with the movie resource.
#include <cstring>

#include "core/toolbox.h"
#include "memory/memory_internal.h"
#include "moviefile/user_data_list.h"
#include "movies/movie_records.h"

using qtcore::SetMoviesError;
using qtcore::ToolboxCall;

using namespace qtmovies;

namespace {

// The list a live UserData reference names, created empty on first use; null (paramErr) otherwise.
qtatoms::UserData *ListOf(UserData reference) {
    auto *record = qtcore::Lookup<UserDataRecord>(qtcore::RefKind::UserData, reference);
    if (record == nullptr) {
        SetMoviesError(paramErr);
        return nullptr;
    }
    // A trackId of 0 means the movie's own list; otherwise the list of that track in the same
    // model is used.
    std::optional<qtatoms::UserData> *list = &record->movie->model.userData;
    if (record->trackId != 0)
        list = &qtmoviefile::FindTrack(record->movie->model, record->trackId)->userData;
    if (!*list)
        *list = qtatoms::UserData{};
    // The pointer leads into the movie's model, so changes made through it change the movie
    // itself.
    return &**list;
}

bool HandleBytes(Handle h, qtmoviefile::Bytes &bytes) {
    if (!qtmemory::IsLiveHandle(h)) {
        SetMoviesError(nilHandleErr);
        return false;
    }
    bytes.assign(*h, *h + GetHandleSize(h));
    return true;
}

OSErr FillHandle(Handle h, const void *data, size_t size) {
    if (!qtmemory::IsLiveHandle(h))
        return nilHandleErr;
    // Resizing may move the block, so *h is read only afterwards, and a failed resize returns
    // before anything is copied.
    SetHandleSize(h, Size(size));
    if (MemError() != noErr)
        return MemError();
    // An empty vector may give a null data pointer, which memcpy must not receive even for 0
    // bytes.
    if (size > 0)
        std::memcpy(*h, data, size);
    return noErr;
}

// Shared frame of the calls that return OSErr: finds the list, runs body on it, and both records
// and returns the result. When the reference is not live, body is skipped and the result is
// paramErr.
template <class Body>
OSErr OnList(UserData reference, Body &&body) {
    return ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        qtatoms::UserData *list = ListOf(reference);
        const OSErr result = list ? body(*list) : OSErr(paramErr);
        SetMoviesError(result);
        return result;
    });
}

}  // namespace

extern "C" {

UserData GetMovieUserData(Movie theMovie) {
    return ToolboxCall(UserData(nullptr), [&] {
        MovieRecord *movie = CheckMovie(theMovie);
        // Hands out the token the movie record already holds; nothing new is registered here.
        return movie ? qtcore::ReferenceOf<UserData>(movie->userDataToken) : UserData(nullptr);
    });
}

UserData GetTrackUserData(Track theTrack) {
    return ToolboxCall(UserData(nullptr), [&] {
        TrackRecord *track = CheckTrack(theTrack);
        return track ? qtcore::ReferenceOf<UserData>(track->userDataToken) : UserData(nullptr);
    });
}

int16_t CountUserDataType(UserData theUserData, OSType udType) {
    return ToolboxCall(int16_t(0), [&] {
        qtatoms::UserData *list = ListOf(theUserData);
        // Capped because the result has 16 bits: 40000 items are reported as 32767, where a plain
        // cast would give -25536.
        return list ? int16_t(std::min<size_t>(qtmoviefile::CountUserDataItems(*list, udType), INT16_MAX)) : int16_t(0);
    });
}

// Walks the types: 0 asks for the first, and each answer is passed back in to get the next, until
// 0 comes back. With types A and B the calls give A, B, 0. A type that is not in the list also
// gives 0.
OSType GetNextUserDataType(UserData theUserData, OSType udType) {
    return ToolboxCall(OSType(0), [&]() -> OSType {
        qtatoms::UserData *list = ListOf(theUserData);
        if (list == nullptr)
            return 0;
        const std::vector<uint32_t> types = qtmoviefile::UserDataTypes(*list);
        if (udType == 0)
            return types.empty() ? 0 : types.front();
        for (size_t i = 0; i + 1 < types.size(); ++i)
            if (types[i] == udType)
                return types[i + 1];
        return 0;
    });
}

OSErr GetUserData(UserData theUserData, Handle data, OSType udType, int32_t index) {
    return OnList(theUserData, [&](qtatoms::UserData &list) -> OSErr {
        // Items count from 1. The sign is checked before the cast, since -1 as a size_t would be a
        // huge index.
        const qtatoms::Atom *item = index > 0 ? qtmoviefile::FindUserDataItem(list, udType, size_t(index)) : nullptr;
        if (item == nullptr)
            return userDataItemNotFound;
        return FillHandle(data, item->payload.data(), item->payload.size());
    });
}

OSErr AddUserData(UserData theUserData, Handle data, OSType udType) {
    return OnList(theUserData, [&](qtatoms::UserData &list) -> OSErr {
        qtmoviefile::Bytes bytes;
        if (!HandleBytes(data, bytes))
            return nilHandleErr;
        qtmoviefile::AddUserDataItem(list, udType, std::move(bytes));
        return noErr;
    });
}

OSErr RemoveUserData(UserData theUserData, OSType udType, int32_t index) {
    return OnList(theUserData, [&](qtatoms::UserData &list) -> OSErr {
        return index > 0 && qtmoviefile::RemoveUserDataItem(list, udType, size_t(index)) ? OSErr(noErr)
                                                                                         : OSErr(userDataItemNotFound);
    });
}

OSErr GetUserDataText(UserData theUserData, Handle data, OSType udType, int32_t index, int16_t itlRegionTag) {
    return OnList(theUserData, [&](qtatoms::UserData &list) -> OSErr {
        // The optional keeps a missing item apart from an empty text, which resizes a live handle
        // to 0 and returns noErr.
        const auto text = index > 0
                              ? qtmoviefile::GetUserDataTextItem(list, udType, size_t(index), uint16_t(itlRegionTag))
                              : std::nullopt;
        if (!text)
            return userDataItemNotFound;
        return FillHandle(data, text->data(), text->size());
    });
}

OSErr AddUserDataText(UserData theUserData, Handle data, OSType udType, int32_t index, int16_t itlRegionTag) {
    return OnList(theUserData, [&](qtatoms::UserData &list) -> OSErr {
        qtmoviefile::Bytes bytes;
        if (!HandleBytes(data, bytes))
            return nilHandleErr;
        // A text may have up to 65535 bytes; one more gives paramErr. The handle is checked first,
        // so a bad handle together with a bad index reports nilHandleErr.
        if (index < 1 || bytes.size() > UINT16_MAX)
            return paramErr;
        qtmoviefile::AddUserDataTextItem(list, udType, size_t(index), uint16_t(itlRegionTag),
                                         std::string(bytes.begin(), bytes.end()));
        return noErr;
    });
}

OSErr RemoveUserDataText(UserData theUserData, OSType udType, int32_t index, int16_t itlRegionTag) {
    return OnList(theUserData, [&](qtatoms::UserData &list) -> OSErr {
        // The cast keeps the 16 bits of the region tag, so -1 is passed as 65535, just as in the
        // get and add calls.
        return index > 0 && qtmoviefile::RemoveUserDataTextItem(list, udType, size_t(index), uint16_t(itlRegionTag))
                   ? OSErr(noErr)
                   : OSErr(userDataItemNotFound);
    });
}

}  // extern "C"
