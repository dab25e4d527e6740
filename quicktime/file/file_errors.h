// File Manager result codes for the errno values the file calls meet.
#pragma once

#include <cerrno>

#include "qt/files.h"

namespace qtfile {

inline OSErr FileError(int error) {
    switch (error) {
    case ENOENT: return fnfErr;
    case EACCES:
    case EPERM: return permErr;
    case EROFS: return wPrErr;
    case EEXIST: return dupFNErr;
    case EMFILE:
    case ENFILE: return tmfoErr;
    case ENOTDIR: return dirNFErr;
    case ENAMETOOLONG: return bdNamErr;
    case ENOSPC: return dskFulErr;
    default: return ioErr;
    }
}

}  // namespace qtfile
