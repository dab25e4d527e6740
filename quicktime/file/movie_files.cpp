// Movie files: file specifications from native paths, open movie files by reference number, movies
// read from them, and movie resources written into their data fork.
//
// Writing never overwrites the only copy of the previous movie: the new 'moov' is appended as 'free',
// made durable, then renamed 'moov'; only then is the old one renamed 'free'. Readers take the first
// 'moov', so after a crash at any step the file opens as the old movie or as the new one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "file/file_errors.h"
#include "file/file_io.h"
#include "import/importer.h"
#include "moviefile/movie_file.h"
#include "movies/movie_records.h"
#include "movies/movies_internal.h"
#include "qt/layer.h"

namespace {

using qtfiles::FileError;
using qtfiles::TopAtom;
using qtfiles::TopLevelAtoms;
using qtfiles::WriteAll;
using qtmovies::MovieRecord;
using qtmovies::SetMoviesError;
using qtmovies::ToolboxCall;

constexpr uint32_t kMoovType = 0x6D6F6F76;
constexpr uint32_t kFreeType = 0x66726565;
constexpr uint32_t kSecondsFrom1904To1970 = 2082844800u;

struct OpenFile {
    std::string path;
    int fd = -1;
    bool writable = false;
};

std::map<int16_t, OpenFile> &OpenFiles() {
    static auto *const files = new std::map<int16_t, OpenFile>;
    return *files;
}

// Steps of the next movie resource write after which it stops as if the process had died (0: none).
int32_t gWriteStopAfter = 0;

OpenFile *FindFile(int16_t refNum) {
    auto it = OpenFiles().find(refNum);
    return it == OpenFiles().end() ? nullptr : &it->second;
}

int16_t RegisterFile(OpenFile file) {
    for (int16_t refNum = 1; refNum < INT16_MAX; ++refNum)
        if (OpenFiles().count(refNum) == 0) {
            OpenFiles()[refNum] = std::move(file);
            return refNum;
        }
    close(file.fd);
    return 0;
}

bool ValidSpec(const FSSpec *spec) {
    return spec != nullptr && std::memchr(spec->path, 0, sizeof spec->path) != nullptr && spec->path[0] == '/';
}

bool WriteType(int fd, uint64_t atomOffset, uint32_t type) {
    const uint8_t bytes[4] = {uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type)};
    return WriteAll(fd, bytes, 4, atomOffset + 4);
}

// One durable step of a movie resource write; false when it failed or the test stop was reached.
bool Step(int fd, int32_t &stepsLeft, bool ok) {
    if (!ok || fsync(fd) != 0)
        return false;
    return stepsLeft == 0 || --stepsLeft > 0;
}

OSErr WriteMovieResource(MovieRecord &movie, const OpenFile &file, bool mustReplace) {
    if (!file.writable)
        return wrPermErr;
    if (movie.import)
        if (const OSErr err = qtimport::PrepareImportedMovieForWrite(movie, file.fd, file.path); err != noErr)
            return err;
    struct stat info;
    if (fstat(file.fd, &info) != 0)
        return ioErr;
    const uint64_t fileSize = uint64_t(info.st_size);
    std::vector<TopAtom> atoms = TopLevelAtoms(file.fd, fileSize);
    // The new atom goes right after the last whole one: bytes past it are no atom a reader would use.
    const uint64_t end = qtfiles::EndOfAtoms(atoms);
    if (fileSize - end >= 8)
        return ioErr;  // damaged atoms: the file is no movie file to add to
    std::vector<uint64_t> oldMovies;
    for (const TopAtom &atom : atoms)
        if (atom.type == kMoovType)
            oldMovies.push_back(atom.offset);
    if (mustReplace && oldMovies.empty())
        return resNotFound;

    const uint64_t now = uint64_t(std::time(nullptr)) + kSecondsFrom1904To1970;
    qtff::MovieHeader &header = movie.model.header;
    if (header.creation_time == 0)
        header.creation_time = now;
    header.modification_time = now;
    qtff::Bytes bytes;
    if (atoms.empty())
        bytes = qtff::atom_bytes(qtff::make_leaf(qtff::fourcc("ftyp"), qtff::write_ftyp(qtff::FileType{})));
    const uint64_t movieAt = end + bytes.size();
    qtff::put_bytes(bytes, qtff::write_movie(qtmovies::ModelForFile(movie, file.path)));
    // Written as 'free' first: until it is complete the file holds only the old movie.
    std::memcpy(&bytes[movieAt - end + 4], "free", 4);

    int32_t stepsLeft = gWriteStopAfter;
    gWriteStopAfter = 0;
    if (!atoms.empty() && atoms.back().runsToEnd) {
        // The last atom ran to the end of the file; give it its size so the new atom stays outside it.
        const uint64_t size = atoms.back().size;
        if (size > UINT32_MAX)
            return ioErr;
        const uint8_t field[4] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
        if (!Step(file.fd, stepsLeft, WriteAll(file.fd, field, 4, atoms.back().offset)))
            return ioErr;
    }
    // Zeros read as one atom of type 0 that runs to the end: harmless if the write stops here.
    const qtff::Bytes zeros(size_t(fileSize - end), 0);
    if (!Step(
            file.fd, stepsLeft,
            WriteAll(file.fd, zeros.data(), zeros.size(), end) && ftruncate(file.fd, off_t(end + bytes.size())) == 0) ||
        !Step(file.fd, stepsLeft, WriteAll(file.fd, bytes.data(), bytes.size(), end)) ||
        !Step(file.fd, stepsLeft, WriteType(file.fd, movieAt, kMoovType)))
        return ioErr;
    for (uint64_t old : oldMovies)
        if (!Step(file.fd, stepsLeft, WriteType(file.fd, old, kFreeType)))
            return ioErr;
    return noErr;
}

}  // namespace

