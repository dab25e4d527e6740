/* Decompression sequences and the effect decompressors that run in them: 'dslv' (cross-fade) and
 * the SMPTE wipes 'smpt', 'smp2', 'smp3', 'smp4'.
 *
 * An effect sequence is begun with an image description whose codec type names the effect and
 * whose width and height give the frame size, and with an effect description (an atom container
 * image, qt/atomcontainer.h) as its data:
 *   'what' ID 1: the effect type (4 bytes, big-endian);
 *   'src ' ID 1 and ID 2: the source types of the first and second source ('srcA', 'srcB' when
 *          absent);
 *   'wpID' ID 1: the SMPTE 258M wipe number (4 bytes, big-endian; the wipes only).
 * The sources are pixel memory handed over with CDSequenceNewDataSource/CDSequenceSetSourceData,
 * matched to the description by source type; each is scaled to the frame size, and a source that
 * is missing draws as black. DecompressSequenceFrameWhen draws one frame into the destination
 * graphics world at its top-left corner, at progress
 *   (value - virtualStartTime) / virtualDuration   when icmFrameTimeHasVirtualStartTimeAndDuration,
 *   value / duration                               otherwise,
 * from the frame time record, clamped to 0..1; without a record, or with a duration of 0 or less,
 * the progress is 0 up to the start and 1 after it (the sequence's time base gives the value when
 * there is no record). Progress 0 shows the first source, 1 the second.
 *
 * Wipes by number (the covered area shows the second source and only grows):
 *   1, 2 bars from the left and top; 3-6 boxes from the corners TL, TR, BR, BL; 7 four boxes from
 *   the corners, 8 four boxes from the quadrant centres; 21, 22 barn doors opening from a vertical
 *   and a horizontal centre slit; 23-26 boxes from the top, right, bottom and left edge midpoints;
 *   41, 42 diagonals from the top-left and top-right; 43, 44 bow ties from top and bottom, left and
 *   right; 45, 46 diagonal barn doors along the BL-TR and TL-BR diagonals; 47 both diagonal barn
 *   doors at once (a cross); 48 a diamond through the edge midpoints opening inwards and outwards;
 *   61-64 V wedges moving down, left, up, right; 65-68 V-shaped barn doors anchored at the bottom,
 *   left, top, right edge midpoints; 101 rectangle iris, 102 diamond iris, 119 circle, 120
 *   horizontal and 121 vertical ellipse; 201-204 clock hands clockwise from 12, 3, 6, 9 o'clock;
 *   205-207 pinwheels of two (12 and 6, 9 and 3) and four hands; 211, 212 centre fans opening from
 *   the top and the right; 213, 214 double centre fans (top and bottom, left and right); 221-224
 *   single sweeps clockwise about the top, right, bottom, left edge midpoints; 225-228 double
 *   sweeps about two opposite edge midpoints, each hand over its half of the frame (225, 226
 *   turning the same way, 227, 228 mirrored); 231-234 fans about the top, right, bottom, left edge
 *   midpoints; 235, 236 double fans opening from the centre, one per half; 241-244 single sweeps
 *   about the TL (clockwise), BL (counter-clockwise), BR (clockwise) and TR (counter-clockwise)
 *   corners; 245, 246 double corner sweeps (TL and BR, BL and TR), each hand over its side of the
 *   diagonal joining the two pivots; 251-254 saloon doors from the top, left, bottom, right, one
 *   per half; 261-264 windshields, one pivot at the centre of each half: 261, 262 a hand turning a
 *   full circle from the right or the top (the halves mirrored), 263, 264 fans opening from the top
 *   and bottom or the left and right.
 *   Any other number (or none) draws wipe 1, the bar from the left. */
#pragma once

#include "qt/imagecompression.h"
#include "qt/movies.h"
#include "qt/quickdraw.h"
#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef Component DecompressorComponent;
typedef int32_t ImageSequenceDataSource;

enum {
    kCrossFadeEffectType = 0x64736C76,  /* 'dslv' */
    kSMPTEWipeEffectType = 0x736D7074,  /* 'smpt': wipes 1-100 */
    kSMPTEWipe2EffectType = 0x736D7032, /* 'smp2': 101-200 */
    kSMPTEWipe3EffectType = 0x736D7033, /* 'smp3': 201-300 */
    kSMPTEWipe4EffectType = 0x736D7034, /* 'smp4': 301 and above */
    kEffectWhatAtom = 0x77686174,       /* 'what' */
    kEffectSourceNameAtom = 0x73726320, /* 'src ' */
    kEffectWipeIDAtom = 0x77704944,     /* 'wpID' */
    kEffectSourceA = 0x73726341,        /* 'srcA' */
    kEffectSourceB = 0x73726342         /* 'srcB' */
};

