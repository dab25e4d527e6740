// Time bases as the rest of the layer sees them. Movies hand out time base references of the same
// kind for their own records, so a record made here starts with a tag that no movie record has
// (a movie record starts with its Movie token).
#pragma once

#include <chrono>
#include <cstdint>

#include "qt/timebase.h"

namespace qttimebase {

constexpr uint32_t kTimeBaseTag = 0x74626173;  // 'tbas'

struct TimeBaseRecord {
    uint32_t tag = kTimeBaseTag;  // first, where a movie record holds its Movie token
    uint32_t token = 0;
    int64_t anchorValue = 0;  // the time when the anchor was set, in units of 1/scale
    int32_t scale = 600;
    Fixed rate = 0;
    std::chrono::steady_clock::time_point anchor{};
};

// True when the object behind a live time base token is a record made here.
bool IsOwnRecord(const void *object);
// The record behind a live time base made by NewTimeBase, or null.
TimeBaseRecord *FindTimeBase(TimeBase tb);
// The time base's current time in units of 1/scale (scale > 0).
int64_t CurrentTime(const TimeBaseRecord &record, int32_t scale);

}  // namespace qttimebase
