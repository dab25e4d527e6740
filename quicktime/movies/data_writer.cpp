#include "movies/data_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "atoms/file_level.h"
#include "core/bytes.h"
#include "file/file_errors.h"
#include "file/file_io.h"

namespace qtmovies {
namespace {

using qtfile::WriteAll;

constexpr uint32_t kRunHeaderSize = 16;

std::map<std::string, std::weak_ptr<DataFileWriter>> &Writers() {
    static auto *const writers = new std::map<std::string, std::weak_ptr<DataFileWriter>>;
    return *writers;
}

}  // namespace

DataFileWriter::~DataFileWriter() {
    if (fd >= 0)
        close(fd);
    auto it = Writers().find(path);
    if (it != Writers().end() && it->second.expired())
        Writers().erase(it);
}

// Cuts the file back to `size` after a write the disk refused; the refusal is what the caller reports.
OSErr CutBack(int fd, uint64_t size) {
    const OSErr err = qtfile::FileError(errno);
    if (ftruncate(fd, off_t(size)) == 0)
        fsync(fd);
    return err == noErr ? OSErr(ioErr) : err;
}

OSErr DataFileWriter::StartRun(uint64_t fileSize) {
    // A new run at the end: an empty file first gets its file type, so that it reads as a movie file.
    uint64_t at = fileSize;
    qtmoviefile::Bytes header;
    if (fileSize == 0) {
        header = qtatoms::AtomBytes(qtatoms::MakeLeaf(qtatoms::FourCC("ftyp"), qtatoms::WriteFtyp({})));
        at = 0;
    } else {
        std::optional<qtmoviefile::TopLevelStop> stop;
        std::vector<qtfile::TopAtom> atoms = qtfile::TopLevelAtoms(fd, fileSize, &stop);
        // Zeros that run to the end are what a stopped write leaves: the run takes their place.
        if (!atoms.empty() && atoms.back().runsToEnd && atoms.back().type == 0)
            atoms.pop_back();
        const uint64_t end = qtfile::EndOfAtoms(atoms);
        // A whole atom header past the last whole atom belongs to one the file was cut inside:
        // a run after it could not be found, and one in its place would overwrite its bytes.
        if (fileSize - end >= 8)
            return ioErr;
        at = end;
        if (!atoms.empty() && atoms.back().runsToEnd) {
            // Its size makes room after it for the run.
            const uint64_t size = atoms.back().size;
            uint8_t field[4];
            qtcore::StoreU32(field, uint32_t(size));
            if (size > UINT32_MAX || !WriteAll(fd, field, 4, atoms.back().offset))
                return ioErr;
        }
    }
    const uint64_t runAt = at + header.size();
    // 'wide' reserves the room a 64-bit size needs should the run pass 4 GiB.
    qtatoms::PutAtomHeader(header, qtatoms::FourCC("wide"), 0, false);
    qtatoms::PutAtomHeader(header, qtatoms::FourCC("mdat"), 0, false);
    if (ftruncate(fd, off_t(at)) != 0 || !WriteAll(fd, header.data(), header.size(), at))
        return CutBack(fd, at);
    runStart = runAt;
    runEnd = runAt + kRunHeaderSize;
    largeRun = false;
    return noErr;
}

OSErr DataFileWriter::Append(const uint8_t *data, size_t size, uint64_t &offset) {
    struct stat info;
    if (fstat(fd, &info) != 0)
        return qtfile::FileError(errno);
    const uint64_t fileSize = uint64_t(info.st_size);
    if (runEnd == 0 || runEnd != fileSize) {
        const OSErr started = StartRun(fileSize);
        if (started != noErr)
            return started;
    }
    // The file grows first (zeros, read as an atom that runs to the end), then the run's header takes
    // the room in, then the bytes go in: whenever the process stops, the file is whole atoms.
    const uint64_t end = runEnd + size;
    if (ftruncate(fd, off_t(end)) != 0)
        return CutBack(fd, runEnd);
    qtmoviefile::Bytes header;
    bool written;
    if (!largeRun && end - (runStart + 8) <= UINT32_MAX) {
        qtatoms::PutAtomHeader(header, qtatoms::FourCC("mdat"), end - (runStart + 16), false);
        written = WriteAll(fd, header.data(), 4, runStart + 8);
    } else {
        // Past 4 GiB the 'wide' and 'mdat' headers become one header with a 64-bit size.
        qtatoms::PutAtomHeader(header, qtatoms::FourCC("mdat"), end - (runStart + 16), true);
        written = WriteAll(fd, header.data(), header.size(), runStart);
        largeRun = largeRun || written;
    }
    if (!written || (size > 0 && !WriteAll(fd, data, size, runEnd))) {
        // The run's header goes back to the bytes it held before; the file is cut back after them.
        const int error = errno;
        qtmoviefile::Bytes old;
        if (!largeRun) {
            qtatoms::PutAtomHeader(old, qtatoms::FourCC("mdat"), runEnd - (runStart + 16), false);
            WriteAll(fd, old.data(), 4, runStart + 8);
        } else {
            qtatoms::PutAtomHeader(old, qtatoms::FourCC("mdat"), runEnd - (runStart + 16), true);
            WriteAll(fd, old.data(), old.size(), runStart);
        }
        errno = error;
        return CutBack(fd, runEnd);
    }
    offset = runEnd;
    runEnd = end;
    return noErr;
}

OSErr OpenDataFileWriter(const std::string &path, std::shared_ptr<DataFileWriter> &writer) {
    if (std::shared_ptr<DataFileWriter> shared = Writers()[path].lock()) {
        writer = std::move(shared);
        return noErr;
    }
    const int fd = qtfile::OpenRegularFile(path.c_str(), O_RDWR | O_CREAT);
    if (fd < 0) {
        Writers().erase(path);
        return qtfile::FileError(errno);
    }
    auto made = std::make_shared<DataFileWriter>();
    made->path = path;
    made->fd = fd;
    Writers()[path] = made;
    writer = std::move(made);
    return noErr;
}

}  // namespace qtmovies
