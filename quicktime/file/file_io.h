// Open movie files by descriptor, shared by the movie resource writer and the writer of media data:
// whole writes, and the top-level atoms read header by header without loading their contents.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <vector>

#include "moviefile/movie_file.h"

namespace qtfile {

using TopAtom = qtmoviefile::TopLevelAtom;

inline bool WriteAll(int fd, const void *data, size_t size, uint64_t at) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        const ssize_t written = pwrite(fd, p, size, off_t(at));
        if (written <= 0)
            return false;
        p += written;
        size -= size_t(written);
        at += uint64_t(written);
    }
    return true;
}

// The file's top-level atoms up to the first one that does not fit.
inline std::vector<TopAtom> TopLevelAtoms(int fd, uint64_t fileSize) {
    return qtmoviefile::WalkTopLevel(
        fileSize,
        [fd](uint64_t offset, size_t count, uint8_t *buffer) {
            const ssize_t got = pread(fd, buffer, count, off_t(offset));
            return size_t(got == ssize_t(count) ? count : 0);
        },
        true);
}

// Where the last whole atom ends (0 for none).
inline uint64_t EndOfAtoms(const std::vector<TopAtom> &atoms) {
    return atoms.empty() ? 0 : atoms.back().offset + atoms.back().size;
}

}  // namespace qtfile
