// Time bases: a time value anchored at a moment of the steady clock and a rate; the current time
// is worked out when asked, so a time base at rate 0 keeps exactly the value it was given.
#include "timebase/timebase_internal.h"

#include <cstring>
#include <memory>

#include "core/registry.h"
#include "core/time_scale.h"
#include "core/toolbox.h"

namespace qttimebase {
namespace {

using qtcore::RefKind;
using qtcore::ScaleTime;
using qtcore::SetMoviesError;

constexpr int32_t kDefaultScale = 600;

// Makes the time so far the new anchor, so that a change of rate or value starts from now.
void Reanchor(TimeBaseRecord &record) {
    // The value comes first: CurrentTime measures from the old anchor, so moving the anchor before
    // this line would drop the time that has run since.
    record.anchorValue = CurrentTime(record, record.scale);
    record.anchor = std::chrono::steady_clock::now();
}

// Runs `body` on a live time base of ours; paramErr otherwise.
template <class Result, class Body>
Result OnTimeBase(TimeBase tb, Result neutral, Body &&body) {
    return qtcore::ToolboxCall<Result>(neutral, [&]() -> Result {
        TimeBaseRecord *record = FindTimeBase(tb);
        if (record == nullptr) {
            SetMoviesError(paramErr);
            return neutral;
        }
        return body(*record);
    });
}

}  // namespace

bool IsOwnRecord(const void *object) {
    if (object == nullptr)
        return false;
    // Only the first four bytes are copied out, since the object may be a movie's record of
    // another type; the cast in FindTimeBase waits for this answer.
    uint32_t tag;
    std::memcpy(&tag, object, sizeof tag);
    return tag == kTimeBaseTag;
}

TimeBaseRecord *FindTimeBase(TimeBase tb) {
    void *object = qtcore::LookupObject(RefKind::TimeBase, qtcore::TokenOf(tb));
    return IsOwnRecord(object) ? static_cast<TimeBaseRecord *>(object) : nullptr;
}

// The anchor value plus the time run since, at the current rate. At rate 1.0 (65536) and scale
// 600, 2 seconds add 2000000000 * 65536 * 600 / (65536 * 1000000000) = 1200. The product is formed
// in Wide because in int64_t it would overflow after about 39 hours at that rate.
int64_t CurrentTime(const TimeBaseRecord &record, int32_t scale) {
    qtcore::Wide value = record.anchorValue;
    if (record.rate != 0) {
        const auto since = std::chrono::steady_clock::now() - record.anchor;
        const int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
        // elapsed seconds * rate * scale, in units of 1/scale.
        value += ScaleTime(qtcore::Wide(elapsed) * record.rate, record.scale, int64_t(65536) * 1000000000);
    }
    return scale == record.scale ? static_cast<int64_t>(value) : ScaleTime(value, scale, record.scale);
}

}  // namespace qttimebase

using namespace qttimebase;

extern "C" {

TimeBase NewTimeBase(void) {
    return qtcore::ToolboxCall<TimeBase>(nullptr, []() -> TimeBase {
        auto record = std::make_unique<TimeBaseRecord>();
        record->scale = kDefaultScale;
        record->anchor = std::chrono::steady_clock::now();
        // The unique_ptr owns the record until registration succeeds, so a token of 0 frees it on
        // return; after release() it lives until DisposeTimeBase deletes it.
        record->token = qtcore::RegisterObject(RefKind::TimeBase, record.get());
        if (record->token == 0) {
            SetMoviesError(memFullErr);
            return nullptr;
        }
        return qtcore::ReferenceOf<TimeBase>(record.release()->token);
    });
}

void DisposeTimeBase(TimeBase tb) {
    OnTimeBase(tb, 0, [](TimeBaseRecord &record) {
        // The token is withdrawn before the memory goes, so that it does not lead to a deleted
        // record.
        qtcore::UnregisterObject(RefKind::TimeBase, record.token);
        delete &record;
        return 0;
    });
}

void SetTimeBaseRate(TimeBase tb, Fixed r) {
    OnTimeBase(tb, 0, [&](TimeBaseRecord &record) {
        // Settles the past at the old rate. Without it, going from 1.0 to 2.0 after 10 seconds at
        // scale 600 would jump from 6000 to 12000.
        Reanchor(record);
        record.rate = r;
        return 0;
    });
}

Fixed GetTimeBaseRate(TimeBase tb) {
    return OnTimeBase<Fixed>(tb, 0, [](TimeBaseRecord &record) { return record.rate; });
}

void SetTimeBaseValue(TimeBase tb, TimeValue t, TimeScale s) {
    OnTimeBase(tb, 0, [&](TimeBaseRecord &record) {
        if (s <= 0) {
            SetMoviesError(paramErr);
            return 0;
        }
        // The old time is replaced, so no Reanchor is needed; the rate stays, and a running time
        // base goes on from t.
        record.anchorValue = t;
        record.scale = s;
        record.anchor = std::chrono::steady_clock::now();
        return 0;
    });
}

void SetTimeBaseTime(TimeBase tb, const TimeRecord *tr) {
    OnTimeBase(tb, 0, [&](TimeBaseRecord &record) {
        if (tr == nullptr || tr->scale < 0) {
            SetMoviesError(paramErr);
            return 0;
        }
        // hi is shifted as unsigned bits, then joined with lo: hi 1 and lo 5 give 4294967301, hi
        // -1 and lo 0xFFFFFFFF give -1.
        record.anchorValue = int64_t(uint64_t(uint32_t(tr->value.hi)) << 32 | tr->value.lo);
        // Scale 0 keeps the scale in use, and the value then counts in those units.
        if (tr->scale > 0)
            record.scale = tr->scale;
        record.anchor = std::chrono::steady_clock::now();
        return 0;
    });
}

TimeValue GetTimeBaseTime(TimeBase tb, TimeScale s, TimeRecord *tr) {
    return OnTimeBase<TimeValue>(tb, 0, [&](TimeBaseRecord &record) -> TimeValue {
        if (s < 0) {
            SetMoviesError(paramErr);
            return 0;
        }
        // Scale 0 asks for the time base's own units. A time of 1200 at scale 600 read with s =
        // 1000 comes back as 2000.
        const int32_t scale = s == 0 ? record.scale : s;
        const int64_t value = CurrentTime(record, scale);
        if (tr != nullptr) {
            tr->value.hi = static_cast<int32_t>(static_cast<uint64_t>(value) >> 32);
            tr->value.lo = static_cast<uint32_t>(value);
            tr->scale = scale;
            tr->base = tb;
        }
        return static_cast<TimeValue>(value);
    });
}

}  // extern "C"
