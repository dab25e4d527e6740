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

OSErr DataFileWriter::Append(const uint8_t *data, size_t size, uint64_t &offset) {
    struct stat info;
    if (fstat(fd, &info) != 0)
        return qtfile::FileError(errno);
    const uint64_t fileSize = uint64_t(info.st_size);
    if (runEnd == 0 || runEnd != fileSize) {
        // A new run at the end: an empty file first gets its file type, so that it reads as a movie file.
        uint64_t at = fileSize;
        if (fileSize == 0) {
            const qtmoviefile::Bytes ftyp =
                qtatoms::AtomBytes(qtatoms::MakeLeaf(qtatoms::FourCC("ftyp"), qtatoms::WriteFtyp({})));
            if (!WriteAll(fd, ftyp.data(), ftyp.size(), 0))
                return qtfile::FileError(errno);
            at = ftyp.size();
        } else {
            // A run after the few bytes that follow the last whole atom would not be read as an atom:
            // it takes their place, as readers skip them anyway. Other files are only appended to.
            const std::vector<qtfile::TopAtom> atoms = qtfile::TopLevelAtoms(fd, fileSize);
            if (!atoms.empty() && fileSize - qtfile::EndOfAtoms(atoms) < 8)
                at = qtfile::EndOfAtoms(atoms);
        }
        // 'wide' reserves the room a 64-bit size needs should the run pass 4 GiB.
        qtmoviefile::Bytes header;
        qtatoms::PutAtomHeader(header, qtatoms::FourCC("wide"), 0, false);
        qtatoms::PutAtomHeader(header, qtatoms::FourCC("mdat"), 0, false);
        if (!WriteAll(fd, header.data(), header.size(), at))
            return qtfile::FileError(errno);
        runStart = at;
        runEnd = at + kRunHeaderSize;
        largeRun = false;
    }
    if (size > 0 && !WriteAll(fd, data, size, runEnd))
        return qtfile::FileError(errno);
    const uint64_t end = runEnd + size;
    qtmoviefile::Bytes header;
    bool written;
    if (!largeRun && end - (runStart + 8) <= UINT32_MAX) {
        qtatoms::PutAtomHeader(header, qtatoms::FourCC("mdat"), end - (runStart + 16), false);
        written = WriteAll(fd, header.data(), header.size(), runStart + 8);
    } else {
        // Past 4 GiB the 'wide' and 'mdat' headers become one header with a 64-bit size.
        qtatoms::PutAtomHeader(header, qtatoms::FourCC("mdat"), end - (runStart + 16), true);
        written = WriteAll(fd, header.data(), header.size(), runStart);
        largeRun = largeRun || written;
    }
    if (!written)
        return qtfile::FileError(errno);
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
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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
