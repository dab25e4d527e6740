/* Class description of the MoviePlayer extension. */
#ifndef QZQT_PLAYER_PLAYER_CLASSES_H
#define QZQT_PLAYER_PLAYER_CLASSES_H

#include "qz/plugin.h"

extern ClassDescription gMoviePlayerExtension;

#endif
