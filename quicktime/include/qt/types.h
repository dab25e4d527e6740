/* Basic types, result codes and object references of the QuickTime layer. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QTLAYER_BUILD)
#define QT_API __attribute__((visibility("default")))
#else
#define QT_API
#endif

typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef uint32_t OSType;
typedef uint32_t FourCharCode;
typedef uint8_t Boolean;
typedef int32_t Fixed;
typedef int32_t Size;
typedef char *Ptr;
typedef Ptr *Handle;
typedef int32_t GWorldFlags;
typedef int16_t QDErr;

enum { fixed1 = 0x00010000 /* 1.0 in 16.16 */ };

typedef struct Rect {
    int16_t top, left, bottom, right;
} Rect;

typedef struct Point {
    int16_t v, h;
} Point;

typedef struct RGBColor {
    uint16_t red, green, blue;
} RGBColor;

/* Result codes. */
enum {
    noErr = 0,
    paramErr = -50,
    memFullErr = -108,
    nilHandleErr = -109,
    memWZErr = -111,
    memLockedErr = -117,
    gestaltUndefSelectorErr = -5551,
    invalidMovie = -2010,
    invalidTrack = -2009,
    invalidMedia = -2008,
    cDepthErr = -157,
    noMemForPictPlaybackErr = -145,
    rgnOverflowErr = -147,
    pixmapTooDeepErr = -148
};

enum { gestaltQuickTime = 0x7174696D /* 'qtim' */ };

/* Object references are opaque values that fit in 32 bits; the layer checks each one on every
 * call, so a stale or foreign reference gives an error instead of undefined behaviour. */
typedef struct OpaqueGWorld *GWorldPtr;
typedef GWorldPtr CGrafPtr;
typedef struct OpaqueGDevice *GDHandle;
typedef struct OpaqueMovie *Movie;
typedef struct OpaqueTrack *Track;
typedef struct OpaqueMedia *Media;
typedef struct OpaqueComponentInstance *ComponentInstance;
typedef struct OpaqueComponent *Component;
typedef struct OpaqueTimeBase *TimeBase;
typedef struct OpaqueUserData *UserData;
typedef struct OpaqueMovieController *MovieController;
typedef struct OpaqueQTVRInstance *QTVRInstance;
typedef struct OpaqueMovieEditState *MovieEditState;
typedef int32_t ImageSequence;
typedef Handle QTAtomContainer;
typedef Handle ImageDescriptionHandle;

#ifdef __cplusplus
}
#endif
