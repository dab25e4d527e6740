#include "movies/data_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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

// Cuts the file back to `size` after a write the disk refused; the refusal is what the caller reports.
OSErr CutBack(int fd, uint64_t size) {
    const OSErr err = qtfile::FileError(errno);
    if (ftruncate(fd, off_t(size)) == 0)
        fsync(fd);
    return err == noErr ? OSErr(ioErr) : err;
}

// Changes the 32-bit size of the atom at `atomAt` in the order that keeps every value in between at
// least as large as the smaller of the two: growing in one write from the most significant changed
// byte down, shrinking a byte at a time from the least significant up. A stop between the bytes then
// leaves an atom
// that still holds every byte written before, and the file is grown first to hold the largest value
// in between, so no value runs past its end. The file ends where the new size ends.
bool ResizeAtom(int fd, uint64_t atomAt, uint32_t from, uint32_t to, uint64_t fileSize) {
    uint8_t field[4], target[4];
    qtcore::StoreU32(field, from);
    qtcore::StoreU32(target, to);
    const bool growing = to > from;
    uint64_t largest = std::max(from, to);
    uint8_t step[4];
    std::memcpy(step, field, 4);
    for (int k = 0; k < 4; ++k) {
        const int j = growing ? k : 3 - k;
        step[j] = target[j];
        largest = std::max<uint64_t>(largest, qtcore::LoadU32(step));
    }
    const bool grown = atomAt + largest > fileSize;
    if (grown && ftruncate(fd, off_t(atomAt + largest)) != 0)
        return false;
    if (growing) {
        // One write from the first byte that changes: a write stopped part way holds the bytes before
        // the stop, the same values as single bytes written in that order.
        int first = 0;
        while (field[first] == target[first])
            ++first;
        if (!WriteAll(fd, &target[first], size_t(4 - first), atomAt + uint64_t(first)))
            return false;
    } else {
        for (int j = 3; j >= 0; --j)
            if (field[j] != target[j] && !WriteAll(fd, &target[j], 1, atomAt + uint64_t(j)))
                return false;
    }
    // Most growths never pass the new size on the way: the file was grown to end there already.
    return (grown && largest == to) || ftruncate(fd, off_t(atomAt + to)) == 0;
}

}  // namespace

DataFileWriter::~DataFileWriter() {
    if (fd >= 0)
        close(fd);
    auto it = Writers().find(path);
    if (it != Writers().end() && it->second.expired())
        Writers().erase(it);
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
        const bool zerosLeft = !atoms.empty() && atoms.back().runsToEnd && atoms.back().type == 0;
        if (zerosLeft)
            atoms.pop_back();
        const uint64_t end = qtfile::EndOfAtoms(atoms);
        // A whole atom header past the last whole atom belongs to one the file was cut inside:
        // a run after it could not be found, and one in its place would overwrite its bytes.
        if (fileSize - end >= 8 && !zerosLeft)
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
    const uint64_t mdatAt = runStart + 8;
    if (!largeRun && end - mdatAt <= UINT32_MAX) {
        if (!ResizeAtom(fd, mdatAt, uint32_t(runEnd - mdatAt), uint32_t(end - mdatAt), runEnd) ||
            (size > 0 && !WriteAll(fd, data, size, runEnd))) {
            // The run's header goes back to the bytes it held before; the file is cut back after them.
            const int error = errno;
            ResizeAtom(fd, mdatAt, uint32_t(end - mdatAt), uint32_t(runEnd - mdatAt), end);
            errno = error;
            return CutBack(fd, runEnd);
        }
    } else {
        // Past 4 GiB the 'wide' and 'mdat' headers become one header with a 64-bit size.
        qtmoviefile::Bytes header;
        qtatoms::PutAtomHeader(header, qtatoms::FourCC("mdat"), end - (runStart + 16), true);
        if (ftruncate(fd, off_t(end)) != 0 || !WriteAll(fd, header.data(), header.size(), runStart))
            return CutBack(fd, runEnd);
        largeRun = true;
        if (size > 0 && !WriteAll(fd, data, size, runEnd))
            return ioErr;  // the run keeps the zeros that did not get their bytes
    }
    offset = runEnd;
    runEnd = end;
    return noErr;
}

void ReopenDataFileWriters(const std::string &path) {
    auto it = Writers().find(path);
    if (it == Writers().end())
        return;
    if (std::shared_ptr<DataFileWriter> writer = it->second.lock()) {
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return;
        close(writer->fd);
        writer->fd = fd;
        writer->runEnd = 0;  // the next sample starts a run at the new file's end
    }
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
