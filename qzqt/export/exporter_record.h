/* The QTGraphicsExporter record. */
#ifndef QZQT_EXPORT_EXPORTER_RECORD_H
#define QZQT_EXPORT_EXPORTER_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include "plugin/qttypes.h"

typedef struct QTGraphicsExporterRecord {
    ComponentInstance component; /* owned; closed by the destructor */
} QTGraphicsExporterRecord;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(QTGraphicsExporterRecord) == 4, "QTGraphicsExporter record size");
#endif

#endif