extern "C" {

void QTLayerStopNextMovieWriteAfter(int32_t steps) { gWriteStopAfter = steps > 0 ? steps : 0; }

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

OSErr CreateMovieFile(const FSSpec *fileSpec, OSType creator, ScriptCode scriptTag, int32_t createMovieFileFlags,
                      int16_t *resRefNum, Movie *newmovie) {
    const OSErr result = ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        const bool openFile = (createMovieFileFlags & createMovieFileDontOpenFile) == 0;
        const bool makeMovie = (createMovieFileFlags & createMovieFileDontCreateMovie) == 0;
        if (!ValidSpec(fileSpec) || (openFile && resRefNum == nullptr) || (makeMovie && newmovie == nullptr))
            return paramErr;
        if (resRefNum)
            *resRefNum = 0;
        if (newmovie)
            *newmovie = nullptr;
        const std::string path = fileSpec->path;
        if ((createMovieFileFlags & createMovieFileDeleteCurFile) != 0 && unlink(path.c_str()) != 0 && errno != ENOENT)
            return FileError(errno);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return FileError(errno);
        int16_t refNum = 0;
        if (openFile && (refNum = RegisterFile(OpenFile{path, fd, true})) == 0)
            return tmfoErr;
        if (!openFile)
            close(fd);
        if (makeMovie) {
            MovieRecord *movie = qtmovies::CreateMovieRecord(qtff::new_movie(600), path);
            if (movie == nullptr) {
                if (refNum != 0)
                    CloseMovieFile(refNum);
                return memFullErr;
            }
            *newmovie = qtcore::ReferenceOf<Movie>(movie->token);
        }
        if (resRefNum)
            *resRefNum = refNum;
        return noErr;
    });
    SetMoviesError(result);
    return result;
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
        *resRefNum = RegisterFile(OpenFile{fileSpec->path, fd, writable});
        return *resRefNum != 0 ? OSErr(noErr) : OSErr(tmfoErr);
    });
    SetMoviesError(result);
    return result;
}

OSErr CloseMovieFile(int16_t resRefNum) {
    const OSErr result = ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        OpenFile *file = FindFile(resRefNum);
        if (file == nullptr)
            return fnOpnErr;
        close(file->fd);
        OpenFiles().erase(resRefNum);
        return noErr;
    });
    SetMoviesError(result);
    return result;
}

OSErr NewMovieFromFile(Movie *theMovie, int16_t resRefNum, int16_t *resId, StringPtr resName, int16_t newMovieFlags,
                       Boolean *dataRefWasChanged) {
    const OSErr result = ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        if (theMovie == nullptr)
            return paramErr;
        *theMovie = nullptr;
        if (dataRefWasChanged)
            *dataRefWasChanged = 0;
        if (resName)
            resName[0] = 0;
        OpenFile *file = FindFile(resRefNum);
        if (file == nullptr)
            return fnOpnErr;
        if (resId != nullptr && *resId != 0 && *resId != movieInDataForkResID)
            return resNotFound;
        qtff::MovieFile parsed;
        MovieRecord *imported = nullptr;
        try {
            parsed = qtff::read_movie_file(file->path);
        } catch (const qtff::FormatError &) {
            struct stat info;
            bool hasMovie = false;
            if (fstat(file->fd, &info) == 0)
                for (const TopAtom &atom : TopLevelAtoms(file->fd, uint64_t(info.st_size)))
                    hasMovie = hasMovie || atom.type == kMoovType;
            if (hasMovie)
                return invalidMovie;
            // Other container formats come in through the movie importer.
            imported = qtimport::NewImportedMovieRecord(file->path);
            if (imported == nullptr)
                return noMovieFound;
        }
        MovieRecord *movie = imported ? imported : qtmovies::CreateMovieRecord(std::move(parsed.movie), file->path);
        if (movie == nullptr)
            return memFullErr;
        movie->fileReadOnly = movie->fileReadOnly || !file->writable;
        *theMovie = qtcore::ReferenceOf<Movie>(movie->token);
        if (resId)
            *resId = movieInDataForkResID;
        return noErr;
    });
    SetMoviesError(result);
    return result;
}

OSErr AddMovieResource(Movie theMovie, int16_t resRefNum, int16_t *resId, ConstStr255Param resName) {
    const OSErr result = ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        MovieRecord *movie = qtmovies::CheckMovie(theMovie);
        if (movie == nullptr)
            return invalidMovie;
        OpenFile *file = FindFile(resRefNum);
        if (file == nullptr)
            return fnOpnErr;
        const OSErr written = WriteMovieResource(*movie, *file, false);
        if (written == noErr && resId)
            *resId = movieInDataForkResID;
        return written;
    });
    SetMoviesError(result);
    return result;
}

OSErr UpdateMovieResource(Movie theMovie, int16_t resRefNum, int16_t resId, ConstStr255Param resName) {
    const OSErr result = ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        MovieRecord *movie = qtmovies::CheckMovie(theMovie);
        if (movie == nullptr)
            return invalidMovie;
        OpenFile *file = FindFile(resRefNum);
        if (file == nullptr)
            return fnOpnErr;
        if (resId != movieInDataForkResID)
            return resNotFound;
        return WriteMovieResource(*movie, *file, true);
    });
    SetMoviesError(result);
    return result;
}

}  // extern "C"
