// The movie model above the atoms: a movie with its tracks, each track with its edit list and media,
// each media with its data references, sample descriptions and sample table. Unknown atoms at every
// level are kept with their place among their siblings, so a movie read and written back keeps them.
#pragma once

#include "atoms/data_refs.h"
#include "atoms/edit_list.h"
#include "atoms/media_header.h"
#include "atoms/media_info.h"
#include "atoms/movie_header.h"
#include "atoms/sample_desc.h"
#include "atoms/track_header.h"
#include "atoms/track_refs.h"
#include "atoms/user_data.h"
#include "moviefile/sample_table.h"

#include <optional>

namespace qtmoviefile {

// The movie model is written in terms of atoms: its names reach the atom layer's.
using namespace qtatoms;
// Names the QuickTime API also declares at global scope.
using qtatoms::SampleDescription;
using qtatoms::UserData;

// The order of a container's children as read, and the children this model does not interpret.
struct ChildLayout {
    std::vector<uint32_t> order;
    std::vector<Atom> unknown;
};

struct Media {
    MediaHeader header;
    Handler handler;  // the media handler: subtype 'vide', 'soun', ...
    std::optional<Handler> dataHandler;
    std::optional<VideoMediaHeader> videoHeader;
    std::optional<SoundMediaHeader> soundHeader;
    std::optional<DataRefs> dataRefs;
    SampleDescriptions descriptions;
    SampleTable samples;
    ChildLayout mdiaLayout, minfLayout, dinfLayout, stblLayout;
};

struct Track {
    TrackHeader header;
    std::optional<EditList> editList;  // absent: the media plays once from movie time 0
    std::optional<std::vector<TrackReference>> references;
    std::optional<LoadSettings> load;
    std::optional<UserData> userData;
    Media media;
    ChildLayout layout, edtsLayout;
};

struct Movie {
    MovieHeader header;  // time scale, duration, rate, volume, matrix, preview, poster, selection, ...
    std::vector<Track> tracks;
    std::optional<UserData> userData;
    ChildLayout layout;
};

// Reads the model from a whole 'moov' atom (header included).
Movie ParseMovie(const uint8_t *moov, size_t size);
Atom movieAtom(const Movie &movie);
Bytes WriteMovie(const Movie &movie);  // the 'moov' atom's bytes

// Building from scratch.
Movie NewMovie(uint32_t timeScale);
// An ID no track of the movie has: the header's next ID unless a track already holds it or a later one.
uint32_t UnusedTrackId(const Movie &movie);
// A track with the next free ID and a media of the given handler ('vide', 'soun', or another type with
// a base media header), its data in the movie's own file.
Track &NewTrack(Movie &movie, uint32_t handlerType, uint32_t mediaTimeScale);
Track *FindTrack(Movie &movie, uint32_t trackId);
// Adds a sample description; returns its 1-based index.
uint32_t AddSampleDescription(Media &media, SampleDescription description);
// Appends one sample stored at `offset` and keeps the media duration in step.
void AppendMediaSample(Media &media, uint64_t offset, uint32_t size, uint32_t duration, uint32_t description,
                       bool sync);

// Durations: a media's is the sum of its samples; a track's the sum of its edits in movie time (or its
// media converted when it has no edit list); the movie's that of its longest track.
uint64_t TrackDuration(const Track &track, uint32_t movieTimeScale);
void RefreshDurations(Movie &movie);

}  // namespace qtmoviefile
