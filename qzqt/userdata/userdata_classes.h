/* Class description of QTUserData. */
#ifndef QZQT_USERDATA_USERDATA_CLASSES_H
#define QZQT_USERDATA_USERDATA_CLASSES_H

#include "qz/plugin.h"

extern ClassDescription gQTUserDataClass;

#endif
