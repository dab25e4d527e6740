/*
 * Reads a movie from memory or from a file, and writes one as a file that holds its own media.
 * Both ReadMovieFile overloads only supply ways to fetch bytes; ReadFromAtoms lists the top-level
 * atoms, parses the movie and adds its fragments. WriteMovieFile packs the chunks into one 'mdat'
 * and puts the movie after it with new offsets. Errors are reported as FormatError.
 */
#include "moviefile/movie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "moviefile/fragments.h"

namespace qtmoviefile {

// 'ftyp' holds a few brands; a larger one is damaged and not worth reading.
constexpr uint64_t kMaxFtypSize = 4096;

std::vector<TopLevelAtom> ListTopLevelAtoms(const uint8_t *data, size_t size) {
    return WalkTopLevel(size, [data](uint64_t offset, size_t count, uint8_t *buffer) {
        std::copy(data + offset, data + offset + count, buffer);
        return count;
    });
}

template <typename ReadAt, typename ReadBytes>
static MovieFile ReadFromAtoms(uint64_t fileSize, ReadAt readAt, ReadBytes readBytes) {
    MovieFile file;
    file.fileSize = fileSize;
    // A listing that was cut short does not end the reading: if a 'moov' was found before the cut,
    // the movie is still used.
    file.atoms = WalkTopLevel(fileSize, readAt, true, &file.cut);
    bool found = false;
    for (size_t i = 0; i < file.atoms.size() && !found; ++i) {
        const TopLevelAtom &atom = file.atoms[i];
        // The size is tested before the read, so a damaged one costs no large allocation. Only the
        // payload is fetched: an atom of 24 bytes at offset 0 with an 8-byte header gives 16 bytes
        // from offset 8.
        if (atom.type == FourCC("ftyp") && !file.fileType && atom.size <= kMaxFtypSize) {
            Bytes bytes = readBytes(atom.offset + atom.headerSize, atom.size - atom.headerSize);
            file.fileType = ParseFtyp(bytes.data(), bytes.size());
        } else if (atom.type == FourCC("moov")) {
            // Read with its header, as ParseMovie expects. The first 'moov' ends the loop, so an
            // 'ftyp' behind it is not looked at.
            Bytes bytes = readBytes(atom.offset, atom.size);
            file.movie = ParseMovie(bytes.data(), bytes.size());
            file.movieAtom = i;
            found = true;
        }
    }
    if (!found) {
        if (file.cut)
            throw FormatError("the file holds no whole 'moov' atom before byte " + std::to_string(file.cut->offset));
        throw FormatError("the file holds no 'moov' atom");
    }
    // Needs the parsed movie, whose tracks the fragments extend, and gets the whole list because
    // 'moof' atoms usually follow the 'moov'.
    AddFragments(file.movie, file.atoms, readBytes);
    return file;
}

MovieFile ReadMovieFile(const uint8_t *data, size_t size) {
    auto readAt = [data](uint64_t offset, size_t count, uint8_t *buffer) {
        std::copy(data + offset, data + offset + count, buffer);
        return count;
    };
    return ReadFromAtoms(
        size, readAt, [data](uint64_t offset, uint64_t count) { return Bytes(data + offset, data + offset + count); });
}

MovieFile ReadMovieFile(const std::string &path) {
    // Non-blocking, so that a FIFO or a device is turned down instead of waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw FormatError("cannot open " + path);
    // Closes the descriptor on every way out, including the exceptions thrown below.
    struct FdCloser {
        int fd;
        ~FdCloser() { close(fd); }
    } closer{fd};
    struct stat info;
    // Asks the open descriptor and not the path, so the answer is about the very file that is
    // read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw FormatError(path + " is no regular file");
    const uint64_t fileSize = uint64_t(info.st_size);
    auto readAt = [fd, &path](uint64_t offset, size_t count, uint8_t *buffer) {
        size_t done = 0;
        // pread may return less than asked: if 60 of 100 bytes arrive, the next call asks for 40
        // at offset + 60.
        while (done < count) {
            const ssize_t got = pread(fd, buffer + done, count - done, off_t(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            // 0 means the end of the file, for example because it shrank since fstat; going on
            // would loop forever.
            if (got <= 0)
                throw FormatError("cannot read " + path);
            done += size_t(got);
        }
        return count;
    };
    return ReadFromAtoms(fileSize, readAt, [&readAt](uint64_t offset, uint64_t count) {
        Bytes bytes(static_cast<size_t>(count));
        readAt(offset, bytes.size(), bytes.data());
        return bytes;
    });
}

// Chunk offsets in `source` are positions in `media`. They are rewritten in a copy, so the
// caller's movie keeps its own.
Bytes WriteMovieFile(const Movie &source, const uint8_t *media, size_t mediaSize) {
    Movie movie = source;
    uint64_t mediaBytes = 0;
    for (const Track &track : movie.tracks)
        for (const Chunk &chunk : track.media.samples.chunks) {
            // Subtracting avoids a sum that could overflow, and the first test keeps the
            // difference from going below zero. With 100 bytes of media, a chunk of 20 at 90 fails
            // since 20 > 10.
            if (chunk.offset > mediaSize || chunk.bytes > mediaSize - chunk.offset)
                throw FormatError("a chunk at " + std::to_string(chunk.offset) + " lies outside the media data");
            mediaBytes += chunk.bytes;
        }
    Bytes ftyp = AtomBytes(MakeLeaf(FourCC("ftyp"), WriteFtyp(FileType{})));
    // The 32-bit atom size includes the 8-byte header, so more than 4294967287 media bytes need
    // the 16-byte header.
    bool largeMdat = mediaBytes + 8 > UINT32_MAX;
    // File offset of the first media byte: after an 'ftyp' of 20 bytes, 28 or 36. It must agree
    // with the header written below.
    uint64_t position = ftyp.size() + (largeMdat ? 16 : 8);

    Bytes out = ftyp;
    PutAtomHeader(out, FourCC("mdat"), mediaBytes, largeMdat);
    for (Track &track : movie.tracks)
        for (Chunk &chunk : track.media.samples.chunks) {
            // Copies from the old offset before the next line replaces it.
            out.insert(out.end(), media + chunk.offset, media + chunk.offset + chunk.bytes);
            chunk.offset = position;
            position += chunk.bytes;
        }
    // Comes last because it stores the new offsets; behind the media, its own size cannot shift
    // them.
    PutBytes(out, WriteMovie(movie));
    return out;
}

Bytes ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FormatError("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string &path, const Bytes &bytes) {
    // Existing content is dropped at once. A failed open also marks the stream as failed, so the
    // test after the write covers both.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw FormatError("cannot write " + path);
}

}  // namespace qtmoviefile
