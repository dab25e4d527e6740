/*
 * Works on edit lists by cutting them at the wanted times and then handling whole edits. SplitAt
 * makes the cuts and returns indexes, on which Extract, Remove, Insert and Scale build; those that
 * change a list in place finish with Coalesce, which removes the cuts that turned out not to
 * matter. Wherever durations are converted, running end times are rounded and not single
 * durations, so rounding errors do not add up.
 */
#include "editing/edit_lists.h"

#include <algorithm>

#include "core/time_scale.h"
#include "moviefile/timing.h"

namespace qtediting {

using qtcore::ScaleTime;
using qtcore::Wide;

int64_t TotalDuration(const Edits &edits) {
    int64_t total = 0;
    for (const qtatoms::Edit &edit : edits)
        total += int64_t(edit.duration);
    return total;
}

// The rate is 16.16 fixed point, hence the 65536. With scales of 600 and 48000, 300 movie units at
// rate 0x10000 span 24000 media units.
int64_t MediaSpan(int64_t movieDuration, int32_t rate, Scales scales) {
    return ScaleTime(Wide(movieDuration) * rate, scales.media, Wide(scales.movie) * 65536);
}

size_t SplitAt(Edits &edits, int64_t time, Scales scales) {
    int64_t position = 0;
    for (size_t i = 0; i < edits.size(); ++i) {
        const int64_t length = int64_t(edits[i].duration);
        // A time on an edit's start needs no cut, so no edit of zero length arises.
        if (time <= position)
            return i;
        if (time < position + length) {
            qtatoms::Edit tail = edits[i];
            const int64_t head = time - position;
            edits[i].duration = uint64_t(head);
            tail.duration = uint64_t(length - head);
            // Only an edit that plays media starts later after the cut; empty time keeps its -1
            // and a held frame its media time.
            if (tail.mediaTime >= 0 && tail.mediaRate > 0)
                tail.mediaTime += MediaSpan(head, tail.mediaRate, scales);
            edits.insert(edits.begin() + long(i) + 1, tail);
            return i + 1;
        }
        position += length;
    }
    return edits.size();
}

Edits Extract(const Edits &edits, int64_t start, int64_t duration, Scales scales) {
    Edits copy = edits;
    const int64_t total = TotalDuration(copy);
    const size_t first = SplitAt(copy, start, scales);
    const size_t end = SplitAt(copy, std::min(start + duration, total), scales);
    Edits taken(copy.begin() + long(first), copy.begin() + long(end));
    const int64_t got = TotalDuration(taken);
    // Padding with empty time makes the result last exactly `duration`, so what is inserted after
    // it keeps its place.
    if (got < duration)
        taken.push_back(qtatoms::Edit{uint64_t(duration - got), -1, 0x10000});
    return taken;
}

void Remove(Edits &edits, int64_t start, int64_t duration, Scales scales) {
    const size_t first = SplitAt(edits, start, scales);
    // The second cut lies at or after the first, so `first` stays valid although the list may
    // grow.
    const size_t end = SplitAt(edits, start + duration, scales);
    edits.erase(edits.begin() + long(first), edits.begin() + long(end));
    Coalesce(edits, scales);
}

void Insert(Edits &edits, int64_t time, const Edits &inserted, Scales scales) {
    const int64_t total = TotalDuration(edits);
    if (time > total)
        edits.push_back(qtatoms::Edit{uint64_t(time - total), -1, 0x10000});
    const size_t at = SplitAt(edits, time, scales);
    edits.insert(edits.begin() + long(at), inserted.begin(), inserted.end());
    Coalesce(edits, scales);
}

void Scale(Edits &edits, int64_t start, int64_t oldDuration, int64_t newDuration, Scales scales) {
    const size_t first = SplitAt(edits, start, scales);
    const size_t end = SplitAt(edits, start + oldDuration, scales);
    // Each edit ends where its old end lands, so the stretch lasts exactly newDuration.
    int64_t oldEnd = 0, newEnd = 0;
    for (size_t i = first; i < end; ++i) {
        qtatoms::Edit &edit = edits[i];
        const int64_t before = int64_t(edit.duration);
        oldEnd += before;
        // Three edits of 1 stretched from 3 to 10 end at 3, 6 and 10 and so last 3, 3 and 4.
        const int64_t landed = ScaleTime(Wide(oldEnd), newDuration, oldDuration);
        const int64_t after = landed - newEnd;
        newEnd = landed;
        // The rate changes inversely to the duration, so the edit covers the same media; the lower
        // bound of 1 stops a strong stretch from rounding it to 0, which would hold a frame.
        if (edit.mediaTime >= 0 && edit.mediaRate > 0 && after > 0)
            edit.mediaRate = int32_t(std::clamp<int64_t>(ScaleTime(Wide(edit.mediaRate), before, after), 1, INT32_MAX));
        edit.duration = uint64_t(after);
    }
    Coalesce(edits, scales);
}

void Coalesce(Edits &edits, Scales scales) {
    Edits out;
    for (const qtatoms::Edit &edit : edits) {
        if (edit.duration == 0)
            continue;
        if (!out.empty()) {
            qtatoms::Edit &last = out.back();
            if (last.mediaTime == -1 && edit.mediaTime == -1) {
                last.duration += edit.duration;
                continue;
            }
            // Media that continues the previous edit at its rate, exactly.
            if (last.mediaTime >= 0 && edit.mediaTime >= 0 && last.mediaRate == edit.mediaRate && last.mediaRate > 0 &&
                Wide(last.duration) * last.mediaRate * scales.media ==
                    Wide(edit.mediaTime - last.mediaTime) * scales.movie * 65536) {
                // The test above multiplies crosswise because MediaSpan rounds down and could join
                // edits that are a fraction of a unit apart.
                last.duration += edit.duration;
                continue;
            }
        }
        out.push_back(edit);
    }
    edits = std::move(out);
}

Edits ToMovieScale(const Edits &edits, int64_t fromScale, int64_t toScale) {
    if (fromScale == toScale)
        return edits;
    Edits out = edits;
    int64_t oldEnd = 0, newEnd = 0;
    for (qtatoms::Edit &edit : out) {
        oldEnd += int64_t(edit.duration);
        // Two edits of 1 going from scale 2 to 3 end at 1 and 3, so they last 1 and 2; converted
        // singly they would lose a unit. Edits that shrink to 0 stay in the list.
        const int64_t landed = ScaleTime(Wide(oldEnd), toScale, fromScale);
        edit.duration = uint64_t(landed - newEnd);
        newEnd = landed;
    }
    return out;
}

}  // namespace qtediting
