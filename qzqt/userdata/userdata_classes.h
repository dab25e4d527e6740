/* Class description of QTUserData, and the EditableMovie property that hands its objects out. */
#ifndef QZQT_USERDATA_USERDATA_CLASSES_H
#define QZQT_USERDATA_USERDATA_CLASSES_H

#include "qz/plugin.h"

extern ClassDescription gQTUserDataClass;

/* EditableMovie.UserData: a new QTUserData on the movie's user data list, or nil. */
QZObject GetEditableMovieUserData(QZObject movieObject, int32_t) noexcept;

#endif
