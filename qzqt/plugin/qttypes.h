/* QuickTime reference types that the class records hold and the layer does not declare yet. The
 * layer will declare the same typedefs with the same spelling; an identical typedef may repeat. */
#ifndef QZQT_PLUGIN_QTTYPES_H
#define QZQT_PLUGIN_QTTYPES_H

#include <stdint.h>

#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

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

#endif
