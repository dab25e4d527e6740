// Movie resources: movies made with their file, read from an open movie file and written into its
// data fork.
//
// Writing never overwrites the only copy of the previous movie: the new 'moov' is appended as 'free',
// made durable, then renamed 'moov'; only then is the old one renamed 'free'. Readers take the first
// 'moov', so after a crash at any step the file opens as the old movie or as the new one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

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

// Room left in a new movie resource for it to grow into, so that later commits of a slightly larger
// movie still fit in the space of a retired one.
uint64_t SlackFor(uint64_t movieSize) { return std::max<uint64_t>(64, movieSize / 8); }

bool WriteType(int fd, uint64_t atomOffset, uint32_t type) {
    uint8_t bytes[4];
    qtcore::StoreU32(bytes, type);
    return WriteAll(fd, bytes, 4, atomOffset + 4);
}

// One durable step of a movie resource write; false when it failed or the test stop was reached
// (`stopped` then tells the two apart).
bool Step(int fd, int32_t &stepsLeft, bool &stopped, bool ok) {
    if (!ok || fsync(fd) != 0)
        return false;
    stopped = stepsLeft != 0 && --stepsLeft == 0;
    return !stopped;
}

// The 'moov' bytes padded to `size` with a 'free' child, which readers skip: the atom then fills a
// retired movie resource exactly, and its header never changes size in place.
qtmoviefile::Bytes PaddedMovie(const qtmoviefile::Bytes &movie, uint64_t size) {
    qtmoviefile::Bytes out = movie;
    if (size > movie.size()) {
        qtatoms::PutAtomHeader(out, kFreeType, size - movie.size() - 8, false);
        out.resize(size_t(size), 0);
        qtcore::StoreU32(out.data(), uint32_t(size));
    }
    return out;
}

bool Overlaps(const qtmoviefile::Movie &model, uint64_t from, uint64_t to) {
    for (const qtmoviefile::Track &track : model.tracks)
        for (const qtmoviefile::Chunk &chunk : track.media.samples.chunks)
            if (chunk.offset < to && chunk.offset + chunk.bytes > from)
                return true;
    return false;
}

