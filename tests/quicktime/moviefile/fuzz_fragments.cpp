// Fuzz target for the fragment reader: any input either reads or gives a FormatError; a movie that reads
// keeps only samples inside the input, has no 'mvex' left, and writes and reads again.
#include "moviefile/fragments.h"
#include "moviefile/timing.h"

#include <cstdlib>

using namespace qtmoviefile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MovieFile file;
    try {
        file = ReadMovieFile(data, size);
    } catch (const FormatError &) {
        return 0;
    }
    if (HasMovieExtends(file.movie))
        std::abort();
    for (const Track &track : file.movie.tracks) {
        const SampleTable &table = track.media.samples;
        if (table.sampleCount == 0)
            continue;
        // Fragment samples are checked against the input; the moov's own tables are not.
        SampleInfoAt(table, table.sampleCount - 1);
        SampleShownAt(table, table.totalDuration / 2);
        MediaTimeAt(track, file.movie.header.timeScale, int64_t(file.movie.header.duration) / 2);
    }
    Bytes written = WriteMovie(file.movie);
    Movie again = ParseMovie(written.data(), written.size());
    if (WriteMovie(again) != written)
        std::abort();
    return 0;
}
