/* The QuickTime reference types that the class records hold come from the layer's own header. */
#ifndef QZQT_PLUGIN_QTTYPES_H
#define QZQT_PLUGIN_QTTYPES_H

#include "qt/types.h"

#endif
