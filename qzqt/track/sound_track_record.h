/* The QTSoundTrack record: a cache of the sound format and levels last read from or written to
 * QuickTime. Its layout is private to the plug-in; the host reserves 36 bytes for it. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "class/qttypes.h"

namespace qztrack {

enum { kQTSoundTrackDataSize = 36 };

typedef struct QTSoundTrackRecord {
    uint8_t mediaEditing;
    uint32_t sampleRate; /* 16.16 fixed point */
    int16_t sampleSize;
    int16_t channelCount;
    OSType dataFormat;
    int32_t volume; /* 8.8 fixed point, 256 is full volume */
    int16_t balance;
    int16_t bass;
    int16_t treble;
    uint32_t wideSampleRate; /* whole samples per second when 16.16 cannot hold the rate, else 0 */
} QTSoundTrackRecord;

static_assert(sizeof(QTSoundTrackRecord) <= kQTSoundTrackDataSize, "QTSoundTrack record fits its data size");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(QTSoundTrackRecord, sampleRate) == 4, "sampleRate");
static_assert(offsetof(QTSoundTrackRecord, sampleSize) == 8, "sampleSize");
static_assert(offsetof(QTSoundTrackRecord, channelCount) == 10, "channelCount");
static_assert(offsetof(QTSoundTrackRecord, dataFormat) == 12, "dataFormat");
static_assert(offsetof(QTSoundTrackRecord, volume) == 16, "volume");
static_assert(offsetof(QTSoundTrackRecord, balance) == 20, "balance");
static_assert(offsetof(QTSoundTrackRecord, bass) == 22, "bass");
static_assert(offsetof(QTSoundTrackRecord, treble) == 24, "treble");
static_assert(offsetof(QTSoundTrackRecord, wideSampleRate) == 28, "wideSampleRate");
#endif

}  // namespace qztrack
