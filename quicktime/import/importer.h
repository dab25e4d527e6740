// The movie importer: a file of another container format, demuxed once by libavformat, becomes a
// movie of its sound and video streams. Samples stay in the file where each packet is one byte range
// of it; the others go into the layer's own file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "import/scratch.h"
#include "moviefile/movie.h"

namespace qtimport {

struct ImportedMovie {
    qtmoviefile::Movie model;
    std::shared_ptr<ImportState> state;
};

// The movie of the file at `path`; nothing when libavformat does not take it for a container of
// sound or video it can import, or no stream of it can become a track.
std::optional<ImportedMovie> ImportMovieFile(const std::string &path);

// A movie record for the imported file (its samples never written into that file), or null.
qtmovies::MovieRecord *NewImportedMovieRecord(const std::string &path);

}  // namespace qtimport
