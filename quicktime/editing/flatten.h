// Writing a movie into a new self-contained file: every sample it plays, copied in large sequential
// runs into one 'mdat' interleaved by about half a second, with new sample tables.
#pragma once

#include <sys/types.h>

#include <string>

#include "editing/progress.h"
#include "movies/movie_records.h"

namespace qtediting {

struct FlattenOptions {
    bool movieFirst = false;  // the movie resource before the data (fast start)
    bool interleave = true;
    bool activeOnly = false;  // enabled tracks only
    mode_t mode = 0644;       // before the process's umask
    bool applyUmask = true;
};

// Writes to a temporary file beside `path` and renames it into place only once it is complete; on
// failure `path` is as it was. `written` receives the model as the new file holds it.
OSErr WriteFlattened(qtmovies::MovieRecord &movie, const std::string &path, const FlattenOptions &options,
                     ProgressReport &progress, qtmoviefile::Movie &written);

// Copies a whole file, sequentially in large blocks; false on any failure.
bool CopyFileData(int from, int to, uint64_t size);

}  // namespace qtediting
