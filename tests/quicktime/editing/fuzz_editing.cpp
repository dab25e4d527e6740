// Movies from outside, edited: stretches copied and referred to into a movie of the layer's own,
// cut, scaled and pasted back, then flattened; the flattened file opens again and holds as long a
// movie. Damaged tables must give errors, never a crash or a file that does not open.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_movies.h"
#include "qt/quicktime.h"

namespace {

FSSpec SpecOf(const std::string &path) {
    FSSpec spec{};
    NativePathNameToFSSpec(path.c_str(), &spec, 0);
    return spec;
}

void Edit(Movie source, const std::string &editedPath, const std::string &flatPath) {
    const FSSpec spec = SpecOf(editedPath);
    int16_t refNum = 0;
    Movie edited = nullptr;
    if (CreateMovieFile(&spec, kMovieFileCreator, smRoman, createMovieFileDeleteCurFile, &refNum, &edited) != noErr)
        return;
    const TimeValue duration = GetMovieDuration(source);
    InsertMovieSegment(source, edited, 0, duration, 0);  // referred to
    for (int32_t i = 1; i <= GetMovieTrackCount(edited); ++i)
        BeginMediaEdits(GetTrackMedia(GetMovieIndTrack(edited, i)));
    InsertMovieSegment(source, edited, duration / 3, duration / 3, duration / 2);  // copied
    for (int32_t i = 1; i <= GetMovieTrackCount(edited); ++i) {
        Track track = GetMovieIndTrack(edited, i);
        InsertEmptyTrackSegment(track, 1, 7);
        EndMediaEdits(GetTrackMedia(track));
    }
    SetMovieSelection(edited, duration / 4, duration / 4);
    Movie cut = CutMovieSelection(edited);
    ScaleMovieSegment(edited, 0, GetMovieDuration(edited) / 2 + 1, GetMovieDuration(edited) + 1);
    SetMovieSelection(edited, 0, 0);
    if (cut != nullptr)
        PasteMovieSelection(edited, cut);
    DisposeMovie(cut);
    const TimeValue length = GetMovieDuration(edited);
    const FSSpec flatSpec = SpecOf(flatPath);
    Movie flat = FlattenMovieData(edited, flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData,
                                  &flatSpec, kMovieFileCreator, smRoman, createMovieFileDeleteCurFile);
    if (flat != nullptr) {
        DisposeMovie(flat);
        int16_t flatRef = 0;
        Movie reopened = nullptr;
        if (!qzfuzz::OpenMovieAt(flatPath, fsRdPerm, &flatRef, &reopened))
            std::abort();  // a flattened movie must open again
        if (GetMovieDuration(reopened) != length)
            std::abort();  // and be as long as the movie it came from
        DisposeMovie(reopened);
        CloseMovieFile(flatRef);
    }
    DisposeMovie(edited);
    CloseMovieFile(refNum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = qzfuzz::ScratchPath("fuzz_editing") + "_in.mov",
                             edited = qzfuzz::ScratchPath("fuzz_editing") + "_edited.mov",
                             flat = qzfuzz::ScratchPath("fuzz_editing") + "_flat.mov";
    if (!qzfuzz::TakeInput(path, data, size))
        return 0;
    int16_t refNum = 0;
    Movie movie = nullptr;
    if (qzfuzz::OpenMovieAt(path, fsRdPerm, &refNum, &movie)) {
        Edit(movie, edited, flat);
        DisposeMovie(movie);
        CloseMovieFile(refNum);
    }
    for (const std::string &name : {path, edited, flat})
        unlink(name.c_str());
    return 0;
}
