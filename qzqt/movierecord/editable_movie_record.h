/* The EditableMovie record: the plug-in's part of every EditableMovie instance. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "class/qttypes.h"

namespace qzmovierecord {

typedef struct EditableMovieRecord {
    Movie movie;
    int16_t fileRefNum; /* 0: no file open */
    uint8_t changed;    /* the destructor still has to write the movie */
    uint8_t newFile;    /* made by CreateMovie, movie resource never added */
    uint8_t saveOnClose;
    int32_t currentTime; /* movie time last read or set through this object */
    int32_t selectionStart;
    int32_t selectionDuration;
    MovieEditState undoState;
    MovieEditState redoState;
} EditableMovieRecord;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(EditableMovieRecord) == 32, "EditableMovie record size");
static_assert(offsetof(EditableMovieRecord, fileRefNum) == 4, "fileRefNum");
static_assert(offsetof(EditableMovieRecord, changed) == 6, "changed");
static_assert(offsetof(EditableMovieRecord, newFile) == 7, "newFile");
static_assert(offsetof(EditableMovieRecord, saveOnClose) == 8, "saveOnClose");
static_assert(offsetof(EditableMovieRecord, currentTime) == 12, "currentTime");
static_assert(offsetof(EditableMovieRecord, selectionStart) == 16, "selectionStart");
static_assert(offsetof(EditableMovieRecord, selectionDuration) == 20, "selectionDuration");
static_assert(offsetof(EditableMovieRecord, undoState) == 24, "undoState");
static_assert(offsetof(EditableMovieRecord, redoState) == 28, "redoState");
#endif

}  // namespace qzmovierecord
