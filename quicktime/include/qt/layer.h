/* Settings of the layer itself, for hosts and tests that must run the plug-in under other
 * QuickTime versions. */
#ifndef QT_LAYER_H
#define QT_LAYER_H

#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The answer of Gestalt('qtim'); the layer's own version by default (0x07700000). */
QT_API void QTLayerSetVersion(int32_t version);
/* When set, Gestalt('qtim') fails with gestaltUndefSelectorErr. */
QT_API void QTLayerSetGestaltFails(Boolean fails);

#ifdef __cplusplus
}
#endif

#endif
