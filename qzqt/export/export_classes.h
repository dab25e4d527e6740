/* Class description of QTGraphicsExporter and its factory. */
#ifndef QZQT_EXPORT_EXPORT_CLASSES_H
#define QZQT_EXPORT_EXPORT_CLASSES_H

#include "qz/plugin.h"

extern ClassDescription gQTGraphicsExporterClass;
extern MethodDescription gGetQTGraphicsExporterMethod;

#endif
