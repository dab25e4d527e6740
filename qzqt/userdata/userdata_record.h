/* The QTUserData record. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "class/qttypes.h"
#include "qz/plugin.h"

namespace qzuserdata {

typedef struct QTUserDataRecord {
    UserData userData;    /* belongs to the movie; never released here */
    QZObject movieObject; /* locked, so that the movie and its list outlive this object */
} QTUserDataRecord;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(QTUserDataRecord) == 8, "QTUserData record size");
static_assert(offsetof(QTUserDataRecord, movieObject) == 4, "movieObject");
#endif

}  // namespace qzuserdata
