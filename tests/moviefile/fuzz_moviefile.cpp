// Fuzz target for the movie file reader: any input either reads or gives a FormatError, the dump always
// finishes, and a movie that reads is written the same way twice (writing is stable).
#include "moviefile/movie_file.h"
#include "moviefile/timing.h"

#include <cstdlib>

using namespace qtmoviefile;

static void look_up_samples(const Movie &movie) {
    for (const Track &track : movie.tracks) {
        const SampleTable &table = track.media.samples;
        if (table.sample_count != 0) {
            sample_info(table, 0);
            sample_info(table, table.sample_count - 1);
            next_sync_sample(table, table.sample_count / 2);
            previous_sync_sample(table, table.sample_count / 2);
        }
        sample_at_time(table, table.total_duration / 2);
        uint32_t scale = movie.header.time_scale;
        media_time_at(track, scale, 1);
        next_interesting_time(track, scale, 0, interesting_media_sample | interesting_track_edit, false);
        next_interesting_time(track, scale, int64_t(movie.header.duration), interesting_sync_sample, true);
        track_data_size(track, scale, 0, int64_t(movie.header.duration));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    dump_atoms(data, size);
    MovieFile file;
    try {
        file = read_movie_file(data, size);
    } catch (const FormatError &) {
        return 0;
    }
    look_up_samples(file.movie);
    // What was read must read again (an exception escaping here is a finding) and write the same.
    Bytes written = write_movie(file.movie);
    Movie again = parse_movie(written.data(), written.size());
    if (write_movie(again) != written)
        std::abort();
    return 0;
}
