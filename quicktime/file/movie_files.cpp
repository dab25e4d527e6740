// Movie files as the File Manager sees them: file specifications from native paths and open files
// by reference number. Movies read from them and written into them are the Movie Toolbox's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "core/threads.h"
#include "core/toolbox.h"
#include "file/file_errors.h"
#include "file/file_io.h"
#include "file/open_files.h"
#include "qt/layer.h"

namespace qtfile {
namespace {

// The exit status of a process stopped by QTLayerStopAfterWrittenBytes.
constexpr int kStoppedExitCode = 86;
uint64_t gStopAfterBytes = 0;
constexpr size_t kCopyBufferSize = 8u << 20;

std::map<int16_t, OpenFile> &OpenFiles() {
    static auto *const files = new std::map<int16_t, OpenFile>;
    return *files;
}

}  // namespace

OpenFile *FindOpenFile(int16_t refNum) {
    auto it = OpenFiles().find(refNum);
    return it == OpenFiles().end() ? nullptr : &it->second;
}

int16_t RegisterOpenFile(OpenFile file) {
    for (int16_t refNum = 1; refNum < INT16_MAX; ++refNum)
        if (OpenFiles().count(refNum) == 0) {
            OpenFiles()[refNum] = std::move(file);
            return refNum;
        }
    close(file.fd);
    return 0;
}

void ForgetOpenFile(int16_t refNum) { OpenFiles().erase(refNum); }

void ReopenOpenFiles(const std::string &path) {
    for (auto &entry : OpenFiles()) {
        OpenFile &file = entry.second;
        if (file.path != path)
            continue;
        const int fd = OpenRegularFile(path.c_str(), file.writable ? O_RDWR : O_RDONLY);
        if (fd < 0)
            continue;
        // The editor's lock belongs to the open file it was taken on, so the new one takes it again;
        // should another editor have the new file already, this one goes on reading only.
        if (file.writable && !LockForEditing(fd))
            file.writable = false;
        // The reference number keeps its descriptor number: only what it names changes.
        dup3(fd, file.fd, O_CLOEXEC);
        close(fd);
    }
}

namespace {

// Large writes bypass the page cache. Where fresh cache pages are costly to hand out (cleared on
// allocation, or backed lazily by a hypervisor) a frame-sized write goes to the disk several times
// faster this way, and a movie being built does not push everything else out of the cache.
constexpr size_t kDirectAlignment = 4096;
constexpr size_t kDirectMinimum = 1u << 20;
constexpr size_t kDirectChunk = 8u << 20;

bool DirectWritesAllowed() {
    static const bool allowed = [] {
        const char *text = std::getenv("QTLAYER_DIRECT_IO");
        return text == nullptr || std::strcmp(text, "0") != 0;
    }();
    return allowed;
}

bool WriteBuffered(int fd, const uint8_t *p, size_t size, uint64_t at) {
    while (size > 0) {
        size_t now = size;
        if (gStopAfterBytes != 0 && gStopAfterBytes < now)
            now = size_t(gStopAfterBytes);
        const ssize_t written = pwrite(fd, p, now, off_t(at));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        if (gStopAfterBytes != 0) {
            gStopAfterBytes -= uint64_t(written);
            if (gStopAfterBytes == 0)
                _exit(kStoppedExitCode);
        }
        p += written;
        size -= size_t(written);
        at += uint64_t(written);
    }
    return true;
}

// The descriptor with O_DIRECT for as long as it lives, put back as it was afterwards.
class DirectMode {
public:
    explicit DirectMode(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL)) {
        on_ = flags_ >= 0 && fcntl(fd, F_SETFL, flags_ | O_DIRECT) == 0;
    }
    ~DirectMode() {
        if (on_)
            fcntl(fd_, F_SETFL, flags_);
    }
    bool On() const { return on_; }

private:
    int fd_;
    int flags_;
    bool on_ = false;
};

// Writes whole aligned blocks with O_DIRECT through an aligned buffer this thread keeps. `written`
// tells how far it got; false with errno set when the disk refused, true when done or when the file
// does not take direct writes (the caller goes on with buffered writes from `written`).
bool WriteDirect(int fd, const uint8_t *p, size_t size, uint64_t at, size_t &written) {
    written = 0;
    DirectMode direct(fd);
    if (!direct.On())
        return true;
    static thread_local std::unique_ptr<uint8_t, decltype(&std::free)> buffer(nullptr, &std::free);
    if (!buffer)
        buffer.reset(static_cast<uint8_t *>(std::aligned_alloc(kDirectAlignment, kDirectChunk)));
    if (!buffer)
        return true;
    while (written < size) {
        const size_t now = std::min(size - written, kDirectChunk);
        const uint8_t *from = p + written;
        if (reinterpret_cast<uintptr_t>(from) % kDirectAlignment != 0) {
            constexpr size_t kPiece = 1u << 20;
            const int pieces = int((now + kPiece - 1) / kPiece);
            uint8_t *to = buffer.get();
            qtcore::ParallelFor(pieces, qtcore::ThreadCount(), [&](int i) {
                const size_t at = size_t(i) * kPiece;
                std::memcpy(to + at, from + at, std::min(kPiece, now - at));
            });
            from = buffer.get();
        }
        const ssize_t got = pwrite(fd, from, now, off_t(at + written));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EINVAL)
            return true;
        if (got <= 0) {
            if (got == 0)
                errno = ENOSPC;
            return false;
        }
        // A short direct write ends on a block boundary only by chance: the rest goes buffered.
        written += size_t(got);
        if (size_t(got) != now)
            return true;
    }
    return true;
}

}  // namespace

