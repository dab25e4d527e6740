/* The QT3DAudio record: the first 84 bytes of QuickTime's 196-byte sound localization block,
 * field for field, so that it is copied into the block and back unchanged. It holds no pointers,
 * so its layout is the same on every build. */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qztrack {

typedef struct QT3DAudioRecord {
    uint32_t cpuLoad;
    uint32_t medium;
    float humidity;
    float roomSize;
    float roomReflectivity;
    float reverbAttenuation;
    uint32_t sourceMode;
    float referenceDistance;
    float coneAngleCos;
    float coneAttenuation;
    float locationElevation;
    float locationAzimuth;
    float locationDistance;
    float locationProjectionAngle;
    float locationSourceVelocity;
    float locationListenerVelocity;
    uint32_t reserved[4];
    uint32_t sourceCount;
} QT3DAudioRecord;

static_assert(sizeof(QT3DAudioRecord) == 84, "QT3DAudio record size");
static_assert(offsetof(QT3DAudioRecord, sourceMode) == 24, "sourceMode");
static_assert(offsetof(QT3DAudioRecord, referenceDistance) == 28, "referenceDistance");
static_assert(offsetof(QT3DAudioRecord, locationDistance) == 48, "locationDistance");
static_assert(offsetof(QT3DAudioRecord, locationListenerVelocity) == 60, "locationListenerVelocity");
static_assert(offsetof(QT3DAudioRecord, reserved) == 64, "reserved");
static_assert(offsetof(QT3DAudioRecord, sourceCount) == 80, "sourceCount");

}  // namespace qztrack
