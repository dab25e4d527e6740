/* Component Manager: opening the default component of a type and subtype, closing instances, and
 * asking an instance which of its calls it implements. */
#pragma once

#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ComponentResult;

/* Selectors every component answers; a component's own calls have selectors from 1 up. */
enum {
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentCanDoSelect = -3,
    kComponentVersionSelect = -4
};

/* Result codes of the Component Manager. */
enum {
    invalidComponentID = -3000, /* no component of that type and subtype */
    badComponentInstance = (int32_t)0x80008001,
    badComponentSelector = (int32_t)0x80008002
};

enum { userCanceledErr = -128 };

/* Opens the first component of the type and subtype (subtype 0: any). *ci receives the instance, or
 * null with invalidComponentID when there is none (or memFullErr / tmfoErr when it cannot be made). */
QT_API OSErr OpenADefaultComponent(OSType componentType, OSType componentSubType, ComponentInstance *ci);
/* The same; null on failure. */
QT_API ComponentInstance OpenDefaultComponent(OSType componentType, OSType componentSubType);
/* Closes an instance opened above; the reference turns stale. badComponentInstance for anything else. */
QT_API OSErr CloseComponent(ComponentInstance ci);
/* Nonzero when the instance implements the call with that selector; 0 otherwise and for an invalid
 * instance. */
QT_API int32_t ComponentFunctionImplemented(ComponentInstance ci, int16_t ftnNumber);

/* Layer extension for tests: how many instances opened above are still open. */
QT_API int32_t QTLayerOpenComponentCount(void);

#ifdef __cplusplus
}
#endif
