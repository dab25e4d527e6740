/* Settings of the layer itself, for hosts and tests that must run the plug-in under other
 * QuickTime versions. */
#pragma once

#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The answer of Gestalt('qtim'); the layer's own version by default (0x07700000). */
QT_API void QTLayerSetVersion(int32_t version);
/* When set, Gestalt('qtim') fails with gestaltUndefSelectorErr. */
QT_API void QTLayerSetGestaltFails(Boolean fails);

/* The next AddMovieResource or UpdateMovieResource stops after that many of its durable steps, as
 * if the process had died there, and fails with ioErr; 0 cancels. Tests use it to check that the
 * file opens as the old movie or the new one whatever the moment. */
QT_API void QTLayerStopNextMovieWriteAfter(int32_t steps);

/* Threads one call may use for its work (conversions, PNG deflate): the machine's processors, or
 * QTLAYER_THREADS as it was when the layer started. A count above 0 overrides both, 0 goes back to
 * them; 1 keeps every call on its caller's thread. The output is the same whatever the count. */
QT_API void QTLayerSetThreads(int32_t count);
QT_API int32_t QTLayerGetThreads(void);

/* The process ends (exit status 86) once the layer has written that many more bytes into files,
 * in the middle of a write if need be, as a crash would leave them; 0 cancels. For crash tests. */
QT_API void QTLayerStopAfterWrittenBytes(uint64_t bytes);

/* Samples of the media whose bytes its data file does not hold (a file cut short): how many, the
 * media time of the first, and the size of that file. False (and the outputs untouched) when every
 * sample is there. */
QT_API Boolean QTLayerGetMissingSamples(Media theMedia, int32_t *count, int32_t *firstTime, int64_t *fileSize);

/* Why the file at `path` does not open as a movie, in a line for a person (no such file, a folder, no
 * permission, not a movie, or damaged and where), written into `text` (at most `size` bytes with its
 * NUL); false (and `text` untouched) when it opens. */
QT_API Boolean QTLayerDescribeMovieFileProblem(const char *path, char *text, int32_t size);

#ifdef __cplusplus
}
#endif
