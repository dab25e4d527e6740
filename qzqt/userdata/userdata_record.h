/* The QTUserData record. */
#ifndef QZQT_USERDATA_USERDATA_RECORD_H
#define QZQT_USERDATA_USERDATA_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include "plugin/qttypes.h"

typedef struct QTUserDataRecord {
    UserData userData; /* belongs to the movie; never released here */
} QTUserDataRecord;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(QTUserDataRecord) == 4, "QTUserData record size");
#endif

#endif