enum { icmFrameTimeHasVirtualStartTimeAndDuration = 1 };

/* When a frame shows. 48 bytes on a 32-bit build. */
typedef struct ICMFrameTimeRecord {
    wide value; /* the frame's time, in units of `scale` */
    int32_t scale;
    TimeBase base;
    int32_t duration;
    Fixed rate;
    int32_t recordSize; /* sizeof(ICMFrameTimeRecord) */
    int32_t frameNumber;
    int32_t flags; /* icmFrameTimeHasVirtualStartTimeAndDuration */
    wide virtualStartTime;
    int32_t virtualDuration;
} ICMFrameTimeRecord;

#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
static_assert(sizeof(ICMFrameTimeRecord) == 48, "ICMFrameTimeRecord size");
#else
_Static_assert(sizeof(ICMFrameTimeRecord) == 48, "ICMFrameTimeRecord size");
#endif
#endif

/* Begins a sequence that draws into `port` (null: the current graphics world). desc's codec type
 * must be one of the effect types (noCodecErr otherwise) and its size positive; data (the effect
 * description) may be null when each frame brings its own. srcRect and matrix must be null (paramErr
 * otherwise): frames are drawn at the port's top-left at the description's size. mode, mask, flags,
 * accuracy and codec are accepted and not used. The sequence is ended with CDSequenceEnd, which
 * also ends its data sources. */
QT_API OSErr DecompressSequenceBeginS(ImageSequence *seqID, ImageDescriptionHandle desc, Ptr data, int32_t dataSize,
                                      CGrafPtr port, GDHandle gdh, const Rect *srcRect, const void *matrix,
                                      int16_t mode, void *mask, CodecFlags flags, CodecQ accuracy,
                                      DecompressorComponent codec);

/* Draws one frame, synchronously; data (when not null) is the frame's effect description and
 * replaces the one given so far. asyncCompletionProc must be null (paramErr otherwise). outFlags
 * (when not null) receives 0. codecConditionErr when the destination world has gone. */
QT_API OSErr DecompressSequenceFrameWhen(ImageSequence seqID, Ptr data, int32_t dataSize, CodecFlags inFlags,
                                         CodecFlags *outFlags, void *asyncCompletionProc,
                                         const ICMFrameTimeRecord *frameTime);

/* A new image description of the pixel map of a graphics world, as its pixel memory lies: codec
 * type 'raw ' with the depth (1-32, or 34/36/40 for grays) or '24BG' with depth 24, dataSize the
 * bytes of all rows (rows of the world's rowBytes, which is the width's bits rounded up to 32). An
 * indexed map's colour table follows the 86 bytes (clutID 0, idSize covering it); direct depths
 * have clutID -1. paramErr for a pixel map of no live world. */
QT_API OSErr MakeImageDescriptionForPixMap(PixMapHandle pixmap, ImageDescriptionHandle *idh);

/* A data source of the sequence: pixels described by dataDescription (as MakeImageDescriptionForPixMap
 * makes them; the description is copied), matched to the effect by sourceType. inputNumber,
 * transferProc and refCon are kept and not used. A second source of the same type replaces the
 * first as the one the effect reads. */
QT_API OSErr CDSequenceNewDataSource(ImageSequence seqID, ImageSequenceDataSource *sourceID, OSType sourceType,
                                     int16_t sourceInputNumber, Handle dataDescription, void *transferProc,
                                     void *refCon);
/* The source's pixels for the frames that follow: the memory must stay valid until the next call
 * for this source or the end of the sequence; dataSize below what the description needs gives
 * codecSizeErr. */
QT_API OSErr CDSequenceSetSourceData(ImageSequenceDataSource sourceID, void *data, int32_t dataSize);
/* The time base whose time a frame without a frame time record shows (null: none); paramErr for a
 * reference that is no time base of NewTimeBase. */
QT_API OSErr CDSequenceSetTimeBase(ImageSequence seqID, TimeBase base);

#ifdef __cplusplus
}
#endif
