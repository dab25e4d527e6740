/* Movie Toolbox base: version query, start-up and the toolbox's last error. */
#ifndef QT_MOVIES_H
#define QT_MOVIES_H

#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

QT_API OSErr Gestalt(OSType selector, int32_t *response);
QT_API OSErr EnterMovies(void);
QT_API OSErr GetMoviesError(void);

#ifdef __cplusplus
}
#endif

#endif
