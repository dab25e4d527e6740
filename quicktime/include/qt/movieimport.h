/* What the layer says about movies it imported from other container formats and about tracks it
 * cannot draw. Texts are UTF-8 and NUL-terminated, cut to the buffer's size. */
#pragma once

#include "qt/movies.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Streams of the imported file that did not become tracks: how many (0 for movies read from
 * QuickTime files), and the index-th (from 1) as "stream N (kind, codec): why". */
QT_API int32_t QTLayerGetImportNoteCount(Movie theMovie);
QT_API OSErr QTLayerGetImportNote(Movie theMovie, int32_t index, char *text, int32_t size);

/* noErr when the frames of a video track can be decoded here; otherwise noCodecErr, with the reason
 * in text (which may be null). Other tracks give noErr. Such a track draws nothing in pictures of the
 * movie: what the other tracks draw stays. */
QT_API OSErr QTLayerGetTrackDecodeStatus(Track theTrack, char *text, int32_t size);

/* Movies imported from other formats are never written into the file they came from: AddMovieResource
 * and UpdateMovieResource on it give wrPermErr. This call replaces that file with the movie as a
 * self-contained QuickTime movie, written whole beside it and renamed over it; files opened on the old
 * one can no longer be written. paramErr for a movie that was not imported. */
QT_API OSErr QTLayerReplaceImportedFile(Movie theMovie);

#ifdef __cplusplus
}
#endif
