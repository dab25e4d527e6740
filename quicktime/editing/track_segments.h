// A stretch of one track put into another: its edits re-pointed at samples the destination's media
// holds, copied into the destination's data file or referred to where they lie.
#pragma once

#include "editing/edit_lists.h"
#include "editing/progress.h"
#include "movies/movie_records.h"

namespace qtediting {

// [srcIn, srcIn + srcDuration) of the source track (its movie's time) into the destination at
// dstIn (its movie's time). The caller restores the destination movie on failure.
OSErr InsertStretch(const qtmovies::TrackRecord &source, qtmovies::TrackRecord &destination, int64_t srcIn,
                    int64_t srcDuration, int64_t dstIn, bool copySamples, ProgressReport &progress);

// Whether a stretch of `source` going into `destination` has its samples copied: media editing is
// open on the destination, or the source's file goes away with its movie.
bool CopiesSamples(const qtmovies::TrackRecord &source, const qtmovies::TrackRecord &destination);

// A new track of the destination movie shaped like `like` (header, media type and time scale), its
// media empty with its data in the destination's file.
qtmovies::TrackRecord *NewTrackLike(qtmovies::MovieRecord &destination, const qtmoviefile::Track &like);

Scales ScalesOf(const qtmovies::TrackRecord &track);

// Samples go into a table in runs: uncompressed sound has thousands of tiny ones.
struct TableAppender {
    qtmoviefile::SampleTable &table;
    uint64_t offset = 0;
    uint32_t count = 0, size = 0, duration = 0, description = 0;
    bool sync = true;

    void Add(uint64_t at, uint32_t bytes, uint32_t length, uint32_t desc, bool isSync) {
        if (count > 0 && at == offset + uint64_t(count) * size && bytes == size && length == duration &&
            desc == description && isSync == sync && count < UINT32_MAX) {
            ++count;
            return;
        }
        Flush();
        offset = at, count = 1, size = bytes, duration = length, description = desc, sync = isSync;
    }
    void Flush() {
        if (count > 0)
            qtmoviefile::AppendSamples(table, offset, count, size, duration, description, sync);
        count = 0;
    }
};

// Restores the movie when the edit it guards does not finish.
class EditGuard {
public:
    explicit EditGuard(qtmovies::MovieRecord &movie) : movie_(movie) { qtmovies::TakeSnapshot(movie, state_); }
    ~EditGuard() {
        if (!done_)
            qtmovies::RestoreSnapshot(movie_, state_);
    }
    EditGuard(const EditGuard &) = delete;
    EditGuard &operator=(const EditGuard &) = delete;
    void Done() { done_ = true; }

private:
    qtmovies::MovieRecord &movie_;
    qtmovies::EditStateRecord state_;
    bool done_ = false;
};

}  // namespace qtediting
