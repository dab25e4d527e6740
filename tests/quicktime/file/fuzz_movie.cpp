// Movie files from outside, through the toolbox: whatever NewMovieFromFile accepts can be walked,
// drawn, extended by a sample and written back, and what is written back opens again.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = qzfuzz::ScratchPath("fuzz_movie") + ".mov";
    if (!qzfuzz::TakeInput(path, data, size))
        return 0;
    int16_t refNum = 0;
    Movie movie = nullptr;
    if (qzfuzz::OpenMovieAt(path, fsRdWrPerm, &refNum, &movie)) {
        Exercise(movie);
        const OSErr written = UpdateMovieResource(movie, refNum, movieInDataForkResID, nullptr);
        DisposeMovie(movie);
        CloseMovieFile(refNum);
        movie = nullptr;
        if (written == noErr) {
            if (!qzfuzz::OpenMovieAt(path, fsRdWrPerm, &refNum, &movie))
                std::abort();  // a movie written here must open again
            DisposeMovie(movie);
            CloseMovieFile(refNum);
        }
    }
    unlink(path.c_str());
    return 0;
}
