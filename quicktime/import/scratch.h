// What the layer keeps for a movie made by the importer: the file it came from, the layer's own file
// for samples that could not stay in place, and the streams that were left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qt/types.h"

namespace qtmovies {
struct MovieRecord;
}

namespace qtimport {

// The layer's file for samples: one 'mdat' (64-bit header) in an unnamed temporary file, reached
// through /proc/self/fd while it is open, so nothing is left behind whatever happens to the process.
class ScratchFile {
public:
    ScratchFile() = default;
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
    ~ScratchFile();

    bool Open();
    // Buffers the bytes; *offset receives where they will be in the file.
    bool Append(const uint8_t *data, size_t size, uint64_t *offset);
    // Writes what is buffered and gives the 'mdat' its size.
    bool Finish();
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    const std::string &Path() const { return path_; }

private:
    bool Flush();
    int fd_ = -1;
    std::string path_;
    uint64_t end_ = 0;  // where the next byte goes once the buffer is written
    std::vector<uint8_t> buffer_;
};

struct ImportState {
    std::string source;              // the imported file
    ScratchFile scratch;             // open when some stream's samples are not in place
    std::vector<std::string> notes;  // one line per stream left out: which and why
    bool replacedSource = false;     // the source was overwritten by the movie: no more writes through old files
};

// Before a movie resource is written into the file at `path` (open as `fd`): the imported file itself is
// refused, and samples in the layer's own file move into the target, so the written movie needs no
// file of the layer's. noErr or the error to give.
OSErr PrepareImportedMovieForWrite(qtmovies::MovieRecord &movie, int fd, const std::string &path);

// Writes the movie, with every sample it plays, as a new QuickTime file beside `source` and renames
// it over `source`: the imported file is replaced whole or not at all.
OSErr ReplaceSourceWithMovie(qtmovies::MovieRecord &movie);

}  // namespace qtimport
