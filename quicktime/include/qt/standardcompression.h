/* The standard image compression component (type 'scdi', subtype 'imag'): compression settings a
 * program gives or a person picks in the layer's dialog (qt/ui.h), and compression sequences run
 * with them, temporal compression included. Also the fixed-point conversions the settings use. */
#pragma once

#include "qt/components.h"
#include "qt/imagecompression.h"
#include "qt/quickdraw.h"
#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    StandardCompressionType = 0x73636469,    /* 'scdi' */
    StandardCompressionSubType = 0x696D6167, /* 'imag' */
    scSpatialSettingsType = 0x7370746C,      /* 'sptl': SCSpatialSettings */
    scTemporalSettingsType = 0x7470726C      /* 'tprl': SCTemporalSettings */
};

/* SCRequestSequenceSettings' result when the person cancels (errors are negative). */
enum { scUserCancelled = 1 };

/* An info type the component does not keep. */
enum { scTypeNotFoundErr = -8971 };

/* Selectors of the component's calls (ComponentFunctionImplemented). */
enum {
    kSCSetTestImagePixMapSelect = 0x0006,
    kSCRequestSequenceSettingsSelect = 0x000E,
    kSCCompressSequenceBeginSelect = 0x000F,
    kSCCompressSequenceFrameSelect = 0x0010,
    kSCCompressSequenceEndSelect = 0x0011,
    kSCGetInfoSelect = 0x0015,
    kSCSetInfoSelect = 0x0016
};

#pragma pack(push, 2)
/* codec null: any compressor of the type. depth 0: the source's own. */
typedef struct SCSpatialSettings {
    CodecType codecType;
    CodecComponent codec;
    int16_t depth;
    CodecQ spatialQuality;
} SCSpatialSettings;

/* frameRate in frames per second, 16.16. temporalQuality 0 makes every frame a key frame;
 * otherwise a key frame every keyFrameRate frames (0: the first only). */
typedef struct SCTemporalSettings {
    CodecQ temporalQuality;
    Fixed frameRate;
    int32_t keyFrameRate;
} SCTemporalSettings;
#pragma pack(pop)

#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SCSpatialSettings) == 14, "spatial settings are 14 bytes");
static_assert(sizeof(SCTemporalSettings) == 12, "temporal settings are 12 bytes");
#endif

/* Copies settings of a kind into the component or out of it; scTypeNotFoundErr for other kinds,
 * badComponentInstance for anything that is no standard compression instance. A new instance holds
 * 'rpza' at the source's depth and normal quality, temporal quality 0, frame rate 0, key frame rate
 * 0. Settings given while a sequence runs apply to the next one. */
QT_API ComponentResult SCSetInfo(ComponentInstance ci, OSType infoType, void *info);
QT_API ComponentResult SCGetInfo(ComponentInstance ci, OSType infoType, void *info);

/* The picture the next dialog is about (the component notes its size and keeps no reference; the
 * dialog forgets it once shown). testRect null: the whole pixel map. A null pixel map takes the test
 * picture away. */
QT_API ComponentResult SCSetTestImagePixMap(ComponentInstance ci, PixMapHandle testPixMap, const Rect *testRect,
                                            int16_t testFlags);

/* Shows the settings dialog: compressor (from the installed list), depth, spatial quality, frame
 * rate, key frame rate and temporal quality. noErr when the person accepts, and the settings then
 * hold the choices; scUserCancelled when cancelled or when nobody can answer; a negative error
 * when the dialog cannot be shown or accepted values do not fit (a frame rate of 0 or less). Form
 * id for scripted answers: "compression", keys codec, depth, quality, rate, keyframes, temporal. */
QT_API ComponentResult SCRequestSequenceSettings(ComponentInstance ci);

/* Begins a sequence over srcRect (null: the pixel map's bounds) with the settings in force; *desc
 * receives the component's image description, which the component owns until the sequence ends.
 * A running sequence is ended first. */
QT_API ComponentResult SCCompressSequenceBegin(ComponentInstance ci, PixMapHandle src, const Rect *srcRect,
                                               ImageDescriptionHandle *desc);
/* Compresses the pixels of the next frame. *data receives the component's data handle (its own,
 * reused for every frame), *dataSize the byte count and *notSyncFlag mediaSampleNotSync for a
 * difference frame or 0 for a key frame. Frames come out in the order they go in. */
QT_API ComponentResult SCCompressSequenceFrame(ComponentInstance ci, PixMapHandle src, const Rect *srcRect,
                                               Handle *data, int32_t *dataSize, int16_t *notSyncFlag);
/* Ends the running sequence and disposes of its image description and data handle. */
QT_API ComponentResult SCCompressSequenceEnd(ComponentInstance ci);

/* Fixed point: X2Fix rounds to the nearest 16.16 value and saturates at the ends of the range
 * (NaN gives 0); Fix2X is exact. */
QT_API Fixed X2Fix(double x);
QT_API double Fix2X(Fixed x);

#ifdef __cplusplus
}
#endif
