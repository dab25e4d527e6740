/* Class descriptions of the editable movie subsystem. */
#ifndef QZQT_MOVIE_MOVIE_CLASSES_H
#define QZQT_MOVIE_MOVIE_CLASSES_H

#include "qz/plugin.h"

extern ClassDescription gEditableMovieClass;
extern ClassDescription gFolderItemExtension;

#endif
