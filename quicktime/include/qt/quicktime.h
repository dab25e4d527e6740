/* The whole QuickTime layer. */
#ifndef QT_QUICKTIME_H
#define QT_QUICKTIME_H

#include "qt/atomcontainer.h"
#include "qt/components.h"
#include "qt/effects.h"
#include "qt/files.h"
#include "qt/graphicsexport.h"
#include "qt/imagecompression.h"
#include "qt/layer.h"
#include "qt/memory.h"
#include "qt/moviecontroller.h"
#include "qt/movies.h"
#include "qt/quickdraw.h"
#include "qt/sound.h"
#include "qt/timebase.h"
#include "qt/types.h"
#include "qt/ui.h"
#include "qt/userdata.h"

#endif
