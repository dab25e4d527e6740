// QT3DAudio: an independent settings value, copied onto a sound track only by Set3D.
#include "class/describe.h"
#include "host/host.h"
#include "track/audio3d_record.h"
#include "track/track_classes.h"

namespace qztrack {

using namespace qzclass;
using namespace qzhost;

namespace {

// Writes every field, the reserved words and sourceCount included, so that a new object is a
// complete default block.
void ConstructAudio3D(QZObject instance) noexcept {
    auto *record = static_cast<QT3DAudioRecord *>(ClassData(instance, &gQT3DAudioClass));
    if (record == nullptr)
        return;
    *record = QT3DAudioRecord{};
    record->roomReflectivity = -1.0f;
    record->referenceDistance = 1.0f;
    record->locationDistance = 1.0f;
    record->locationProjectionAngle = 1.0f;
}

}  // namespace

ClassDescription gQT3DAudioClass = [] {
    ClassDescription description = DescribeClass("QT3DAudio", nullptr, sizeof(QT3DAudioRecord));
    description.constructor = ConstructAudio3D;
    return description;
}();

}  // namespace qztrack
