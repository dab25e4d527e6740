// The Movie Toolbox calls on movies, tracks and media: every call checks its reference first.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/time_scale.h"
#include "core/toolbox.h"
#include "icm/audio_config.h"
#include "memory/memory_internal.h"
#include "moviefile/timing.h"
#include "movies/movie_geometry.h"
#include "movies/movie_records.h"
#include "movies/sample_descriptions.h"
#include "timebase/timebase_internal.h"

using qtcore::SetMoviesError;
using qtcore::ToolboxCall;

using namespace qtmovies;

namespace {

// Implements the C calls that read and change movies, tracks and media. A reference is turned into
// its record by OnMovie, OnTrack or OnMedia, which run the call's body on it, or hand back a
// neutral result when the check fails. Runtime state such as the rate, the tokens and the file
// path sits in the record, while header, edit and sample data sit in its `model`. The playing
// position is not advanced by a timer: PlayingTime derives it from the stored time, the rate and
// the moment of anchoring, so a change to any of these must go through SetCurrentTime first.
constexpr uint32_t kSoundType = 0x736F756E;
constexpr uint32_t kUrlType = 0x75726C20;
constexpr uint32_t kAliasType = 0x616C6973;

// Saturates instead of wrapping, so 3000000000 comes back as 2147483647 and not as a negative
// number.
int32_t ClampToTimeValue(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// value × to / from, rounded toward negative infinity; a movie without a time scale keeps its values.
int64_t Rescale(int64_t value, int64_t to, int64_t from) {
    // 100 units at scale 600 become 166 at scale 1000 (166.67 rounded down), and -1 going from 600
    // to 300 stays -1. The test on `from` also keeps a zero scale from becoming a divisor.
    return from > 0 ? qtcore::ScaleTime(value, to, from) : value;
}

// `neutral` serves twice: it is handed to ToolboxCall and is also the result when CheckMovie finds
// no record. The body therefore runs only with a record that passed the check.
template <class Result, class Body>
Result OnMovie(Movie movie, Result neutral, Body &&body) {
    return ToolboxCall(neutral, [&]() -> Result {
        MovieRecord *record = CheckMovie(movie);
        return record ? body(*record) : neutral;
    });
}

// The same gate for calls without a result; with a bad reference the body is skipped.
template <class Body>
void OnMovie(Movie movie, Body &&body) {
    ToolboxCall([&] {
        if (MovieRecord *record = CheckMovie(movie))
            body(*record);
    });
}

// The body gets the runtime record and the track's model, looked up afresh for each call. The
// model is a reference into the movie's own track list, so a body that adds or removes tracks must
// not go on using it.
template <class Result, class Body>
Result OnTrack(Track track, Result neutral, Body &&body) {
    return ToolboxCall(neutral, [&]() -> Result {
        TrackRecord *record = CheckTrack(track);
        return record ? body(*record, TrackModel(*record)) : neutral;
    });
}

template <class Body>
void OnTrack(Track track, Body &&body) {
    ToolboxCall([&] {
        if (TrackRecord *record = CheckTrack(track))
            body(*record, TrackModel(*record));
    });
}

template <class Result, class Body>
Result OnMedia(Media media, Result neutral, Body &&body) {
    return ToolboxCall(neutral, [&]() -> Result {
        TrackRecord *record = CheckMedia(media);
        if (record == nullptr)
            return neutral;
        // A track made by NewMovieTrack has placeholder media in its model until NewTrackMedia
        // fills it in. This test keeps callers from reading or changing that placeholder.
        if (!record->hasMedia) {
            SetMoviesError(invalidMedia);
            return neutral;
        }
        return body(*record, TrackModel(*record).media);
    });
}

int64_t TimeOfRecord(const MovieRecord &movie, const TimeRecord &record) {
    // Joins the two halves into one signed 64-bit number. Going through uint32_t stops a negative
    // `hi` from being sign-extended before the shift: hi = 1, lo = 0 gives 4294967296, and hi =
    // -1, lo = 0xFFFFFFFF gives -1.
    const int64_t value = int64_t(uint64_t(uint32_t(record.value.hi)) << 32 | record.value.lo);
    int64_t scale = record.scale;
    // A record without a scale of its own borrows that of its time base.
    if (scale == 0 && record.base != nullptr) {
        // Time bases made by NewTimeBase share the reference kind with the movies' own.
        const void *object = qtcore::LookupObject(qtcore::RefKind::TimeBase, qtcore::TokenOf(record.base));
        // The two kinds of object have different layouts, so this has to be settled before either
        // cast.
        if (qttimebase::IsOwnRecord(object))
            scale = static_cast<const qttimebase::TimeBaseRecord *>(object)->scale;
        else if (object != nullptr)
            scale = static_cast<const MovieRecord *>(object)->model.header.timeScale;
    }
    // If no scale was found at all, the value is taken to be in the movie's units already.
    return scale > 0 ? Rescale(value, movie.model.header.timeScale, scale) : value;
}

// The current time: the anchored time moved on by the clock at the movie's rate, within the movie.
int64_t PlayingTime(const MovieRecord &movie) {
    const int64_t anchored = movie.model.header.currentTime;
    // A stopped movie's stored time is its current time, which is why stopping must store the
    // position before the rate becomes 0.
    if (movie.rate == 0)
        return anchored;
    const auto since = std::chrono::steady_clock::now() - movie.rateAnchor;
    const int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // Nanoseconds times a 16.16 rate are divided by 65536 × 1000000000 to get movie units: 0.5
    // seconds at rate 0x10000 and time scale 600 gives 300. The product is formed in 128 bits
    // because at that rate it passes the 64-bit range after about 39 hours. A negative rate makes
    // `moved` negative, so the time runs backwards.
    const int64_t moved = Rescale(int64_t(std::clamp<__int128>(__int128(elapsed) * movie.rate, INT64_MIN, INT64_MAX)),
                                  movie.model.header.timeScale, int64_t(65536) * 1000000000);
    // Without these limits the reported time would run on past the last frame, or below 0 in
    // reverse, since the clock does not stop with the movie.
    return std::clamp<int64_t>(anchored + moved, 0, MovieDuration(movie));
}

// Time and anchor must be set together. With a new time but the old anchor, PlayingTime would add
// the time already elapsed once more.
void SetCurrentTime(MovieRecord &movie, int64_t time) {
    movie.model.header.currentTime = int32_t(std::clamp<int64_t>(time, 0, MovieDuration(movie)));
    movie.rateAnchor = std::chrono::steady_clock::now();
}

// The movie time the track's leading empty edit covers.
int64_t LeadingEmptyEdit(const qtmoviefile::Track &track) {
    // A media time of -1 marks an edit that shows nothing. Only the first edit counts; a gap
    // further on is not part of the offset.
    if (!track.editList || track.editList->edits.empty() || track.editList->edits.front().mediaTime != -1)
        return 0;
    return int64_t(track.editList->edits.front().duration);
}

// Bytes of the samples of `media` that overlap [start, end) of media time.
int64_t MediaBytesBetween(const qtmoviefile::Media &media, int64_t start, int64_t end) {
    // Samples that overlap the range only in part are counted whole. With samples 100 units long,
    // [150, 250) covers the second and third samples, and both count in full.
    const qtmoviefile::SampleTable &table = media.samples;
    if (table.sampleCount == 0 || end <= start)
        return 0;
    start = std::max<int64_t>(start, 0);
    end = std::min<int64_t>(end, table.totalDuration);
    // Trimming can empty a range that was valid before: start 500, end 600 in media 300 long gives
    // an end of 300. Past this test, `start` and `end - 1` both lie inside the media, which the
    // unchecked dereferences below rely on.
    if (end <= start)
        return 0;
    const uint32_t first = *qtmoviefile::SampleAtTime(table, start);
    // The end is exclusive, so the last unit inside the range is looked up; `end` itself could
    // already belong to the next sample.
    const uint32_t last = *qtmoviefile::SampleAtTime(table, end - 1);
    return int64_t(qtmoviefile::SampleBytes(table, first, last + 1));
}

// The movie file core's count, capped where the calls saturate anyway so that sums cannot wrap.
int64_t CappedTrackDataSize(const qtmoviefile::Track &track, uint32_t movieScale, int64_t start, int64_t duration) {
    return int64_t(std::min<uint64_t>(qtmoviefile::TrackDataSize(track, movieScale, start, duration), INT32_MAX));
}

// Media for a track from the core's own defaults for that handler type.
qtmoviefile::Media DefaultMedia(uint32_t type, uint32_t timeScale) {
    // NewTrack needs a movie to add to, so a throwaway one is used, and the media is copied out
    // before it goes away.
    qtmoviefile::Movie scratch;
    return qtmoviefile::NewTrack(scratch, type, timeScale).media;
}

// The file a data reference handle names: a path or a file URL, NUL-terminated.
bool DataRefPath(Handle dataRef, std::string &path) {
    if (!qtmemory::IsLiveHandle(dataRef))
        return false;
    const Size size = GetHandleSize(dataRef);
    const char *bytes = *dataRef;
    // Stops at the first NUL, or at the end of the handle when there is none, so an unterminated
    // handle is not read past its size.
    path.assign(bytes, std::find(bytes, bytes + size, '\0'));
    const std::string scheme = "file://";
    if (path.compare(0, scheme.size(), scheme) == 0)
        path = path.substr(scheme.size());
    if (path.empty() || path.front() != '/')
        return false;
    // Works on the text alone: "/tmp/x/../a.mov" becomes "/tmp/a.mov" without the file having to
    // exist.
    path = std::filesystem::path(path).lexically_normal().string();
    return true;
}

}  // namespace

extern "C" {

TimeScale GetMovieTimeScale(Movie theMovie) {
    return OnMovie(theMovie, TimeScale(0), [](MovieRecord &m) { return TimeScale(m.model.header.timeScale); });
}

void SetMovieTimeScale(Movie theMovie, TimeScale timeScale) {
    OnMovie(theMovie, [&](MovieRecord &m) {
        if (timeScale <= 0) {
            SetMoviesError(paramErr);
            return;
        }
        // Must come before the scale changes: PlayingTime computes in the current scale, and the
        // time it stores is then converted with the other header times below.
        SetCurrentTime(m, PlayingTime(m));
        qtatoms::MovieHeader &h = m.model.header;
        // Kept apart because the conversions need the old scale throughout, while the header
        // receives the new one.
        const int64_t from = h.timeScale;
        auto convert = [&](int32_t &value) { value = ClampToTimeValue(Rescale(value, timeScale, from)); };
        // Edit durations count in movie units and are converted; an edit's media time counts in
        // the media's own scale and stays as it is. Going from 600 to 1000, a duration of 1200
        // becomes 2000.
        for (qtmoviefile::Track &track : m.model.tracks)
            if (track.editList)
                for (qtatoms::Edit &edit : track.editList->edits)
                    edit.duration = uint64_t(Rescale(int64_t(edit.duration), timeScale, from));
        convert(h.currentTime);
        convert(h.selectionTime);
        convert(h.selectionDuration);
        convert(h.posterTime);
        convert(h.previewTime);
        convert(h.previewDuration);
        h.timeScale = uint32_t(timeScale);
        // Runs last so that it works from the converted edits and the new scale.
        qtmoviefile::RefreshDurations(m.model);
    });
}

TimeValue GetMovieDuration(Movie theMovie) {
    return OnMovie(theMovie, TimeValue(0), [](MovieRecord &m) { return TimeValue(MovieDuration(m)); });
}

TimeValue GetMovieTime(Movie theMovie, TimeRecord *currentTime) {
    return OnMovie(theMovie, TimeValue(0), [&](MovieRecord &m) {
        const int32_t now = int32_t(PlayingTime(m));
        // The record is optional; a caller that passes null just gets the returned value.
        if (currentTime != nullptr) {
            // Extends the sign of the 32-bit time into the upper half, the form TimeOfRecord reads
            // back.
            currentTime->value.hi = now < 0 ? -1 : 0;
            currentTime->value.lo = uint32_t(now);
            currentTime->scale = TimeScale(m.model.header.timeScale);
            currentTime->base = qtcore::ReferenceOf<TimeBase>(m.timeBaseToken);
        }
        return TimeValue(now);
    });
}

void SetMovieTime(Movie theMovie, const TimeRecord *newtime) {
    OnMovie(theMovie, [&](MovieRecord &m) {
        if (newtime == nullptr) {
            SetMoviesError(paramErr);
            return;
        }
        // The record may use another scale: 500 at scale 1000 lands on 300 in a movie of scale
        // 600. SetCurrentTime then limits the result to the movie's length.
        SetCurrentTime(m, TimeOfRecord(m, *newtime));
    });
}

void SetMovieTimeValue(Movie theMovie, TimeValue newtime) {
    OnMovie(theMovie, [&](MovieRecord &m) { SetCurrentTime(m, newtime); });
}

TimeBase GetMovieTimeBase(Movie theMovie) {
    return OnMovie(theMovie, TimeBase(nullptr),
                   [](MovieRecord &m) { return qtcore::ReferenceOf<TimeBase>(m.timeBaseToken); });
}

void GetMovieSelection(Movie theMovie, TimeValue *selectionTime, TimeValue *selectionDuration) {
    OnMovie(theMovie, [&](MovieRecord &m) {
        // Either pointer may be null when the caller wants only one of the two values.
        if (selectionTime)
            *selectionTime = m.model.header.selectionTime;
        if (selectionDuration)
            *selectionDuration = m.model.header.selectionDuration;
    });
}

void SetMovieSelection(Movie theMovie, TimeValue selectionTime, TimeValue selectionDuration) {
    OnMovie(theMovie, [&](MovieRecord &m) {
        // Both values are stored as given, without being limited to the movie's duration.
        m.model.header.selectionTime = selectionTime;
        m.model.header.selectionDuration = selectionDuration;
    });
}

TimeValue GetMoviePosterTime(Movie theMovie) {
    return OnMovie(theMovie, TimeValue(0), [](MovieRecord &m) { return TimeValue(m.model.header.posterTime); });
}

void SetMoviePosterTime(Movie theMovie, TimeValue posterTime) {
    OnMovie(theMovie, [&](MovieRecord &m) { m.model.header.posterTime = posterTime; });
}

Fixed GetMovieRate(Movie theMovie) {
    return OnMovie(theMovie, Fixed(0), [](MovieRecord &m) {
        // A movie that played to its end (or back to its start) has stopped there.
        if (m.rate != 0) {
            const int64_t now = PlayingTime(m);
            // The end is noticed when the rate is asked for; until then `rate` keeps its old value
            // although PlayingTime already stands still at the limit.
            if (m.rate > 0 ? now >= MovieDuration(m) : now <= 0) {
                // Stored before the rate is cleared, because PlayingTime returns the stored time
                // once the rate is 0.
                SetCurrentTime(m, now);
                m.rate = 0;
            }
        }
        return m.rate;
    });
}

void SetMovieRate(Movie theMovie, Fixed rate) {
    OnMovie(theMovie, [&](MovieRecord &m) {
        // Settles the time played so far at the old rate. Otherwise a movie that ran 2 seconds at
        // normal speed would jump to 4 seconds when the rate is doubled.
        SetCurrentTime(m, PlayingTime(m));
        m.rate = rate;
    });
}

void StartMovie(Movie theMovie) {
    OnMovie(theMovie, [&](MovieRecord &m) {
        SetCurrentTime(m, PlayingTime(m));
        // A preferred rate of 0 would start the movie without moving it, so normal speed, 1.0 as
        // 16.16, is used instead.
        m.rate = m.model.header.rate != 0 ? Fixed(m.model.header.rate) : Fixed(0x10000);
    });
}

void StopMovie(Movie theMovie) { SetMovieRate(theMovie, 0); }

void GoToBeginningOfMovie(Movie theMovie) {
    OnMovie(theMovie, [&](MovieRecord &m) { SetCurrentTime(m, 0); });
}

Fixed GetMoviePreferredRate(Movie theMovie) {
    return OnMovie(theMovie, Fixed(0), [](MovieRecord &m) { return Fixed(m.model.header.rate); });
}

void SetMoviePreferredRate(Movie theMovie, Fixed rate) {
    // Changes the header only; a movie that is already playing keeps its rate until the next
    // StartMovie.
    OnMovie(theMovie, [&](MovieRecord &m) { m.model.header.rate = rate; });
}

int16_t GetMovieVolume(Movie theMovie) {
    return OnMovie(theMovie, int16_t(0), [](MovieRecord &m) { return m.model.header.volume; });
}

void SetMovieVolume(Movie theMovie, int16_t volume) {
    OnMovie(theMovie, [&](MovieRecord &m) { m.model.header.volume = volume; });
}

void GetMovieBox(Movie theMovie, Rect *boxRect) {
    OnMovie(theMovie, [&](MovieRecord &m) {
        if (boxRect == nullptr)
            SetMoviesError(paramErr);
        else
            *boxRect = MovieBox(m.model);
    });
}

void SetMovieBox(Movie theMovie, const Rect *boxRect) {
    OnMovie(theMovie, [&](MovieRecord &m) {
        if (boxRect == nullptr)
            SetMoviesError(paramErr);
        else
            SetMovieBoxMatrix(m.model, *boxRect);
    });
}

void GetMovieNaturalBoundsRect(Movie theMovie, Rect *naturalBounds) {
    OnMovie(theMovie, [&](MovieRecord &m) {
        if (naturalBounds == nullptr) {
            SetMoviesError(paramErr);
            return;
        }
        // Keeps the size of the tracks' common rectangle but moves its corner to the origin: top
        // 20, left 10, bottom 260, right 330 gives {0, 0, 240, 320}.
        const Rect tracks = TracksBounds(m.model);
        *naturalBounds = Rect{0, 0, int16_t(tracks.bottom - tracks.top), int16_t(tracks.right - tracks.left)};
    });
}

int32_t GetMovieDataSize(Movie theMovie, TimeValue startTime, TimeValue duration) {
    return OnMovie(theMovie, int32_t(0), [&](MovieRecord &m) {
        int64_t bytes = 0;
        for (const qtmoviefile::Track &track : m.model.tracks)
            bytes += CappedTrackDataSize(track, m.model.header.timeScale, startTime, duration);
        // Each track is capped on its own and the 64-bit sum is capped again, so two tracks of 3
        // GB each report 2147483647.
        return ClampToTimeValue(bytes);
    });
}

MovieEditState NewMovieEditState(Movie theMovie) {
    return OnMovie(theMovie, MovieEditState(nullptr), [](MovieRecord &m) {
        auto state = std::make_unique<EditStateRecord>();
        TakeSnapshot(m, *state);
        state->token = qtcore::RegisterObject(qtcore::RefKind::EditState, state.get());
        // On this path the unique_ptr still owns the record and frees it.
        if (state->token == 0) {
            SetMoviesError(memFullErr);
            return MovieEditState(nullptr);
        }
        // Ownership leaves the unique_ptr here; from now on the record lives until
        // DisposeMovieEditState deletes it.
        return qtcore::ReferenceOf<MovieEditState>(state.release()->token);
    });
}

OSErr UseMovieEditState(Movie theMovie, MovieEditState toState) {
    return OnMovie(theMovie, OSErr(invalidMovie), [&](MovieRecord &m) {
        // The state is only read, not used up, so the same one can be restored again and still has
        // to be disposed of.
        const auto *state = static_cast<const EditStateRecord *>(
            qtcore::LookupObject(qtcore::RefKind::EditState, qtcore::TokenOf(toState)));
        OSErr result = noErr;
        if (state == nullptr)
            result = invalidEditState;
        else if (!RestoreSnapshot(m, *state))
            result = memFullErr;
        SetMoviesError(result);
        return result;
    });
}

OSErr DisposeMovieEditState(MovieEditState state) {
    return ToolboxCall(OSErr(paramErr), [&] {
        // Unregistering comes before the delete, so the token no longer leads to the record when
        // its memory goes. A second dispose of the same state finds nothing and reports
        // invalidEditState.
        auto *record = static_cast<EditStateRecord *>(
            qtcore::UnregisterObject(qtcore::RefKind::EditState, qtcore::TokenOf(state)));
        if (record == nullptr) {
            SetMoviesError(invalidEditState);
            return OSErr(invalidEditState);
        }
        delete record;
        return OSErr(noErr);
    });
}

void DisposeMovie(Movie theMovie) {
    // Null is accepted quietly: the call returns before CheckMovie is reached.
    if (theMovie == nullptr)
        return;
    // The record is gone once the body has run; neither the body nor OnMovie touches it
    // afterwards.
    OnMovie(theMovie, [](MovieRecord &m) { DestroyMovieRecord(&m); });
}

int32_t GetMovieTrackCount(Movie theMovie) {
    return OnMovie(theMovie, int32_t(0), [](MovieRecord &m) { return int32_t(m.tracks.size()); });
}

Track GetMovieIndTrack(Movie theMovie, int32_t index) {
    return OnMovie(theMovie, Track(nullptr), [&](MovieRecord &m) {
        // Indexes count from 1, so with three tracks 1 to 3 are valid and 0 is an error.
        if (index < 1 || size_t(index) > m.tracks.size()) {
            SetMoviesError(badTrackIndex);
            return Track(nullptr);
        }
        return qtcore::ReferenceOf<Track>(m.tracks[size_t(index) - 1]->token);
    });
}

Track GetMovieTrack(Movie theMovie, int32_t trackID) {
    return OnMovie(theMovie, Track(nullptr), [&](MovieRecord &m) {
        // Looks for the track's ID, which need not match its position in the list as used by
        // GetMovieIndTrack.
        for (const auto &track : m.tracks)
            if (track->trackId == uint32_t(trackID))
                return qtcore::ReferenceOf<Track>(track->token);
        SetMoviesError(trackIDNotFound);
        return Track(nullptr);
    });
}

Movie GetTrackMovie(Track theTrack) {
    return OnTrack(theTrack, Movie(nullptr),
                   [](TrackRecord &t, qtmoviefile::Track &) { return qtcore::ReferenceOf<Movie>(t.movie->token); });
}

int32_t GetTrackID(Track theTrack) {
    return OnTrack(theTrack, int32_t(0), [](TrackRecord &t, qtmoviefile::Track &) { return int32_t(t.trackId); });
}

Track NewMovieTrack(Movie theMovie, Fixed width, Fixed height, int16_t trackVolume) {
    return OnMovie(theMovie, Track(nullptr), [&](MovieRecord &m) {
        // The track needs a model entry before it has media, so it gets handler type 0 and the
        // movie's own time scale for now.
        qtmoviefile::Track &model = qtmoviefile::NewTrack(m.model, 0, m.model.header.timeScale);
        model.header.width = uint32_t(width);
        model.header.height = uint32_t(height);
        model.header.volume = trackVolume;
        const uint32_t id = model.header.trackId;
        TrackRecord *track = AddTrackRecord(m, id, {m.filePath});
        if (track == nullptr) {
            // Takes back the entry NewTrack has just appended, so that the model holds no track
            // without a record.
            m.model.tracks.pop_back();
            SetMoviesError(memFullErr);
            return Track(nullptr);
        }
        // From here on OnMedia answers invalidMedia for this track, until NewTrackMedia sets the
        // flag.
        track->hasMedia = false;
        return qtcore::ReferenceOf<Track>(track->token);
    });
}

void DisposeMovieTrack(Track theTrack) {
    OnTrack(theTrack, [](TrackRecord &t, qtmoviefile::Track &) {
        // Fetched first because the durations still have to be refreshed after `t` has been
        // removed.
        MovieRecord &movie = *t.movie;
        RemoveTrackRecord(movie, &t);
        qtmoviefile::RefreshDurations(movie.model);
    });
}

TimeValue GetTrackDuration(Track theTrack) {
    return OnTrack(theTrack, TimeValue(0), [](TrackRecord &t, qtmoviefile::Track &model) {
        return ClampToTimeValue(int64_t(qtmoviefile::TrackDuration(model, t.movie->model.header.timeScale)));
    });
}

Boolean GetTrackEnabled(Track theTrack) {
    return OnTrack(theTrack, Boolean(0), [](TrackRecord &, qtmoviefile::Track &model) {
        return Boolean((model.header.flags & qtmoviefile::kTrackEnabled) != 0);
    });
}

void SetTrackEnabled(Track theTrack, Boolean isEnabled) {
    OnTrack(theTrack, [&](TrackRecord &, qtmoviefile::Track &model) {
        if (isEnabled)
            model.header.flags |= qtmoviefile::kTrackEnabled;
        else
            model.header.flags &= ~uint32_t(qtmoviefile::kTrackEnabled);
    });
}

TimeValue GetTrackOffset(Track theTrack) {
    return OnTrack(theTrack, TimeValue(0),
                   [](TrackRecord &, qtmoviefile::Track &model) { return ClampToTimeValue(LeadingEmptyEdit(model)); });
}

void SetTrackOffset(Track theTrack, TimeValue movieOffsetTime) {
    OnTrack(theTrack, [&](TrackRecord &t, qtmoviefile::Track &model) {
        if (movieOffsetTime < 0) {
            SetMoviesError(paramErr);
            return;
        }
        const uint32_t movieScale = t.movie->model.header.timeScale;
        // Without an edit list the track plays its media from the start. Adding only a gap would
        // hide that media, so the implied edit is written out first: duration 1200 and offset 300
        // give a gap of 300 followed by an edit of 1200 from media time 0.
        if (!model.editList) {
            // Measured before the empty list is put in place, since that list would change what
            // the track's duration is taken from.
            const uint64_t duration = qtmoviefile::TrackDuration(model, movieScale);
            model.editList = qtatoms::EditList{};
            if (duration > 0)
                model.editList->edits.push_back(qtatoms::Edit{duration, 0, 0x10000});
        }
        auto &edits = model.editList->edits;
        // The old gap is replaced and not added to: setting 300 and then 500 gives an offset of
        // 500.
        if (!edits.empty() && edits.front().mediaTime == -1)
            edits.erase(edits.begin());
        // Offset 0 leaves the list without a gap, so no edit of length zero is made.
        if (movieOffsetTime > 0)
            edits.insert(edits.begin(), qtatoms::Edit{uint64_t(movieOffsetTime), -1, 0x10000});
        qtmoviefile::RefreshDurations(t.movie->model);
    });
}

void GetTrackDimensions(Track theTrack, Fixed *width, Fixed *height) {
    OnTrack(theTrack, [&](TrackRecord &, qtmoviefile::Track &model) {
        if (width)
            *width = Fixed(model.header.width);
        if (height)
            *height = Fixed(model.header.height);
    });
}

void SetTrackDimensions(Track theTrack, Fixed width, Fixed height) {
    OnTrack(theTrack, [&](TrackRecord &, qtmoviefile::Track &model) {
        model.header.width = uint32_t(width);
        model.header.height = uint32_t(height);
    });
}

int16_t GetTrackLayer(Track theTrack) {
    return OnTrack(theTrack, int16_t(0), [](TrackRecord &, qtmoviefile::Track &model) { return model.header.layer; });
}

void SetTrackLayer(Track theTrack, int16_t layer) {
    OnTrack(theTrack, [&](TrackRecord &, qtmoviefile::Track &model) { model.header.layer = layer; });
}

int16_t GetTrackVolume(Track theTrack) {
    return OnTrack(theTrack, int16_t(0), [](TrackRecord &, qtmoviefile::Track &model) { return model.header.volume; });
}

void SetTrackVolume(Track theTrack, int16_t volume) {
    OnTrack(theTrack, [&](TrackRecord &, qtmoviefile::Track &model) { model.header.volume = volume; });
}

int32_t GetTrackDataSize(Track theTrack, TimeValue startTime, TimeValue duration) {
    return OnTrack(theTrack, int32_t(0), [&](TrackRecord &t, qtmoviefile::Track &model) {
        return ClampToTimeValue(CappedTrackDataSize(model, t.movie->model.header.timeScale, startTime, duration));
    });
}

void GetTrackNextInterestingTime(Track theTrack, int16_t interestingTimeFlags, TimeValue time, Fixed rate,
                                 TimeValue *interestingTime, TimeValue *interestingDuration) {
    OnTrack(theTrack, [&](TrackRecord &t, qtmoviefile::Track &model) {
        if (interestingTime == nullptr) {
            SetMoviesError(paramErr);
            return;
        }
        // Going through uint16_t keeps the flags to 16 bits; converted directly, 0x8000 would be
        // sign-extended to 0xFFFF8000.
        const uint32_t flags = uint32_t(uint16_t(interestingTimeFlags));
        // Only the sign of the rate matters, as the search direction. When nothing is found the
        // caller gets time -1 and duration 0, with no error set here.
        auto found = qtmoviefile::NextInterestingTime(model, t.movie->model.header.timeScale, time, flags, rate < 0);
        *interestingTime = found ? ClampToTimeValue(found->time) : -1;
        if (interestingDuration)
            *interestingDuration = found ? ClampToTimeValue(found->duration) : 0;
    });
}

Media GetTrackMedia(Track theTrack) {
    return OnTrack(theTrack, Media(nullptr), [](TrackRecord &t, qtmoviefile::Track &) {
        // A track without media gives null and sets no error here, unlike the calls that go
        // through OnMedia.
        return t.hasMedia ? qtcore::ReferenceOf<Media>(t.mediaToken) : Media(nullptr);
    });
}

Track GetMediaTrack(Media theMedia) {
    return OnMedia(theMedia, Track(nullptr),
                   [](TrackRecord &t, qtmoviefile::Media &) { return qtcore::ReferenceOf<Track>(t.token); });
}

Media NewTrackMedia(Track theTrack, OSType mediaType, TimeScale timeScale, Handle dataRef, OSType dataRefType) {
    return OnTrack(theTrack, Media(nullptr), [&](TrackRecord &t, qtmoviefile::Track &model) {
        std::string path = t.movie->filePath;
        // A null reference means the samples are in the movie's own file. The accepted types are
        // both read as a path by DataRefPath.
        if (dataRef != nullptr &&
            ((dataRefType != kUrlType && dataRefType != kAliasType) || !DataRefPath(dataRef, path))) {
            SetMoviesError(invalidDataRef);
            return Media(nullptr);
        }
        // A track takes media once. All checks come before the first change, so a refused call
        // leaves the track as it was.
        if (t.hasMedia || timeScale <= 0) {
            SetMoviesError(t.hasMedia ? OSErr(paramErr) : OSErr(invalidDuration));
            return Media(nullptr);
        }
        model.media = DefaultMedia(mediaType, uint32_t(timeScale));
        // The media's samples join the track only through InsertMediaIntoTrack.
        model.editList = qtatoms::EditList{};
        // Keeps a sound track made with volume 0 from staying silent; a volume already chosen is
        // kept.
        if (mediaType == kSoundType && model.header.volume == 0)
            model.header.volume = 0x100;
        t.dataPaths = {path};
        t.hasMedia = true;
        return qtcore::ReferenceOf<Media>(t.mediaToken);
    });
}

TimeScale GetMediaTimeScale(Media theMedia) {
    return OnMedia(theMedia, TimeScale(0),
                   [](TrackRecord &, qtmoviefile::Media &media) { return TimeScale(media.header.timeScale); });
}

void SetMediaTimeScale(Media theMedia, TimeScale timeScale) {
    // OnMedia exists only in the form with a result, so the calls without one pass and return a
    // dummy 0.
    OnMedia(theMedia, 0, [&](TrackRecord &t, qtmoviefile::Media &media) {
        if (timeScale <= 0)
            SetMoviesError(paramErr);
        else {
            // Sample times keep their numbers and only their meaning changes: 600 units last 1
            // second at scale 600 and half a second at 1200. SetMovieTimeScale, in contrast,
            // converts its values.
            media.header.timeScale = uint32_t(timeScale);
            qtmoviefile::RefreshDurations(t.movie->model);
        }
        return 0;
    });
}

TimeValue GetMediaDuration(Media theMedia) {
    return OnMedia(theMedia, TimeValue(0), [](TrackRecord &, qtmoviefile::Media &media) {
        return ClampToTimeValue(int64_t(media.samples.totalDuration));
    });
}

void GetMediaHandlerDescription(Media theMedia, OSType *mediaType, Str255 creatorName, OSType *creatorManufacturer) {
    OnMedia(theMedia, 0, [&](TrackRecord &, qtmoviefile::Media &media) {
        if (mediaType)
            *mediaType = media.handler.subtype;
        if (creatorName) {
            // Pascal string: a length byte and then the characters, without a terminator. The
            // limit of 255 fits both that byte and the 256 bytes of a Str255.
            const size_t length = std::min<size_t>(media.handler.name.size(), 255);
            creatorName[0] = uint8_t(length);
            std::memcpy(creatorName + 1, media.handler.name.data(), length);
        }
        if (creatorManufacturer)
            *creatorManufacturer = media.handler.manufacturer;
        return 0;
    });
}

int32_t GetMediaSampleDescriptionCount(Media theMedia) {
    return OnMedia(theMedia, int32_t(0),
                   [](TrackRecord &, qtmoviefile::Media &media) { return int32_t(media.descriptions.entries.size()); });
}

void GetMediaSampleDescription(Media theMedia, int32_t index, SampleDescriptionHandle descH) {
    ToolboxCall([&] {
        // Emptied before the media is checked, so that no failure below leaves an older
        // description in the handle.
        if (qtmemory::IsLiveHandle(descH))
            SetHandleSize(descH, 0);
        OnMedia(theMedia, 0, [&](TrackRecord &, qtmoviefile::Media &media) {
            if (!qtmemory::IsLiveHandle(descH)) {
                SetMoviesError(nilHandleErr);
                return 0;
            }
            if (index < 1 || size_t(index) > media.descriptions.entries.size()) {
                SetMoviesError(invalidSampleDescIndex);
                return 0;
            }
            const qtmoviefile::Bytes &raw = media.descriptions.entries[size_t(index) - 1].raw;
            SetHandleSize(descH, Size(raw.size()));
            // The resize reports failure only through MemError; copying without this test could
            // write past the block.
            if (MemError() != noErr) {
                SetMoviesError(MemError());
                return 0;
            }
            // The handle is dereferenced only after the resize, which may have moved its block.
            // The changes below touch this copy, not the movie's stored description.
            std::memcpy(*descH, raw.data(), raw.size());
            // Must run before the conversion to native order, while the fields are still in the
            // file's byte order.
            if (media.handler.subtype == kSoundType)
                qticm::CorrectMpeg4AudioFields(reinterpret_cast<uint8_t *>(*descH), raw.size());
            // To be done exactly once per copy: on a little-endian host a second pass would swap
            // the fields back.
            DescriptionToNative(reinterpret_cast<uint8_t *>(*descH), raw.size(), media.handler.subtype);
            return 0;
        });
    });
}

int32_t GetMediaSampleCount(Media theMedia) {
    return OnMedia(theMedia, int32_t(0), [](TrackRecord &, qtmoviefile::Media &media) {
        return ClampToTimeValue(media.samples.sampleCount);
    });
}

int32_t GetMediaDataSize(Media theMedia, TimeValue startTime, TimeValue duration) {
    return OnMedia(theMedia, int32_t(0), [&](TrackRecord &, qtmoviefile::Media &media) {
        // Added in 64 bits so that a start near the 32-bit limit cannot wrap. A negative duration
        // counts as 0 and gives 0 bytes; start -50 with duration 100 counts the samples in [0,
        // 50).
        return ClampToTimeValue(
            MediaBytesBetween(media, startTime, int64_t(startTime) + std::max<int64_t>(duration, 0)));
    });
}

}  // extern "C"
