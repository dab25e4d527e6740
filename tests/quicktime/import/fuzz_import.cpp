// Files of other container formats through the importer: whatever NewMovieFromFile makes of them can
// be walked, drawn and written into a movie file of its own, and that file opens again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qt/quicktime.h"

namespace {

// Large boxes cost time, not coverage: pictures are drawn only up to this many pixels.
constexpr int32_t kMaxDrawnPixels = 1 << 16;

void Exercise(Movie movie) {
    const TimeValue duration = GetMovieDuration(movie);
    char text[256];
    for (int32_t i = 1; i <= GetMovieTrackCount(movie); ++i) {
        Track track = GetMovieIndTrack(movie, i);
        Media media = GetTrackMedia(track);
        GetMediaSampleCount(media);
        GetMediaDataSize(media, 0, GetMediaDuration(media));
        QTLayerGetTrackDecodeStatus(track, text, sizeof text);
        Handle description = NewHandle(0);
        GetMediaSampleDescription(media, 1, description);
        DisposeHandle(description);
    }
    for (int32_t i = 1; i <= QTLayerGetImportNoteCount(movie); ++i)
        QTLayerGetImportNote(movie, i, text, sizeof text);
    Rect box;
    GetMovieBox(movie, &box);
    if (int64_t(box.right - box.left) * (box.bottom - box.top) <= kMaxDrawnPixels) {
        KillPicture(GetMoviePict(movie, 0));
        KillPicture(GetMoviePict(movie, duration / 2));
    }
}

bool Open(const std::string &path, int16_t *refNum, Movie *movie) {
    FSSpec spec;
    if (NativePathNameToFSSpec(path.c_str(), &spec, 0) != noErr || OpenMovieFile(&spec, refNum, fsRdPerm) != noErr)
        return false;
    int16_t resId = 0;
    if (NewMovieFromFile(movie, *refNum, &resId, nullptr, newMovieActive, nullptr) == noErr)
        return true;
    if (*movie != nullptr)
        std::abort();  // a failed read hands out no movie
    CloseMovieFile(*refNum);
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/fuzz_import_" + std::to_string(getpid()) + ".bin";
    static const std::string saved = "/tmp/fuzz_import_" + std::to_string(getpid()) + ".mov";
    static const bool entered = EnterMovies() == noErr;
    if (!entered)
        return 0;
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    if (size > 0)  // an empty input may come with no buffer at all
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    int16_t refNum = 0;
    Movie movie = nullptr;
    if (Open(path, &refNum, &movie)) {
        Exercise(movie);
        // Written into a file of its own, samples not in place move along; the file opens again.
        FSSpec spec;
        int16_t savedRef = 0;
        OSErr written = paramErr;
        if (NativePathNameToFSSpec(saved.c_str(), &spec, 0) == noErr &&
            CreateMovieFile(
                &spec, kMovieFileCreator, smRoman,
                createMovieFileDeleteCurFile | createMovieFileDontCreateResFile | createMovieFileDontCreateMovie,
                &savedRef, nullptr) == noErr) {
            int16_t resId = movieInDataForkResID;
            written = AddMovieResource(movie, savedRef, &resId, nullptr);
            CloseMovieFile(savedRef);
        }
        DisposeMovie(movie);
        CloseMovieFile(refNum);
        movie = nullptr;
        if (written == noErr) {
            if (!Open(saved, &refNum, &movie))
                std::abort();  // a movie written here must open again
            Exercise(movie);
            DisposeMovie(movie);
            CloseMovieFile(refNum);
        }
        unlink(saved.c_str());
    }
    unlink(path.c_str());
    return 0;
}
