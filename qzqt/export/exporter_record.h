/* The QTGraphicsExporter record. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "class/qttypes.h"

namespace qzexport {

typedef struct QTGraphicsExporterRecord {
    ComponentInstance component; /* owned; closed by the destructor */
} QTGraphicsExporterRecord;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(QTGraphicsExporterRecord) == 4, "QTGraphicsExporter record size");
#endif

}  // namespace qzexport