OSErr WriteMovieResource(MovieRecord &movie, const OpenFile &file, bool mustReplace) {
    if (!file.writable)
        return wrPermErr;
    if (movie.lostWrite != noErr) {
        // Samples that did not reach the disk were dropped: this commit reports it once.
        const OSErr lost = movie.lostWrite;
        movie.lostWrite = noErr;
        return lost;
    }
    if (movie.import && qtmovies::CurrentMovieImporter().prepareForWrite)
        if (const OSErr err = qtmovies::CurrentMovieImporter().prepareForWrite(movie, file.fd, file.path); err != noErr)
            return err;
    struct stat info;
    if (fstat(file.fd, &info) != 0)
        return ioErr;
    const uint64_t fileSize = uint64_t(info.st_size);
    std::vector<TopAtom> atoms = TopLevelAtoms(file.fd, fileSize);
    // Bytes past the last whole atom are no atom a reader would use; zeros that run to the end are
    // what a stopped write leaves. New atoms take their place.
    const bool zerosLeft = !atoms.empty() && atoms.back().runsToEnd && atoms.back().type == 0;
    if (zerosLeft)
        atoms.pop_back();
    const uint64_t end = qtfile::EndOfAtoms(atoms);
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
    const qtmoviefile::Movie model = qtmovies::ModelForFile(movie, file.path);
    const qtmoviefile::Bytes moov = qtmoviefile::WriteMovie(model);

    // The smallest retired movie resource (or other free space) the new one fits in.
    const TopAtom *slot = nullptr;
    for (const TopAtom &atom : atoms)
        if (atom.type == kFreeType && atom.headerSize == 8 && !atom.runsToEnd &&
            (atom.size == moov.size() || atom.size >= moov.size() + 8) && (!slot || atom.size < slot->size) &&
            !Overlaps(model, atom.offset, atom.offset + atom.size))
            slot = &atom;

    int32_t stepsLeft = gWriteStopAfter;
    gWriteStopAfter = 0;
    bool stopped = false;
    uint64_t movieAt = 0;
    if (slot != nullptr) {
        // Written inside the free atom, whose header stays as it is until the type changes.
        qtmoviefile::Bytes bytes = PaddedMovie(moov, slot->size);
        std::memcpy(&bytes[4], "free", 4);
        movieAt = slot->offset;
        if (!Step(file.fd, stepsLeft, stopped, WriteAll(file.fd, bytes.data(), bytes.size(), movieAt)))
            return qtfile::FileError(errno);
    } else {
        if (fileSize - end >= 8 && !zerosLeft)
            return ioErr;  // damaged or cut short: appending would leave the new atom unreachable
        if (!atoms.empty() && atoms.back().runsToEnd) {
            // The last atom ran to the end of the file; give it its size so the new atom stays outside it.
            const uint64_t size = atoms.back().size;
            if (size > UINT32_MAX)
                return ioErr;
            uint8_t field[4];
            qtcore::StoreU32(field, uint32_t(size));
            if (!Step(file.fd, stepsLeft, stopped, WriteAll(file.fd, field, 4, atoms.back().offset)))
                return ioErr;
        }
        qtmoviefile::Bytes bytes;
        if (atoms.empty())
            bytes =
                qtatoms::AtomBytes(qtatoms::MakeLeaf(qtatoms::FourCC("ftyp"), qtatoms::WriteFtyp(qtatoms::FileType{})));
        movieAt = end + bytes.size();
        qtmoviefile::PutBytes(bytes, PaddedMovie(moov, moov.size() + SlackFor(moov.size())));
        // Written as 'free' first: until it is complete the file holds only the old movie.
        std::memcpy(&bytes[movieAt - end + 4], "free", 4);
        // Zeros read as one atom of type 0 that runs to the end: harmless if the write stops here.
        const bool grown = ftruncate(file.fd, off_t(end)) == 0 && ftruncate(file.fd, off_t(end + bytes.size())) == 0;
        if (!Step(file.fd, stepsLeft, stopped, grown) ||
            !Step(file.fd, stepsLeft, stopped, WriteAll(file.fd, bytes.data(), bytes.size(), end))) {
            // Cut back to the last whole atom: the file then is what it was.
            const OSErr err = qtfile::FileError(errno);
            if (!stopped && ftruncate(file.fd, off_t(end)) == 0)
                fsync(file.fd);
            return err == noErr ? OSErr(ioErr) : err;
        }
    }
    if (!Step(file.fd, stepsLeft, stopped, WriteType(file.fd, movieAt, kMoovType)))
        return ioErr;
    for (uint64_t old : oldMovies)
        if (!Step(file.fd, stepsLeft, stopped, WriteType(file.fd, old, kFreeType)))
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
        // An existing file is emptied in place, never unlinked: a symbolic link keeps pointing at it,
        // and what is no regular file (a FIFO, a device, a folder) is left alone.
        const bool replace = (createMovieFileFlags & createMovieFileDeleteCurFile) != 0;
        int fd = qtfile::OpenRegularFile(path.c_str(), O_RDWR | O_CREAT | (replace ? 0 : O_EXCL));
        char resolved[PATH_MAX];
        if (fd < 0 && replace && (errno == EACCES || errno == EPERM) && realpath(path.c_str(), resolved)) {
            // A regular file we may not write, in a folder we may: deleted and made anew, as before.
            struct stat info;
            if (lstat(resolved, &info) == 0 && S_ISREG(info.st_mode) && unlink(resolved) == 0)
                fd = qtfile::OpenRegularFile(resolved, O_RDWR | O_CREAT | O_EXCL);
        }
        if (fd < 0)
            return errno == EISDIR || errno == ENXIO ? OSErr(replace ? permErr : dupFNErr) : FileError(errno);
        // A file that another editor holds stays as it is.
        if (!qtfile::LockForEditing(fd)) {
            close(fd);
            return opWrErr;
        }
        if (replace && ftruncate(fd, 0) != 0) {
            const OSErr err = FileError(errno);
            close(fd);
            return err;
        }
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
        MovieRecord *imported = nullptr;
        try {
            parsed = qtmoviefile::ReadMovieFile(file->path);
        } catch (const qtmoviefile::FormatError &) {
            struct stat info;
            bool hasMovie = false;
            if (fstat(file->fd, &info) == 0)
                for (const TopAtom &atom : TopLevelAtoms(file->fd, uint64_t(info.st_size)))
                    hasMovie = hasMovie || atom.type == kMoovType;
            if (hasMovie)
                return invalidMovie;
            // Other container formats come in through the movie importer.
            const qtmovies::MovieImporter &importer = qtmovies::CurrentMovieImporter();
            imported = importer.open ? importer.open(file->path) : nullptr;
            if (imported == nullptr)
                return noMovieFound;
        }
        MovieRecord *movie = imported ? imported : qtmovies::CreateMovieRecord(std::move(parsed.movie), file->path);
        if (movie == nullptr)
            return memFullErr;
        qtmovies::FindKeyFrames(*movie);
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

namespace {

// Why `path` holds no movie this layer opens, or empty when it holds one.
std::string MovieFileProblem(const char *path) {
    struct stat info;
    if (stat(path, &info) != 0)
        return errno == ENOENT ? "there is no such file" : std::string("it cannot be reached: ") + strerror(errno);
    if (S_ISDIR(info.st_mode))
        return "it is a folder, not a movie file";
    if (!S_ISREG(info.st_mode))
        return "it is not a regular file";
    const int fd = qtfile::OpenRegularFile(path, O_RDONLY);
    if (fd < 0)
        return errno == EACCES ? "there is no permission to read it"
                               : std::string("it cannot be read: ") + strerror(errno);
    close(fd);
    try {
        qtmoviefile::ReadMovieFile(std::string(path));
        return {};
    } catch (const qtmoviefile::FormatError &error) {
        const qtmovies::MovieImporter &importer = qtmovies::CurrentMovieImporter();
        const char *noMovie = std::strstr(error.what(), "'moov' atom");
        if (noMovie != nullptr) {
            if (importer.open != nullptr)
                if (MovieRecord *imported = importer.open(path)) {
                    DisposeMovie(qtcore::ReferenceOf<Movie>(imported->token));
                    return {};
                }
            // Whole atoms before a missing movie resource are a movie file cut short; none, no movie file.
            if (std::strstr(error.what(), "before byte 0") == nullptr && std::strstr(error.what(), "before byte"))
                return std::string("it is cut short before its movie resource: ") + error.what();
            return "it is not a movie file, and no importer reads it";
        }
        return std::string("it is damaged: ") + error.what();
    }
}

}  // namespace

extern "C" Boolean QTLayerDescribeMovieFileProblem(const char *path, char *text, int32_t size) {
    return ToolboxCall(Boolean(0), [&]() -> Boolean {
        if (path == nullptr || text == nullptr || size <= 0)
            return 0;
        const std::string problem = MovieFileProblem(path);
        if (problem.empty())
            return 0;
        const size_t count = std::min(problem.size(), size_t(size) - 1);
        std::memcpy(text, problem.data(), count);
        text[count] = 0;
        return 1;
    });
}

extern "C" Boolean QTLayerGetMissingSamples(Media theMedia, int32_t *count, int32_t *firstTime, int64_t *fileSize) {
    return ToolboxCall(Boolean(0), [&]() -> Boolean {
        const qtmovies::TrackRecord *track = qtmovies::CheckMedia(theMedia);
        if (track == nullptr)
            return 0;
        const qtmoviefile::Media &media = qtmovies::TrackModel(*track).media;
        int64_t missing = 0, first = -1, size = 0;
        for (const qtmoviefile::Chunk &chunk : media.samples.chunks) {
            const size_t description = chunk.description;
            if (description == 0 || description > media.descriptions.entries.size())
                continue;
            const size_t ref = media.descriptions.entries[description - 1].dataRefIndex;
            if (ref == 0 || ref > track->dataPaths.size() || track->dataPaths[ref - 1].empty())
                continue;
            struct stat info;
            if (stat(track->dataPaths[ref - 1].c_str(), &info) != 0)
                continue;
            const uint64_t have = uint64_t(info.st_size);
            if (chunk.offset + chunk.bytes <= have)
                continue;
            for (uint32_t i = 0; i < chunk.sampleCount; ++i) {
                const auto sample = qtmoviefile::SampleInfoAt(media.samples, chunk.firstSample + i);
                if (!sample || sample->offset + sample->size <= have)
                    continue;
                if (missing++ == 0 || sample->time < first) {
                    first = sample->time;
                    size = int64_t(have);
                }
            }
        }
        if (missing == 0)
            return 0;
        if (count)
            *count = int32_t(std::min<int64_t>(missing, INT32_MAX));
        if (firstTime)
            *firstTime = TimeValue(std::min<int64_t>(first, INT32_MAX));
        if (fileSize)
            *fileSize = size;
        return 1;
    });
}
