// Fragmented movies: a 'moov' with 'mvex' whose samples follow in 'moof' atoms (each with its track
// fragments, 'tfhd', 'tfdt' and 'trun' runs). The fragments are read into the ordinary sample tables, so
// the movie is an ordinary one from then on and a commit writes it as such.
#pragma once

#include "moviefile/movie_file.h"

#include <functional>

namespace qtmoviefile {

// True when the movie says that fragments extend it.
bool HasMovieExtends(const Movie &movie);

// Adds the samples of every 'moof' among `atoms` to `movie`, in file order, with the defaults of its
// 'mvex'; then drops 'mvex' and brings the durations up to date. A fragment whose sizes, counts, tracks,
// descriptions or sample bytes do not fit ends the reading there: the fragments before it stay, so the
// movie is always consistent. `readBytes(offset, count)` returns bytes of the file.
void AddFragments(Movie &movie, const std::vector<TopLevelAtom> &atoms,
                  const std::function<Bytes(uint64_t, uint64_t)> &readBytes);

// One 'moof' atom (header included) found at file offset `moofOffset` of a file of `fileSize` bytes;
// false, with the movie unchanged, when it does not fit. Exposed for the fuzz target.
bool AddFragment(Movie &movie, const uint8_t *moof, size_t size, uint64_t moofOffset, uint64_t fileSize);

// Drops 'mvex' and fixes the durations once the fragments are in.
void FinishFragments(Movie &movie);

}  // namespace qtmoviefile
