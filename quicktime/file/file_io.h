// Open movie files by descriptor, shared by the movie resource writer and the writer of media data:
// whole writes, and the top-level atoms read header by header without loading their contents.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "moviefile/movie_file.h"

namespace qtfile {

using TopAtom = qtmoviefile::TopLevelAtom;

// Writes all of it at `at`; false (errno set) when the disk refused part. Every write the layer makes
// into movie files goes through here, which is where a test stops the process mid-write.
bool WriteAll(int fd, const void *data, size_t size, uint64_t at);

// Copies `size` bytes of `from` at `offset` to `to` at `at`, in the kernel where the file systems
// allow; counted and stopped like WriteAll. False with errno set, or 0 when the source ends early.
bool CopyAll(int from, uint64_t offset, int to, uint64_t at, uint64_t size);

// Opens a file only when it is a regular one (a symbolic link is followed to its file), never
// blocking on a FIFO or a device: -1 with errno set otherwise (EISDIR, or ENXIO for other kinds).
int OpenRegularFile(const char *path, int flags, mode_t mode = 0644);

// Advisory lock of an editor on the whole file, per open file: a second editor, in this process or
// another, is turned down, readers are not. False when someone else holds it.
bool LockForEditing(int fd);

// The file's top-level atoms up to the first one that does not fit, which `stop` then describes.
inline std::vector<TopAtom> TopLevelAtoms(int fd, uint64_t fileSize,
                                          std::optional<qtmoviefile::TopLevelStop> *stop = nullptr) {
    return qtmoviefile::WalkTopLevel(
        fileSize,
        [fd](uint64_t offset, size_t count, uint8_t *buffer) {
            const ssize_t got = pread(fd, buffer, count, off_t(offset));
            return size_t(got == ssize_t(count) ? count : 0);
        },
        true, stop);
}

// Where the last whole atom ends (0 for none).
inline uint64_t EndOfAtoms(const std::vector<TopAtom> &atoms) {
    return atoms.empty() ? 0 : atoms.back().offset + atoms.back().size;
}

}  // namespace qtfile
