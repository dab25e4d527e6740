/* Class description of QTGraphicsExporter and its factory. */
#pragma once

#include "qz/plugin.h"

namespace qzexport {

extern ClassDescription gQTGraphicsExporterClass;
extern MethodDescription gGetQTGraphicsExporterMethod;

}  // namespace qzexport
