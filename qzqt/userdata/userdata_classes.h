/* Class description of QTUserData, and the EditableMovie property that hands its objects out. */
#pragma once

#include "qz/plugin.h"

namespace qzuserdata {

extern ClassDescription gQTUserDataClass;

/* EditableMovie.UserData: a new QTUserData on the movie's user data list, or nil. */
QZObject GetEditableMovieUserData(QZObject movieObject, int32_t) noexcept;

}  // namespace qzuserdata
