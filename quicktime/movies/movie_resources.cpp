// Movie resources: movies made with their file, read from an open movie file and written into its
// data fork.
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

#include "core/bytes.h"
#include "core/toolbox.h"
#include "file/file_errors.h"
#include "file/file_io.h"
#include "file/open_files.h"
#include "moviefile/movie_file.h"
#include "movies/key_frames.h"
#include "movies/movie_records.h"
#include "qt/layer.h"

namespace {

using qtcore::SetMoviesError;
using qtcore::ToolboxCall;
using qtfile::FileError;
using qtfile::FindOpenFile;
using qtfile::OpenFile;
using qtfile::RegisterOpenFile;
using qtfile::TopAtom;
using qtfile::TopLevelAtoms;
using qtfile::ValidSpec;
using qtfile::WriteAll;
using qtmovies::MovieRecord;

constexpr uint32_t kMoovType = 0x6D6F6F76;
constexpr uint32_t kFreeType = 0x66726565;
constexpr uint32_t kMoofType = 0x6D6F6F66;
constexpr uint32_t kMfraType = 0x6D667261;
constexpr uint32_t kSecondsFrom1904To1970 = 2082844800u;

// Steps of the next movie resource write after which it stops as if the process had died (0: none).
int32_t gWriteStopAfter = 0;

bool WriteType(int fd, uint64_t atomOffset, uint32_t type) {
    uint8_t bytes[4];
    qtcore::StoreU32(bytes, type);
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
    struct stat info;
    if (fstat(file.fd, &info) != 0)
        return ioErr;
    const uint64_t fileSize = uint64_t(info.st_size);
    std::vector<TopAtom> atoms = TopLevelAtoms(file.fd, fileSize);
    // The new atom goes right after the last whole one: bytes past it are no atom a reader would use.
    const uint64_t end = qtfile::EndOfAtoms(atoms);
    if (fileSize - end >= 8)
        return ioErr;  // damaged atoms: the file is no movie file to add to
    // Fragments were read into the movie's sample tables: their 'moof' and 'mfra' atoms go with the old
    // movie, so that readers see an ordinary one.
    std::vector<uint64_t> oldMovies, fragments;
    for (const TopAtom &atom : atoms)
        if (atom.type == kMoovType)
            oldMovies.push_back(atom.offset);
        else if (atom.type == kMoofType || atom.type == kMfraType)
            fragments.push_back(atom.offset);
    if (mustReplace && oldMovies.empty())
        return resNotFound;
    oldMovies.insert(oldMovies.end(), fragments.begin(), fragments.end());

    const uint64_t now = uint64_t(std::time(nullptr)) + kSecondsFrom1904To1970;
    qtatoms::MovieHeader &header = movie.model.header;
    if (header.creationTime == 0)
        header.creationTime = now;
    header.modificationTime = now;
    qtmoviefile::Bytes bytes;
    if (atoms.empty())
        bytes = qtatoms::AtomBytes(qtatoms::MakeLeaf(qtatoms::FourCC("ftyp"), qtatoms::WriteFtyp(qtatoms::FileType{})));
    const uint64_t movieAt = end + bytes.size();
    qtmoviefile::PutBytes(bytes, qtmoviefile::WriteMovie(qtmovies::ModelForFile(movie, file.path)));
    // Written as 'free' first: until it is complete the file holds only the old movie.
    std::memcpy(&bytes[movieAt - end + 4], "free", 4);

    int32_t stepsLeft = gWriteStopAfter;
    gWriteStopAfter = 0;
    if (!atoms.empty() && atoms.back().runsToEnd) {
        // The last atom ran to the end of the file; give it its size so the new atom stays outside it.
        const uint64_t size = atoms.back().size;
        if (size > UINT32_MAX)
            return ioErr;
        uint8_t field[4];
        qtcore::StoreU32(field, uint32_t(size));
        if (!Step(file.fd, stepsLeft, WriteAll(file.fd, field, 4, atoms.back().offset)))
            return ioErr;
    }
    // Zeros read as one atom of type 0 that runs to the end: harmless if the write stops here.
    const qtmoviefile::Bytes zeros(size_t(fileSize - end), 0);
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

// The body of AddMovieResource and UpdateMovieResource: the movie, then the file, then `resIdError`
// (the caller's verdict on the resource ID) are checked before anything is written.
OSErr WriteResourceCall(Movie theMovie, int16_t resRefNum, bool mustReplace, OSErr resIdError) {
    const OSErr result = ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        MovieRecord *movie = qtmovies::CheckMovie(theMovie);
        if (movie == nullptr)
            return invalidMovie;
        OpenFile *file = FindOpenFile(resRefNum);
        if (file == nullptr)
            return fnOpnErr;
        if (resIdError != noErr)
            return resIdError;
        return WriteMovieResource(*movie, *file, mustReplace);
    });
    SetMoviesError(result);
    return result;
}

}  // namespace

extern "C" {

void QTLayerStopNextMovieWriteAfter(int32_t steps) { gWriteStopAfter = steps > 0 ? steps : 0; }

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
        if (openFile && (refNum = RegisterOpenFile(OpenFile{path, fd, true})) == 0)
            return tmfoErr;
        if (!openFile)
            close(fd);
        if (makeMovie) {
            MovieRecord *movie = qtmovies::CreateMovieRecord(qtmoviefile::NewMovie(600), path);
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
        OpenFile *file = FindOpenFile(resRefNum);
        if (file == nullptr)
            return fnOpnErr;
        if (resId != nullptr && *resId != 0 && *resId != movieInDataForkResID)
            return resNotFound;
        qtmoviefile::MovieFile parsed;
        try {
            parsed = qtmoviefile::ReadMovieFile(file->path);
        } catch (const qtmoviefile::FormatError &) {
            struct stat info;
            bool hasMovie = false;
            if (fstat(file->fd, &info) == 0)
                for (const TopAtom &atom : TopLevelAtoms(file->fd, uint64_t(info.st_size)))
                    hasMovie = hasMovie || atom.type == kMoovType;
            return hasMovie ? OSErr(invalidMovie) : OSErr(noMovieFound);
        }
        MovieRecord *movie = qtmovies::CreateMovieRecord(std::move(parsed.movie), file->path);
        if (movie == nullptr)
            return memFullErr;
        qtmovies::FindKeyFrames(*movie);
        movie->fileReadOnly = !file->writable;
        *theMovie = qtcore::ReferenceOf<Movie>(movie->token);
        if (resId)
            *resId = movieInDataForkResID;
        return noErr;
    });
    SetMoviesError(result);
    return result;
}

OSErr AddMovieResource(Movie theMovie, int16_t resRefNum, int16_t *resId, ConstStr255Param resName) {
    const OSErr result = WriteResourceCall(theMovie, resRefNum, false, noErr);
    if (result == noErr && resId)
        *resId = movieInDataForkResID;
    return result;
}

OSErr UpdateMovieResource(Movie theMovie, int16_t resRefNum, int16_t resId, ConstStr255Param resName) {
    return WriteResourceCall(theMovie, resRefNum, true,
                             resId != movieInDataForkResID ? OSErr(resNotFound) : OSErr(noErr));
}

}  // extern "C"
