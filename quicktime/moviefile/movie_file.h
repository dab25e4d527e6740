// Whole movie files: the top-level atoms, the first movie in them, and self-contained files written
// from a movie (ftyp 'qt  ', mdat, moov).
#pragma once

#include "atoms/file_level.h"
#include "moviefile/movie.h"

#include <optional>
#include <string>

namespace qtmoviefile {

// The movie model is written in terms of atoms: its names reach the atom layer's.
using namespace qtatoms;
// Names the QuickTime API also declares at global scope.
using qtatoms::SampleDescription;
using qtatoms::UserData;

struct TopLevelAtom {
    uint32_t type;
    uint64_t offset;  // of the header
    uint64_t size;    // header included
    uint32_t headerSize;
    bool runsToEnd = false;  // its size field is 0
};

// Where a walk of the top-level atoms stopped before the end of the file: a partial header, an atom
// that runs past the end (a cut file) or damage.
struct TopLevelStop {
    uint64_t offset = 0;       // of the first byte that is not part of a whole atom
    uint64_t declaredEnd = 0;  // where the atom found there says it ends; 0 when its header is not whole
};

struct MovieFile {
    std::vector<TopLevelAtom> atoms;
    std::optional<FileType> fileType;
    Movie movie;
    size_t movieAtom = 0;  // index in `atoms` of the 'moov' that was read
    uint64_t fileSize = 0;
    std::optional<TopLevelStop> cut;  // set when the file does not end with a whole atom
};

// The one walker of top-level atoms, header by header, without loading their contents:
// `readAt(offset, count, buffer)` returns how many bytes it read. A damaged header throws
// FormatError, or with `stopAtDamage` ends the list, as does a short read; `stop` then tells where.
template <typename ReadAt>
std::vector<TopLevelAtom> WalkTopLevel(uint64_t fileSize, ReadAt readAt, bool stopAtDamage = false,
                                       std::optional<TopLevelStop> *stop = nullptr) {
    std::vector<TopLevelAtom> atoms;
    uint64_t pos = 0;
    if (stop)
        stop->reset();
    while (pos < fileSize) {
        uint8_t header[16];
        const size_t want = fileSize - pos < 16 ? size_t(fileSize - pos) : 16;
        const size_t got = readAt(pos, want, header);
        AtomHeader h;
        try {
            h = DecodeAtomHeader(header, got, fileSize - pos);
        } catch (const FormatError &) {
            if (!stopAtDamage && fileSize - pos >= 8)
                throw;
            if (stop) {
                uint64_t declared = 0;
                if (got >= 8) {
                    const uint32_t size32 = qtcore::LoadU32(header);
                    const uint64_t size64 =
                        got >= 16 ? uint64_t(qtcore::LoadU32(header + 8)) << 32 | qtcore::LoadU32(header + 12) : 0;
                    if (size32 >= 8)
                        declared = pos + size32;
                    else if (size32 == 1 && size64 >= 16)
                        declared = pos + size64;
                }
                *stop = TopLevelStop{pos, declared};
            }
            break;
        }
        const bool runsToEnd = header[0] == 0 && header[1] == 0 && header[2] == 0 && header[3] == 0;
        atoms.push_back({h.type, pos, h.size, h.headerSize, runsToEnd});
        pos += h.size;
    }
    return atoms;
}

// The top-level atoms of a file image; size 0 runs to the end of the file.
std::vector<TopLevelAtom> ListTopLevelAtoms(const uint8_t *data, size_t size);
// Reads the first 'moov' of a file image, or of a file on disk without loading its media data. A file
// that stops being whole atoms after that 'moov' (cut short, or a write that did not finish) still
// reads, with `cut` telling where; the samples past the end then read as missing.
MovieFile ReadMovieFile(const uint8_t *data, size_t size);
MovieFile ReadMovieFile(const std::string &path);

// A self-contained file: every chunk is copied from `media` (the bytes that the movie's chunk offsets
// point into, usually the source file) into one 'mdat', and the offsets are rewritten to match.
Bytes WriteMovieFile(const Movie &movie, const uint8_t *media, size_t mediaSize);

Bytes ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const Bytes &bytes);

}  // namespace qtmoviefile
