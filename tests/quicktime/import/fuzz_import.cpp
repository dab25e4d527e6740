// Files of other container formats through the importer: whatever NewMovieFromFile makes of them can
// be walked, drawn and written into a movie file of its own, and that file opens again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_movies.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = qzfuzz::ScratchPath("fuzz_import") + ".bin";
    static const std::string saved = qzfuzz::ScratchPath("fuzz_import") + ".mov";
    if (!qzfuzz::TakeInput(path, data, size))
        return 0;
    int16_t refNum = 0;
    Movie movie = nullptr;
    if (qzfuzz::OpenMovieAt(path, fsRdPerm, &refNum, &movie)) {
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
            if (!qzfuzz::OpenMovieAt(saved, fsRdPerm, &refNum, &movie))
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
