// Movie files from outside, through the toolbox: whatever NewMovieFromFile accepts can be walked,
// drawn, extended by a sample and written back, and what is written back opens again.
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
    for (int32_t i = 1; i <= GetMovieTrackCount(movie); ++i) {
        Track track = GetMovieIndTrack(movie, i);
        Media media = GetTrackMedia(track);
        GetMediaSampleCount(media);
        GetTrackDataSize(track, 0, duration);
        GetMediaDataSize(media, 0, GetMediaDuration(media));
        SetTrackOffset(track, GetTrackOffset(track) + 1);
        TimeValue time = 0, found = 0;
        for (int steps = 0; steps < 64 && found != -1; ++steps, time = found + 1)
            GetTrackNextInterestingTime(track, nextTimeMediaSample | nextTimeEdgeOK, time, fixed1, &found, nullptr);
        GetTrackNextInterestingTime(track, nextTimeSyncSample, duration, -fixed1, &found, nullptr);
        MediaHandler handler = GetMediaHandler(media);
        int16_t balance = 0, bass = 0, treble = 0;
        MediaGetSoundBalance(handler, &balance);
        MediaGetSoundBassAndTreble(handler, &bass, &treble);
        Handle localization = nullptr;
        if (GetTrackSoundLocalizationSettings(track, &localization) == noErr)
            DisposeHandle(localization);
        // The first description, handed out with native fields, goes back in with one more sample.
        Handle description = NewHandle(0);
        GetMediaSampleDescription(media, 1, description);
        if (GetHandleSize(description) > 0 && BeginMediaEdits(media) == noErr) {
            Handle sample = NewHandleClear(16);
            if (AddMediaSample(media, sample, 0, 16, 1, description, 1, 0, nullptr) == noErr)
                InsertMediaIntoTrack(track, -1, GetMediaDuration(media) - 1, 1, fixed1);
            EndMediaEdits(media);
            DisposeHandle(sample);
        }
        DisposeHandle(description);
    }
    Rect box;
    GetMovieBox(movie, &box);
    if (int64_t(box.right - box.left) * (box.bottom - box.top) <= kMaxDrawnPixels) {
        KillPicture(GetMoviePict(movie, 0));
        KillPicture(GetMoviePict(movie, duration / 2));
    }
    GetMovieDataSize(movie, 0, duration);
    // Text items of every type the file holds are read, and rewritten in another region.
    UserData list = GetMovieUserData(movie);
    Handle text = NewHandle(0);
    for (OSType type = GetNextUserDataType(list, 0); type != 0; type = GetNextUserDataType(list, type))
        if (GetUserDataText(list, text, type, 1, 0) == noErr && AddUserDataText(list, text, type, 1, 1) == noErr)
            RemoveUserDataText(list, type, 1, 1);
    DisposeHandle(text);
    SetMovieTimeScale(movie, GetMovieTimeScale(movie) + 1);
}

bool Open(const FSSpec &spec, int16_t *refNum, Movie *movie) {
    if (OpenMovieFile(&spec, refNum, fsRdWrPerm) != noErr)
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
    static const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                                    "/fuzz_movie_" + std::to_string(getpid()) + ".mov";
    static const bool entered = EnterMovies() == noErr;
    if (!entered)
        return 0;
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    if (size > 0)  // an empty input may come with no buffer at all
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    FSSpec spec;
    NativePathNameToFSSpec(path.c_str(), &spec, 0);
    int16_t refNum = 0;
    Movie movie = nullptr;
    if (Open(spec, &refNum, &movie)) {
        Exercise(movie);
        const OSErr written = UpdateMovieResource(movie, refNum, movieInDataForkResID, nullptr);
        DisposeMovie(movie);
        CloseMovieFile(refNum);
        movie = nullptr;
        if (written == noErr) {
            if (!Open(spec, &refNum, &movie))
                std::abort();  // a movie written here must open again
            DisposeMovie(movie);
            CloseMovieFile(refNum);
        }
    }
    unlink(path.c_str());
    return 0;
}
