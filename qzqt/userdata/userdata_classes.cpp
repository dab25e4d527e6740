// QTUserData; members join as they are built.
#include "userdata/userdata_classes.h"

#include "plugin/describe.h"
#include "userdata/userdata_record.h"

ClassDescription gQTUserDataClass = DescribeClass("QTUserData", nullptr, sizeof(QTUserDataRecord));
