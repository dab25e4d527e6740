// The scrap: one movie shared by the processes of one user, kept as a self-contained movie file in
// a folder only that user may enter. A reader takes a private copy, so that a later scrap replacing
// this one never changes a movie already pasted from it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/registry.h"
#include "core/toolbox.h"
#include "editing/editing_internal.h"
#include "editing/flatten.h"
#include "file/file_errors.h"
#include "moviefile/movie_file.h"

using qtmovies::MovieRecord;

namespace qtediting {
namespace {

constexpr const char *kScrapName = "scrap.mov";

// A folder of this user's alone: a real folder (no link), owned by the user, closed to others.
bool PrivateFolder(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

// The scrap's folder, made when missing; empty when no private one can be had.
std::string ScrapFolder() {
    std::string parent;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && PrivateFolder(runtime))
        parent = std::string(runtime) + "/qtlayer";
    else {
        const char *temporary = std::getenv("TMPDIR");
        parent = std::string(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp") + "/qtlayer-" +
                 std::to_string(getuid());
    }
    if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
        return "";
    return PrivateFolder(parent) ? parent : "";
}

}  // namespace
}  // namespace qtediting

using namespace qtediting;

extern "C" {

OSErr PutMovieOnScrap(Movie theMovie, long) {
    const OSErr result = qtcore::ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        MovieRecord *movie = qtmovies::CheckMovie(theMovie);
        if (movie == nullptr)
            return invalidMovie;
        const std::string folder = ScrapFolder();
        if (folder.empty())
            return permErr;
        FlattenOptions options;
        options.movieFirst = true;
        options.mode = 0600;
        options.applyUmask = false;
        qtmoviefile::Movie written;
        ProgressReport progress(movie, nullptr, progressOpCopy);
        return WriteFlattened(*movie, folder + "/" + kScrapName, options, progress, written);
    });
    qtcore::SetMoviesError(result);
    return result;
}

Movie NewMovieFromScrap(long) {
    return qtcore::ToolboxCall(Movie(nullptr), [&]() -> Movie {
        const std::string folder = ScrapFolder();
        auto fail = [](OSErr err) {
            qtcore::SetMoviesError(err);
            return Movie(nullptr);
        };
        if (folder.empty())
            return fail(permErr);
        const int in = open((folder + "/" + kScrapName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (in < 0)
            return fail(errno == ENOENT ? OSErr(noMovieFound) : qtfile::FileError(errno));
        struct stat info;
        if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
            close(in);
            return fail(noMovieFound);
        }
        std::string copy = folder + "/.paste.XXXXXX";
        const int out = mkostemp(copy.data(), O_CLOEXEC);
        if (out < 0) {
            close(in);
            return fail(qtfile::FileError(errno));
        }
        const bool copied = CopyFileData(in, out, uint64_t(info.st_size));
        close(in);
        close(out);
        qtmoviefile::MovieFile parsed;
        try {
            if (!copied)
                throw qtmoviefile::FormatError("the scrap could not be copied");
            parsed = qtmoviefile::ReadMovieFile(copy);
            // A movie file cut short still reads, for recovery; a scrap cut short is no movie.
            if (parsed.cut)
                throw qtmoviefile::FormatError("the scrap is cut short");
        } catch (const qtmoviefile::FormatError &) {
            unlink(copy.c_str());
            return fail(noMovieFound);
        }
        MovieRecord *movie = qtmovies::CreateMovieRecord(std::move(parsed.movie), copy);
        if (movie == nullptr) {
            unlink(copy.c_str());
            return fail(memFullErr);
        }
        movie->temporaryFile = true;
        movie->fileReadOnly = true;
        return qtcore::ReferenceOf<Movie>(movie->token);
    });
}

}  // extern "C"
