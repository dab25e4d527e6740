// Open movie files by descriptor, shared by the movie resource writer and the writer of media data:
// whole writes, and the top-level atoms read header by header without loading their contents.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <vector>

#include "atoms/atom.h"

namespace qtfiles {

struct TopAtom {
    uint32_t type;
    uint64_t offset;
    uint64_t size;
    bool runsToEnd;  // its size field is 0
};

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
    std::vector<TopAtom> atoms;
    uint64_t at = 0;
    while (fileSize - at >= 8) {
        uint8_t header[16];
        const size_t want = fileSize - at >= 16 ? 16 : 8;
        if (pread(fd, header, want, off_t(at)) != ssize_t(want))
            break;
        try {
            const qtff::AtomHeader h = qtff::decode_atom_header(header, want, fileSize - at);
            const bool runsToEnd = header[0] == 0 && header[1] == 0 && header[2] == 0 && header[3] == 0;
            atoms.push_back({h.type, at, h.size, runsToEnd});
            at += h.size;
        } catch (const qtff::FormatError &) {
            break;
        }
    }
    return atoms;
}

// Where the last whole atom ends (0 for none).
inline uint64_t EndOfAtoms(const std::vector<TopAtom> &atoms) {
    return atoms.empty() ? 0 : atoms.back().offset + atoms.back().size;
}

}  // namespace qtfiles
