/* The whole QuickTime layer. */
#ifndef QT_QUICKTIME_H
#define QT_QUICKTIME_H

#include "qt/types.h"
#include "qt/memory.h"
#include "qt/quickdraw.h"
#include "qt/files.h"
#include "qt/movies.h"
#include "qt/userdata.h"
#include "qt/imagecompression.h"
#include "qt/components.h"
#include "qt/graphicsexport.h"
#include "qt/ui.h"
#include "qt/sound.h"
#include "qt/atomcontainer.h"
#include "qt/timebase.h"
#include "qt/effects.h"
#include "qt/layer.h"

#endif
