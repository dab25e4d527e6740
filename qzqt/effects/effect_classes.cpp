// QTEffect, QTEffectSequence and the effect factories; members join as they are built.
#include "effects/effect_classes.h"

#include "effects/effect_records.h"
#include "plugin/describe.h"

namespace {

// The factories yield nil without QuickTime 3.0; no effect can be built yet either way.
QZObject GetQTSMPTEEffect(int32_t wipeId) noexcept { return nullptr; }

QZObject GetQTCrossFadeEffect() noexcept { return nullptr; }

PropertyDescription kSequenceProperties[] = {
    StandardAccessProperty("Frame", "Integer", offsetof(QTEffectSequenceRecord, frame), true),
};

}  // namespace

ClassDescription gQTEffectClass = DescribeClass("QTEffect", nullptr, sizeof(QTEffectRecord));

ClassDescription gQTEffectSequenceClass = [] {
    ClassDescription description = DescribeClass("QTEffectSequence", nullptr, sizeof(QTEffectSequenceRecord));
    description.properties = kSequenceProperties;
    description.propertyCount = CountOf(kSequenceProperties);
    return description;
}();

MethodDescription gGetQTSMPTEEffectMethod = {AsHandler(GetQTSMPTEEffect), 0,
                                             "GetQTSMPTEEffect(Id as integer) As QTEffect", 0};

MethodDescription gGetQTCrossFadeEffectMethod = {AsHandler(GetQTCrossFadeEffect), 0,
                                                 "GetQTCrossFadeEffect() As QTEffect", 0};
