// Movie files as the File Manager sees them: file specifications from native paths and open files
// by reference number. Movies read from them and written into them are the Movie Toolbox's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/toolbox.h"
#include "file/file_errors.h"
#include "file/open_files.h"

namespace qtfile {
namespace {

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
        const int fd = open(path.c_str(), (file.writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The reference number keeps its descriptor number: only what it names changes.
        dup3(fd, file.fd, O_CLOEXEC);
        close(fd);
    }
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
        int fd = open(fileSpec->path, (wantsWrite || permission == fsCurPerm ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        bool writable = fd >= 0 && permission != fsRdPerm;
        if (fd < 0 && permission == fsCurPerm && (errno == EACCES || errno == EROFS)) {
            fd = open(fileSpec->path, O_RDONLY | O_CLOEXEC);
            writable = false;
        }
        if (fd < 0)
            return FileError(errno);
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            close(fd);
            return fnfErr;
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
