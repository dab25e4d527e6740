// Alias records, the data references common readers follow to a file other than the movie's: the
// layer's one writer and one reader of them, for saved, edited and imported movies alike.
#pragma once

#include <string>

#include "moviefile/movie_file.h"

namespace qtmovies {

struct AliasRecord {
    std::string path;  // its POSIX path field, else its full path
    int nlvlFrom = 0, nlvlTo = 0;
};

// An alias record of `target` for a movie in `movieFile`: the target's name and its full path, in
// the POSIX and the colon form, and the levels up from the movie's folder and down to the target.
qtmoviefile::Bytes MakeAlias(const std::string &target, const std::string &movieFile);

// What a record names (empty fields where it is damaged or short).
AliasRecord ParseAlias(const qtmoviefile::Bytes &data);

// The file the record's levels name from `movieFile`'s folder, or "" when they name none.
std::string RelativeAliasPath(const AliasRecord &alias, const std::string &movieFile);

}  // namespace qtmovies
