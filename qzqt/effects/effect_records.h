/* The QTEffect and QTEffectSequence records. The sequence's `frame` field is read and written by
 * the host itself, so its offset is part of the host interface. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "class/qttypes.h"
#include "qz/plugin.h"

namespace qzeffects {

typedef struct QTEffectRecord {
    OSType effectType;                 /* 'smpt'... or 'dslv'; 0 when not made by a factory */
    QTAtomContainer effectDescription; /* owned */
} QTEffectRecord;

typedef struct QTEffectSequenceRecord {
    OSType effectType;
    QTAtomContainer effectDescription;             /* the sequence's own copy */
    ImageDescriptionHandle effectImageDescription; /* names the effect as codec */
    ImageSequence sequence;
    QZObject sourcePicture1; /* locked while its graphics world is used directly */
    QZObject sourcePicture2;
    ImageDescriptionHandle sourceDescription1;
    ImageDescriptionHandle sourceDescription2;
    GWorldPtr sourceWorld1;
    GWorldPtr sourceWorld2;
    int32_t reserved;
    TimeBase timeBase;
    int32_t frameCount;
    int32_t renderedFrame; /* -1 when nothing has been rendered */
    int32_t frame;         /* property Frame */
    GWorldPtr outputWorld; /* '24BG' */
    QZObject outputPicture;
} QTEffectSequenceRecord;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(QTEffectRecord) == 8, "QTEffect record size");
static_assert(offsetof(QTEffectRecord, effectDescription) == 4, "effectDescription");
static_assert(sizeof(QTEffectSequenceRecord) == 68, "QTEffectSequence record size");
static_assert(offsetof(QTEffectSequenceRecord, effectImageDescription) == 8, "effectImageDescription");
static_assert(offsetof(QTEffectSequenceRecord, sequence) == 12, "sequence");
static_assert(offsetof(QTEffectSequenceRecord, sourcePicture1) == 16, "sourcePicture1");
static_assert(offsetof(QTEffectSequenceRecord, sourceDescription1) == 24, "sourceDescription1");
static_assert(offsetof(QTEffectSequenceRecord, sourceWorld1) == 32, "sourceWorld1");
static_assert(offsetof(QTEffectSequenceRecord, reserved) == 40, "reserved");
static_assert(offsetof(QTEffectSequenceRecord, timeBase) == 44, "timeBase");
static_assert(offsetof(QTEffectSequenceRecord, frameCount) == 48, "frameCount");
static_assert(offsetof(QTEffectSequenceRecord, renderedFrame) == 52, "renderedFrame");
static_assert(offsetof(QTEffectSequenceRecord, frame) == 56, "frame");
static_assert(offsetof(QTEffectSequenceRecord, outputWorld) == 60, "outputWorld");
static_assert(offsetof(QTEffectSequenceRecord, outputPicture) == 64, "outputPicture");
#endif

}  // namespace qzeffects
