// Whole movie files: the top-level atoms, the first movie in them, and self-contained files written
// from a movie (ftyp 'qt  ', mdat, moov).
#pragma once

#include "atoms/file_level.h"
#include "moviefile/movie.h"

#include <optional>
#include <string>

namespace qtff {

struct TopLevelAtom {
    uint32_t type;
    uint64_t offset;  // of the header
    uint64_t size;    // header included
    uint32_t header_size;
};

struct MovieFile {
    std::vector<TopLevelAtom> atoms;
    std::optional<FileType> file_type;
    Movie movie;
    size_t movie_atom = 0;  // index in `atoms` of the 'moov' that was read
};

// The top-level atoms of a file image; size 0 runs to the end of the file.
std::vector<TopLevelAtom> list_top_level_atoms(const uint8_t *data, size_t size);
// Reads the first 'moov' of a file image, or of a file on disk without loading its media data.
MovieFile read_movie_file(const uint8_t *data, size_t size);
MovieFile read_movie_file(const std::string &path);

// A self-contained file: every chunk is copied from `media` (the bytes that the movie's chunk offsets
// point into, usually the source file) into one 'mdat', and the offsets are rewritten to match.
Bytes write_movie_file(const Movie &movie, const uint8_t *media, size_t media_size);

Bytes read_file_bytes(const std::string &path);
void write_file_bytes(const std::string &path, const Bytes &bytes);

}  // namespace qtff
