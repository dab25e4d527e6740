/* The QTVideoTrack record. Width, Height, Depth and FrameDuration are read (Depth also written)
 * by the host itself, so their offsets are part of the host interface. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "class/qttypes.h"

namespace qztrack {

typedef struct QTVideoTrackRecord {
    uint8_t mediaEditing;
    int32_t editStartDuration; /* media duration when editing opened; the destructor inserts from here */
    int32_t timeScale;
    int32_t frameDuration;
    int32_t width;
    int32_t height;
    int32_t depth; /* a depth code, used as 16 bits */
    uint32_t spatialQuality;
    uint32_t temporalQuality;
    OSType codecType; /* 0: none chosen */
    Component codec;  /* null: any compressor of the type */
    int32_t keyFrameRate;
    ComponentInstance compressionDialog; /* null: direct mode */
    uint8_t compressorReady;
    int32_t maxCompressedSize;
    Handle compressedData;
    uint8_t offscreenOwned;
    GWorldPtr offscreen;
    ImageSequence sequence;
    ImageDescriptionHandle imageDescription;
    uint8_t sequenceNeedsBegin;
} QTVideoTrackRecord;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(QTVideoTrackRecord) == 84, "QTVideoTrack record size");
static_assert(offsetof(QTVideoTrackRecord, editStartDuration) == 0x04, "editStartDuration");
static_assert(offsetof(QTVideoTrackRecord, timeScale) == 0x08, "timeScale");
static_assert(offsetof(QTVideoTrackRecord, frameDuration) == 0x0c, "frameDuration");
static_assert(offsetof(QTVideoTrackRecord, width) == 0x10, "width");
static_assert(offsetof(QTVideoTrackRecord, height) == 0x14, "height");
static_assert(offsetof(QTVideoTrackRecord, depth) == 0x18, "depth");
static_assert(offsetof(QTVideoTrackRecord, spatialQuality) == 0x1c, "spatialQuality");
static_assert(offsetof(QTVideoTrackRecord, temporalQuality) == 0x20, "temporalQuality");
static_assert(offsetof(QTVideoTrackRecord, codecType) == 0x24, "codecType");
static_assert(offsetof(QTVideoTrackRecord, codec) == 0x28, "codec");
static_assert(offsetof(QTVideoTrackRecord, keyFrameRate) == 0x2c, "keyFrameRate");
static_assert(offsetof(QTVideoTrackRecord, compressionDialog) == 0x30, "compressionDialog");
static_assert(offsetof(QTVideoTrackRecord, compressorReady) == 0x34, "compressorReady");
static_assert(offsetof(QTVideoTrackRecord, maxCompressedSize) == 0x38, "maxCompressedSize");
static_assert(offsetof(QTVideoTrackRecord, compressedData) == 0x3c, "compressedData");
static_assert(offsetof(QTVideoTrackRecord, offscreenOwned) == 0x40, "offscreenOwned");
static_assert(offsetof(QTVideoTrackRecord, offscreen) == 0x44, "offscreen");
static_assert(offsetof(QTVideoTrackRecord, sequence) == 0x48, "sequence");
static_assert(offsetof(QTVideoTrackRecord, imageDescription) == 0x4c, "imageDescription");
static_assert(offsetof(QTVideoTrackRecord, sequenceNeedsBegin) == 0x50, "sequenceNeedsBegin");
#endif

}  // namespace qztrack
