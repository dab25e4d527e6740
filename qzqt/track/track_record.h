/* The QTTrack record, shared by every track object through its QTTrack part. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "class/qttypes.h"
#include "qz/plugin.h"

namespace qztrack {

typedef struct QTTrackRecord {
    Track track;          /* belongs to the movie */
    QZObject movieObject; /* the owning EditableMovie, locked for the track object's life */
} QTTrackRecord;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(QTTrackRecord) == 8, "QTTrack record size");
static_assert(offsetof(QTTrackRecord, movieObject) == 4, "movieObject");
#endif

}  // namespace qztrack
