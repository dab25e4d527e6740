// QTGraphicsExporter and GetQTGraphicsExporter; members join as they are built.
#include "export/export_classes.h"

#include "export/exporter_record.h"
#include "plugin/describe.h"

namespace {

// No exporter component is opened yet, so the factory has nothing to hand out.
QZObject GetQTGraphicsExporter(QZString format) noexcept { return nullptr; }

}  // namespace

ClassDescription gQTGraphicsExporterClass =
    DescribeClass("QTGraphicsExporter", nullptr, sizeof(QTGraphicsExporterRecord));

MethodDescription gGetQTGraphicsExporterMethod = {
    AsHandler(GetQTGraphicsExporter), 0, "GetQTGraphicsExporter(format as string) As QTGraphicsExporter", 0};
