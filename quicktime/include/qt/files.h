/* File specifications: a file named by its native path, the form every movie file call takes. */
#pragma once

#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t ScriptCode;
typedef unsigned char Str255[256]; /* length byte, then up to 255 bytes */
typedef unsigned char *StringPtr;
typedef const unsigned char *ConstStr255Param;

enum { kQTFileSpecPathSize = 1024 };

/* A file, existing or not, named by its absolute native path (NUL-terminated). */
typedef struct FSSpec {
    char path[kQTFileSpecPathSize];
} FSSpec, *FSSpecPtr;

/* Permissions of OpenMovieFile. */
enum { fsCurPerm = 0, fsRdPerm = 1, fsWrPerm = 2, fsRdWrPerm = 3 };

enum { smSystemScript = -1, smRoman = 0 };

/* File Manager result codes. */
enum {
    dirFulErr = -33,
    dskFulErr = -34,
    ioErr = -36,
    bdNamErr = -37,
    fnOpnErr = -38,
    eofErr = -39,
    tmfoErr = -42,
    fnfErr = -43,
    wPrErr = -44,
    fLckdErr = -45,
    dupFNErr = -48,
    opWrErr = -49,
    permErr = -54,
    wrPermErr = -61,
    dirNFErr = -120,
    resNotFound = -192 /* no movie resource with that ID */
};

/* Fills *outSpec for the path, which need not exist yet; a relative path is made absolute against
 * the working directory. flags must be 0. bdNamErr for an empty or overlong path, dirNFErr when the
 * folder that would hold the file does not exist. */
QT_API OSErr NativePathNameToFSSpec(const char *inName, FSSpec *outSpec, int32_t flags);

#ifdef __cplusplus
}
#endif
