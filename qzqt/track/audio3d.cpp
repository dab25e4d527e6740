// QT3DAudio: an independent settings value, copied onto a sound track only by Set3D. Its
// properties read and write the record alone; out-of-range values are replaced, never reported.
#include <cfloat>
#include <cmath>

#include "class/describe.h"
#include "host/host.h"
#include "track/audio3d_record.h"
#include "track/track_classes.h"

namespace qztrack {

using namespace qzclass;
using namespace qzhost;

namespace {

constexpr uint32_t kSourceModeFixedDistance = 2;
constexpr uint32_t kLargestSourceMode = 3;

// Finds the record through the class description at the end of the file. Callers allow for null:
// getters then give 0 and setters do nothing.
QT3DAudioRecord *RecordOf(QZObject instance) {
    return static_cast<QT3DAudioRecord *>(ClassData(instance, &gQT3DAudioClass));
}

// The nearest 32-bit float, without the undefined conversion of values beyond its range: those
// round to the largest float or to infinity, as the nearest value is.
float Narrow(double value) {
    // The negated test lets NaN through to the plain cast too; only values beyond the range,
    // infinities included, go on.
    if (!(std::fabs(value) > FLT_MAX))
        return static_cast<float>(value);
    // Floats near the top are 2^104 apart, so 2^103 past FLT_MAX is halfway to the next step,
    // 2^128. 3.4028235e38 is below that and gives FLT_MAX; 1e39 gives infinity, as does the
    // midpoint itself.
    const double halfStepPastLargest = double(FLT_MAX) + std::ldexp(1.0, 103);
    const float magnitude = std::fabs(value) < halfStepPastLargest ? FLT_MAX : INFINITY;
    return value < 0 ? -magnitude : magnitude;
}

// Writes every field, the reserved words and sourceCount included, so that a new object is a
// complete default block.
void ConstructAudio3D(QZObject instance) noexcept {
    auto *record = RecordOf(instance);
    if (record == nullptr)
        return;
    *record = QT3DAudioRecord{};
    // -1.0 is also what SetRoomReflectivity puts in place of a value it does not take.
    record->roomReflectivity = -1.0f;
    record->referenceDistance = 1.0f;
    record->locationDistance = 1.0f;
    record->locationProjectionAngle = 1.0f;
}

// The field is a template argument, so one body yields a separate handler per field, with the
// plain signature the table needs.
template <float QT3DAudioRecord::*Field>
double GetFloat(QZObject instance, int32_t) noexcept {
    const auto *record = RecordOf(instance);
    return record != nullptr ? static_cast<double>(record->*Field) : 0.0;
}

template <float QT3DAudioRecord::*Field>
void SetFloat(QZObject instance, int32_t, double value) noexcept {
    if (auto *record = RecordOf(instance))
        record->*Field = Narrow(value);
}

Boolean GetCPULoad(QZObject instance, int32_t) noexcept {
    const auto *record = RecordOf(instance);
    // Just the low byte is returned, so a stored 0x100 would read as 0; SetCPULoad stores only 0
    // or 1.
    return record != nullptr ? static_cast<Boolean>(record->cpuLoad & 0xFF) : 0;
}

void SetCPULoad(QZObject instance, int32_t, Boolean value) noexcept {
    if (auto *record = RecordOf(instance))
        record->cpuLoad = value != 0 ? 1 : 0;
}

int32_t GetMedium(QZObject instance, int32_t) noexcept {
    const auto *record = RecordOf(instance);
    return record != nullptr ? static_cast<int32_t>(record->medium) : 0;
}

void SetMedium(QZObject instance, int32_t, int32_t value) noexcept {
    // Only 0 and 1 are kept; 2 or -1 becomes 0, not the nearest allowed value.
    if (auto *record = RecordOf(instance))
        record->medium = value == 0 || value == 1 ? static_cast<uint32_t>(value) : 0;
}

int32_t GetSourceMode(QZObject instance, int32_t) noexcept {
    const auto *record = RecordOf(instance);
    return record != nullptr ? static_cast<int32_t>(record->sourceMode) : 0;
}

void SetSourceMode(QZObject instance, int32_t, int32_t value) noexcept {
    // 0 to 3 are kept; 4 or -1 becomes 0.
    if (auto *record = RecordOf(instance))
        record->sourceMode =
            value >= 0 && static_cast<uint32_t>(value) <= kLargestSourceMode ? static_cast<uint32_t>(value) : 0;
}

void SetHumidity(QZObject instance, int32_t, double value) noexcept {
    auto *record = RecordOf(instance);
    if (record == nullptr)
        return;
    // Clamped to the nearer end, unlike the medium and mode above: -5 becomes 0, 150 becomes 100
    // and 55.5 stays.
    if (value < 0.0)
        record->humidity = 0.0f;
    else if (value > 100.0)
        record->humidity = 100.0f;
    else
        record->humidity = Narrow(value);
}

// Reflectivity is an attenuation in decibels: only negative values mean anything.
void SetRoomReflectivity(QZObject instance, int32_t, double value) noexcept {
    // -6 is kept, while 0, 3 and NaN fail the test and become -1.0.
    if (auto *record = RecordOf(instance))
        record->roomReflectivity = value < 0.0 ? Narrow(value) : -1.0f;
}

// A source at no distance cannot be placed: it is heard at a fixed distance instead.
void SetLocationDistance(QZObject instance, int32_t, double value) noexcept {
    auto *record = RecordOf(instance);
    if (record == nullptr)
        return;
    // NaN takes the else branch along with 0 and the negatives.
    if (value > 0.0) {
        record->locationDistance = Narrow(value);
    } else {
        record->locationDistance = 0.0f;
        // This overwrites the SourceMode property. A later positive distance does not bring the
        // old mode back; setting SourceMode afterwards replaces it.
        record->sourceMode = kSourceModeFixedDistance;
    }
}

// Makes the row for a field stored as given. Float properties with a rule of their own are written
// out in the table, with GetFloat and their own setter.
template <float QT3DAudioRecord::*Field>
PropertyDescription FloatProperty(const char *name) {
    return {0, name, "Double", 0, AsHandler(&GetFloat<Field>), AsHandler(&SetFloat<Field>), 0, {}};
}

// Stays above gQT3DAudioClass, which names it and is set up after it, as initialisation within a
// source file follows the order of definition.
PropertyDescription kProperties[] = {
    {0, "CPULoad", "Boolean", 0, AsHandler(&GetCPULoad), AsHandler(&SetCPULoad), 0, {}},
    {0, "Medium", "Integer", 0, AsHandler(&GetMedium), AsHandler(&SetMedium), 0, {}},
    {0, "Humidity", "Double", 0, AsHandler(&GetFloat<&QT3DAudioRecord::humidity>), AsHandler(&SetHumidity), 0, {}},
    FloatProperty<&QT3DAudioRecord::roomSize>("RoomSize"),
    {0,
     "RoomReflectivity",
     "Double",
     0,
     AsHandler(&GetFloat<&QT3DAudioRecord::roomReflectivity>),
     AsHandler(&SetRoomReflectivity),
     0,
     {}},
    FloatProperty<&QT3DAudioRecord::reverbAttenuation>("ReverbAttenuation"),
    {0, "SourceMode", "Integer", 0, AsHandler(&GetSourceMode), AsHandler(&SetSourceMode), 0, {}},
    FloatProperty<&QT3DAudioRecord::referenceDistance>("ReferenceDistance"),
    FloatProperty<&QT3DAudioRecord::coneAngleCos>("ConeAngleCos"),
    FloatProperty<&QT3DAudioRecord::coneAttenuation>("ConeAttenuation"),
    FloatProperty<&QT3DAudioRecord::locationElevation>("LocationElevation"),
    FloatProperty<&QT3DAudioRecord::locationAzimuth>("LocationAzimuth"),
    {0,
     "LocationDistance",
     "Double",
     0,
     AsHandler(&GetFloat<&QT3DAudioRecord::locationDistance>),
     AsHandler(&SetLocationDistance),
     0,
     {}},
    FloatProperty<&QT3DAudioRecord::locationProjectionAngle>("LocationProjectionAngle"),
    FloatProperty<&QT3DAudioRecord::locationSourceVelocity>("LocationSourceVelocity"),
    FloatProperty<&QT3DAudioRecord::locationListenerVelocity>("LocationListenerVelocity"),
};

}  // namespace

// Built once by calling the lambda on the spot. The record's size goes into the description, and
// RecordOf passes this same object to find an instance's data, so both must stay tied to
// QT3DAudioRecord.
ClassDescription gQT3DAudioClass = [] {
    ClassDescription description = DescribeClass("QT3DAudio", nullptr, sizeof(QT3DAudioRecord), kProperties);
    description.constructor = ConstructAudio3D;
    return description;
}();

}  // namespace qztrack
