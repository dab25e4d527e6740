// Fuzz target for the movie file reader: any input either reads or gives a FormatError, the dump always
// finishes, and a movie that reads is written the same way twice (writing is stable).
#include "moviefile/movie_file.h"
#include "moviefile/timing.h"

#include <cstdlib>

using namespace qtmoviefile;

static void look_up_samples(const Movie &movie) {
    for (const Track &track : movie.tracks) {
        const SampleTable &table = track.media.samples;
        if (table.sampleCount != 0) {
            SampleInfoAt(table, 0);
            SampleInfoAt(table, table.sampleCount - 1);
            NextSyncSample(table, table.sampleCount / 2);
            PreviousSyncSample(table, table.sampleCount / 2);
        }
        SampleAtTime(table, table.totalDuration / 2);
        uint32_t scale = movie.header.timeScale;
        MediaTimeAt(track, scale, 1);
        NextInterestingTime(track, scale, 0, kInterestingMediaSample | kInterestingTrackEdit, false);
        NextInterestingTime(track, scale, int64_t(movie.header.duration), kInterestingSyncSample, true);
        TrackDataSize(track, scale, 0, int64_t(movie.header.duration));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    DumpAtoms(data, size);
    MovieFile file;
    try {
        file = ReadMovieFile(data, size);
    } catch (const FormatError &) {
        return 0;
    }
    look_up_samples(file.movie);
    // What was read must read again (an exception escaping here is a finding) and write the same.
    Bytes written = WriteMovie(file.movie);
    Movie again = ParseMovie(written.data(), written.size());
    if (WriteMovie(again) != written)
        std::abort();
    return 0;
}
