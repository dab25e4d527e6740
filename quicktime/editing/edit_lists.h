// Edit lists as stretches of movie time: splitting, taking out, putting in and stretching edits.
// Durations are in the movie's time scale, media times in the media's; every function keeps the
// list's total duration exact.
#pragma once

#include <cstdint>
#include <vector>

#include "moviefile/movie.h"

namespace qtediting {

using Edits = std::vector<qtatoms::Edit>;

struct Scales {
    int64_t movie;
    int64_t media;
};

int64_t TotalDuration(const Edits &edits);
// Splits the edit holding `time` there; gives the index of the first edit at or after `time`
// (edits.size() at or past the end).
size_t SplitAt(Edits &edits, int64_t time, Scales scales);
// The edits of [start, start + duration); a stretch past the end reads as empty time.
Edits Extract(const Edits &edits, int64_t start, int64_t duration, Scales scales);
void Remove(Edits &edits, int64_t start, int64_t duration, Scales scales);
// Puts `inserted` at `time`, after empty time when that lies past the end.
void Insert(Edits &edits, int64_t time, const Edits &inserted, Scales scales);
// [start, start + oldDuration) to last newDuration: each edit's share of it and its rate change.
void Scale(Edits &edits, int64_t start, int64_t oldDuration, int64_t newDuration, Scales scales);
// Joins neighbours that continue each other (empty after empty, media after its own media) and drops
// edits of no duration.
void Coalesce(Edits &edits, Scales scales);
// The durations converted to another movie time scale, their sum rounded as the whole is.
Edits ToMovieScale(const Edits &edits, int64_t fromScale, int64_t toScale);
// Media units advanced over `movieDuration` of an edit at `rate`, rounded down.
int64_t MediaSpan(int64_t movieDuration, int32_t rate, Scales scales);

}  // namespace qtediting
