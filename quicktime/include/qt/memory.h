/* Memory Manager: relocatable blocks reached through a master pointer, with a size and a lock
 * state. A handle that was never made here, or was disposed, is refused with an error code. */
#pragma once

#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

QT_API Handle NewHandle(Size byteCount);
QT_API Handle NewHandleClear(Size byteCount);
QT_API void DisposeHandle(Handle h);
QT_API Size GetHandleSize(Handle h);
QT_API void SetHandleSize(Handle h, Size newSize);
QT_API void HLock(Handle h);
QT_API void HUnlock(Handle h);
QT_API OSErr PtrToHand(const void *source, Handle *destination, Size byteCount);
QT_API void BlockMove(const void *source, void *destination, Size byteCount);
QT_API OSErr MemError(void);

#ifdef __cplusplus
}
#endif