bool WriteAll(int fd, const void *data, size_t size, uint64_t at) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    if (size >= kDirectMinimum && gStopAfterBytes == 0 && DirectWritesAllowed()) {
        const size_t head = size_t((kDirectAlignment - at % kDirectAlignment) % kDirectAlignment);
        const size_t body = (size - head) / kDirectAlignment * kDirectAlignment;
        if (!WriteBuffered(fd, p, head, at))
            return false;
        size_t written = 0;
        if (!WriteDirect(fd, p + head, body, at + head, written))
            return false;
        p += head + written;
        size -= head + written;
        at += head + written;
    }
    return WriteBuffered(fd, p, size, at);
}

bool CopyAll(int from, uint64_t offset, int to, uint64_t at, uint64_t size) {
    std::vector<uint8_t> buffer;
    loff_t in = loff_t(offset), out = loff_t(at);
    while (size > 0) {
        uint64_t now = std::min<uint64_t>(size, 1u << 30);
        if (gStopAfterBytes != 0)
            now = std::min(now, gStopAfterBytes);
        const ssize_t done = copy_file_range(from, &in, to, &out, size_t(now), 0);
        if (done > 0) {
            size -= uint64_t(done);
            if (gStopAfterBytes != 0) {
                gStopAfterBytes -= uint64_t(done);
                if (gStopAfterBytes == 0)
                    _exit(kStoppedExitCode);
            }
            continue;
        }
        if (done == 0) {
            errno = 0;  // the source ends early
            return false;
        }
        if (errno == ENOSPC)
            return false;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        // Large reads and writes where the file systems cannot copy between them.
        buffer.resize(kCopyBufferSize);
        while (size > 0) {
            const ssize_t got = pread(from, buffer.data(), size_t(std::min<uint64_t>(size, buffer.size())), in);
            if (got <= 0) {
                if (got == 0)
                    errno = 0;
                return false;
            }
            if (!WriteAll(to, buffer.data(), size_t(got), uint64_t(out)))
                return false;
            in += got, out += got, size -= uint64_t(got);
        }
    }
    return true;
}

int OpenRegularFile(const char *path, int flags, mode_t mode) {
    struct stat info;
    // Looked at before opening: opening a device may act on it, and a FIFO could block.
    if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : ENXIO;
        return -1;
    }
    const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = ENXIO;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool LockForEditing(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // Locks of the open file, not of the process: two editors in one program exclude each other too.
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool ValidSpec(const FSSpec *spec) {
    return spec != nullptr && std::memchr(spec->path, 0, sizeof spec->path) != nullptr && spec->path[0] == '/';
}

}  // namespace qtfile

using qtcore::SetMoviesError;
using qtcore::ToolboxCall;
using qtfile::FileError;
using qtfile::FindOpenFile;
using qtfile::OpenFile;
using qtfile::RegisterOpenFile;
using qtfile::ValidSpec;

extern "C" {

void QTLayerStopAfterWrittenBytes(uint64_t bytes) { qtfile::gStopAfterBytes = bytes; }

OSErr NativePathNameToFSSpec(const char *inName, FSSpec *outSpec, int32_t flags) {
    return ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        if (outSpec == nullptr || flags != 0)
            return paramErr;
        if (inName == nullptr || inName[0] == '\0')
            return bdNamErr;
        std::filesystem::path path(inName);
        std::error_code error;
        if (path.is_relative())
            path = std::filesystem::current_path(error) / path;
        path = path.lexically_normal();
        const std::string text = path.string();
        if (error || text.size() >= sizeof outSpec->path || !path.has_filename())
            return bdNamErr;
        if (!std::filesystem::is_directory(path.parent_path(), error))
            return dirNFErr;
        std::memset(outSpec->path, 0, sizeof outSpec->path);
        std::memcpy(outSpec->path, text.data(), text.size());
        return noErr;
    });
}

OSErr OpenMovieFile(const FSSpec *fileSpec, int16_t *resRefNum, int8_t permission) {
    const OSErr result = ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        if (!ValidSpec(fileSpec) || resRefNum == nullptr || permission < fsCurPerm || permission > fsRdWrPerm)
            return paramErr;
        *resRefNum = 0;
        const bool wantsWrite = permission == fsWrPerm || permission == fsRdWrPerm;
        int fd = qtfile::OpenRegularFile(fileSpec->path, wantsWrite || permission == fsCurPerm ? O_RDWR : O_RDONLY);
        bool writable = fd >= 0 && permission != fsRdPerm;
        if (fd < 0 && permission == fsCurPerm && (errno == EACCES || errno == EROFS)) {
            fd = qtfile::OpenRegularFile(fileSpec->path, O_RDONLY);
            writable = false;
        }
        if (fd < 0)
            return errno == EISDIR || errno == ENXIO ? OSErr(fnfErr) : FileError(errno);
        if (writable && !qtfile::LockForEditing(fd)) {
            // Being edited elsewhere: a current-permission open falls back to reading.
            if (permission != fsCurPerm) {
                close(fd);
                return opWrErr;
            }
            writable = false;
        }
        *resRefNum = RegisterOpenFile(OpenFile{fileSpec->path, fd, writable});
        return *resRefNum != 0 ? OSErr(noErr) : OSErr(tmfoErr);
    });
    SetMoviesError(result);
    return result;
}

OSErr CloseMovieFile(int16_t resRefNum) {
    const OSErr result = ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        OpenFile *file = FindOpenFile(resRefNum);
        if (file == nullptr)
            return fnOpnErr;
        close(file->fd);
        qtfile::ForgetOpenFile(resRefNum);
        return noErr;
    });
    SetMoviesError(result);
    return result;
}

}  // extern "C"
