// The Movie Toolbox's segment editing of tracks and movies, and the selection commands.
#include <algorithm>
#include <cmath>

#include "core/registry.h"
#include "core/time_scale.h"
#include "core/toolbox.h"
#include "editing/edit_lists.h"
#include "editing/editing_internal.h"
#include "editing/progress.h"
#include "editing/track_segments.h"
#include "moviefile/timing.h"
#include "movies/data_writer.h"

using qtcore::SetMoviesError;
using qtcore::ToolboxCall;
using qtmovies::MovieRecord;
using qtmovies::TrackRecord;

namespace qtediting {
namespace {

// Records the same code that it returns, noErr included, so a successful call replaces the error
// left by an earlier one.
template <class Body>
OSErr Reported(Body &&body) {
    const OSErr result = ToolboxCall(OSErr(paramErr), std::forward<Body>(body));
    SetMoviesError(result);
    return result;
}

// Looks at the signs only, so a zero duration passes. The upper bound is the caller's to test,
// because some calls measure against a track, some against the whole movie and some only against
// INT32_MAX.
bool ValidStretch(int64_t start, int64_t duration) { return start >= 0 && duration >= 0; }

// Uncompressed sound formats whose silence is all zero bytes (0x80 for unsigned 8-bit 'raw ').
bool SilenceByte(uint32_t format, uint16_t sampleSize, uint8_t &byte) {
    switch (format) {
    // Only 8-bit samples of this format have a known silence here; for other sizes the answer is
    // false and the byte must be ignored.
    case 0x72617720: byte = sampleSize == 8 ? 0x80 : 0; return sampleSize == 8;  // 'raw '
    case 0x74776F73:                                                             // 'twos'
    case 0x736F7774:                                                             // 'sowt'
    case 0x696E3234:                                                             // 'in24'
    case 0x696E3332:                                                             // 'in32'
    case 0x666C3332:                                                             // 'fl32'
    case 0x666C3634: byte = 0; return true;                                      // 'fl64'
    default: return false;
    }
}

// While media editing is open on a sound track of uncompressed samples, empty time is written as
// silent samples, so that players which skip empty edits in sound still play silence there. False
// when the track is no such track (the caller inserts an empty edit).
bool InsertSilence(TrackRecord &track, int64_t at, int64_t duration, OSErr &error) {
    qtmoviefile::Track &model = qtmovies::TrackModel(track);
    qtmoviefile::Media &media = model.media;
    // The silence goes into the track's first data file, so that path must be known. The test for
    // at least one sample also protects the lookup of the last sample below, whose result is
    // dereferenced without a check.
    if (track.editDepth == 0 || media.handler.subtype != SoundMediaType || media.descriptions.entries.empty() ||
        media.samples.sampleCount == 0 || track.dataPaths.empty() || track.dataPaths[0].empty())
        return false;
    const uint32_t index = uint32_t(media.descriptions.entries.size());
    const qtmoviefile::SampleDescription &description = media.descriptions.entries.back();
    const qtmoviefile::SampleInfo last = *qtmoviefile::SampleInfoAt(media.samples, media.samples.sampleCount - 1);
    uint8_t byte = 0;
    // The last sample stands as the model for the new ones. A duration of 1 means one sample is
    // one frame, which the frame count below relies on, and data reference 1 is the one that
    // belongs to dataPaths[0].
    if (!description.sound || description.sound->version > 1 || last.duration != 1 || description.dataRefIndex != 1 ||
        !SilenceByte(description.dataFormat, description.sound->sampleSize, byte))
        return false;
    const qtatoms::SoundFields &sound = *description.sound;
    // Version 1 descriptions may state the frame size themselves. Otherwise it is channels times
    // whole bytes per sample: 16-bit stereo gives 2 * 2 = 4. The lower bound of 1 keeps a sample
    // size under 8 bits from giving zero.
    const uint32_t frameBytes = sound.version == 1 && sound.bytesPerFrame != 0
                                    ? sound.bytesPerFrame
                                    : uint32_t(sound.channels) * std::max<uint32_t>(sound.sampleSize / 8, 1);
    const Scales scales = ScalesOf(track);
    // From movie units to media units, which are frames here: 300 units at movie scale 600 with
    // media scale 44100 give 22050 frames, or 88200 bytes at 4 bytes a frame.
    const int64_t frames = qtcore::ScaleTime(qtcore::Wide(duration), scales.media, scales.movie);
    // A stretch too short for one frame, or one needing more than 1 GiB of silence, is left to the
    // caller's empty edit. The limit also bounds the buffer allocated below.
    if (frames <= 0 || uint64_t(frames) * frameBytes > (1u << 30))
        return false;
    const std::string &path = track.dataPaths[0];
    // True together with an error means the case was handled and failed. The caller then returns
    // the error and does not fall back to an empty edit.
    if (path == track.movie->filePath && track.movie->fileReadOnly) {
        error = wrPermErr;
        return true;
    }
    // The track keeps its writer between calls; a new one is opened only when there is none yet or
    // it belongs to another path.
    if (!track.writer || track.writer->path != path)
        if ((error = qtmovies::OpenDataFileWriter(path, track.writer)) != noErr)
            return true;
    const std::vector<uint8_t> zeros(size_t(frames) * frameBytes, byte);
    uint64_t offset = 0;
    if ((error = track.writer->Append(zeros.data(), zeros.size(), offset)) != noErr)
        return true;
    // Must be read before AppendSamples moves the total: the old end of the media is where the
    // silence begins, and the edit below points there.
    const int64_t start = media.samples.totalDuration;
    qtmoviefile::AppendSamples(media.samples, offset, uint32_t(frames), frameBytes, 1, index, true);
    media.header.duration = uint64_t(media.samples.totalDuration);
    // The edit mixes two scales: its duration is in movie units, its start in media units. 0x10000
    // is a rate of 1.0 in 16.16 fixed point.
    Insert(qtmoviefile::MakeEditListExplicit(model, uint32_t(scales.movie)), at,
           {qtatoms::Edit{uint64_t(duration), start, 0x10000}}, scales);
    qtmoviefile::RefreshDurations(track.movie->model);
    return true;
}

// Measured in movie units, not media units, so the result compares directly with the times passed
// to the segment calls.
int64_t TrackLength(TrackRecord &track) {
    return TotalDuration(
        qtmoviefile::MakeEditListExplicit(qtmovies::TrackModel(track), track.movie->model.header.timeScale));
}

}  // namespace

// Puts each source track with media into a destination track of the same media type, making a new
// track where none is free, then shifts the destination tracks that received nothing. Tracks
// change one after another and an error returns midway, so the caller must be able to undo: the
// callers here hold an EditGuard or destroy the destination.
OSErr InsertMovieStretch(MovieRecord &source, MovieRecord &destination, int64_t srcIn, int64_t srcDuration,
                         int64_t dstIn, ProgressReport &progress) {
    // The two movies must differ, because the loop below walks the source's tracks while tracks
    // are changed and added in the destination.
    if (&source == &destination || !ValidStretch(srcIn, srcDuration) || dstIn < 0)
        return paramErr;
    const int64_t sourceLength = qtmovies::MovieDuration(source);
    if (srcIn + srcDuration > sourceLength)
        return invalidDuration;
    // Tested after the range, so an empty stretch that starts beyond the source's end is still an
    // error.
    if (srcDuration == 0)
        return noErr;
    const int64_t srcScale = source.model.header.timeScale, dstScale = destination.model.header.timeScale;
    if (srcScale <= 0 || dstScale <= 0)
        return paramErr;
    // The length in the destination's units: 1200 units at source scale 600 become 2000 at
    // destination scale 1000. srcIn and srcDuration stay in source units throughout, dstIn in
    // destination units.
    const int64_t inserted = qtcore::ScaleTime(qtcore::Wide(srcDuration), dstScale, srcScale);
    // The sums are made in 64 bits and held to 32, the width of the time values in the calls
    // below.
    if (dstIn > INT32_MAX || qtmovies::MovieDuration(destination) + inserted > INT32_MAX ||
        dstIn + inserted > INT32_MAX)
        return invalidDuration;
    // The destination's tracks are listed before the loop, so a track made for one source track is
    // not offered to the next, and `used` stops two source tracks from landing in the same one.
    // With two sound tracks in the source and one in the destination, the first goes into the
    // existing track and the second gets a new one.
    std::vector<uint32_t> used;
    std::vector<TrackRecord *> existing;
    for (const auto &t : destination.tracks)
        if (t->hasMedia)
            existing.push_back(t.get());
    for (const auto &sourceTrack : source.tracks) {
        if (!sourceTrack->hasMedia)
            continue;
        const qtmoviefile::Track &model = qtmovies::TrackModel(*sourceTrack);
        TrackRecord *target = nullptr;
        // The first free track of the same type wins, in the destination's track order; nothing
        // else about the media is compared here.
        for (TrackRecord *candidate : existing)
            if (std::find(used.begin(), used.end(), candidate->trackId) == used.end() &&
                qtmovies::TrackModel(*candidate).media.handler.subtype == model.media.handler.subtype) {
                target = candidate;
                break;
            }
        if (target == nullptr && (target = NewTrackLike(destination, model)) == nullptr)
            return memFullErr;
        used.push_back(target->trackId);
        const OSErr err = InsertStretch(*sourceTrack, *target, srcIn, srcDuration, dstIn,
                                        CopiesSamples(*sourceTrack, *target), progress);
        if (err != noErr)
            return err;
    }
    // Tracks that got nothing keep their place against the others.
    for (TrackRecord *track : existing)
        if (std::find(used.begin(), used.end(), track->trackId) == used.end() && dstIn < TrackLength(*track))
            Insert(qtmoviefile::MakeEditListExplicit(qtmovies::TrackModel(*track), uint32_t(dstScale)), dstIn,
                   {qtatoms::Edit{uint64_t(inserted), -1, 0x10000}}, ScalesOf(*track));
    qtmoviefile::RefreshDurations(destination.model);
    return noErr;
}

// Takes the stretch out of every track with media, so that what follows stays in step. The range
// is held against the movie's length, not each track's, so Remove may be given a stretch that
// reaches past the end of a shorter track. A bad range is refused before anything changes.
OSErr DeleteMovieStretch(MovieRecord &movie, int64_t start, int64_t duration) {
    if (!ValidStretch(start, duration) || start + duration > qtmovies::MovieDuration(movie))
        return invalidDuration;
    for (const auto &track : movie.tracks)
        if (track->hasMedia)
            Remove(qtmoviefile::MakeEditListExplicit(qtmovies::TrackModel(*track), movie.model.header.timeScale), start,
                   duration, ScalesOf(*track));
    qtmoviefile::RefreshDurations(movie.model);
    return noErr;
}

// A new movie without a file holding [start, start + duration) of `movie`, referring to its samples.
MovieRecord *CopyOfStretch(MovieRecord &movie, int64_t start, int64_t duration, OSErr &error) {
    // The copy takes the source's time scale, so the stretch keeps its length in units without
    // rounding.
    qtmoviefile::Movie model = qtmoviefile::NewMovie(movie.model.header.timeScale);
    std::copy(std::begin(movie.model.header.matrix), std::end(movie.model.header.matrix), model.header.matrix);
    model.header.rate = movie.model.header.rate;
    model.header.volume = movie.model.header.volume;
    MovieRecord *copy = qtmovies::CreateMovieRecord(std::move(model), "");
    if (copy == nullptr) {
        error = memFullErr;
        return nullptr;
    }
    // Tied to the source movie, never to the copy: the copy may be destroyed below while this
    // report is still open and has its close to send.
    ProgressReport progress(&movie, nullptr, progressOpCopy);
    // The copy has no tracks yet, so each source track with media gets a new one of its own.
    error = InsertMovieStretch(movie, *copy, start, duration, 0, progress);
    // A cancel by the progress procedure also arrives here as an error, and the half-filled copy
    // goes with it.
    if (error != noErr) {
        qtmovies::DestroyMovieRecord(copy);
        return nullptr;
    }
    return copy;
}

}  // namespace qtediting

using namespace qtediting;

extern "C" {

OSErr InsertTrackSegment(Track srcTrack, Track dstTrack, TimeValue srcIn, TimeValue srcDuration, TimeValue dstIn) {
    return Reported([&]() -> OSErr {
        TrackRecord *source = qtmovies::CheckTrack(srcTrack);
        TrackRecord *destination = qtmovies::CheckTrack(dstTrack);
        if (source == nullptr || destination == nullptr)
            return invalidTrack;
        if (!source->hasMedia || !destination->hasMedia)
            return invalidMedia;
        if (source == destination || !ValidStretch(srcIn, srcDuration) || dstIn < 0)
            return paramErr;
        // Widened to 64 bits before adding, since two large 32-bit times could overflow.
        if (int64_t(srcIn) + srcDuration > TrackLength(*source))
            return invalidDuration;
        if (srcDuration == 0)
            return noErr;
        // Set up after the checks and before the first change. Every return that skips Done leaves
        // the guard to put the destination back. The report is declared after the guard and so is
        // destroyed first: the procedure gets its close before the movie is restored.
        EditGuard guard(*destination->movie);
        ProgressReport progress(destination->movie, source->movie, progressOpInsertTrackSegment);
        const OSErr err = InsertStretch(*source, *destination, srcIn, srcDuration, dstIn,
                                        CopiesSamples(*source, *destination), progress);
        // The resulting length is tested after the insertion; a movie grown too long is given up
        // by returning without Done.
        if (err == noErr && qtmovies::MovieDuration(*destination->movie) >= INT32_MAX)
            return invalidDuration;
        if (err == noErr)
            guard.Done();
        return err;
    });
}

// Opens a gap in one track and moves what follows it later; the other tracks keep their times. In
// a sound track with media editing open, the gap may be filled with real silent samples instead of
// an empty edit.
OSErr InsertEmptyTrackSegment(Track dstTrack, TimeValue dstIn, TimeValue dstDuration) {
    return Reported([&]() -> OSErr {
        TrackRecord *track = qtmovies::CheckTrack(dstTrack);
        if (track == nullptr)
            return invalidTrack;
        if (!ValidStretch(dstIn, dstDuration))
            return paramErr;
        if (int64_t(qtmovies::MovieDuration(*track->movie)) + dstDuration >= INT32_MAX)
            return invalidDuration;
        OSErr silence = noErr;
        // Silence is tried only inside the track or right at its end. When InsertSilence answers
        // true, `silence` holds its outcome, noErr or the error; when false, nothing was changed
        // and the empty edit below does the work.
        if (dstIn <= TrackLength(*track) && InsertSilence(*track, dstIn, dstDuration, silence))
            return silence;
        Insert(qtmoviefile::MakeEditListExplicit(qtmovies::TrackModel(*track), track->movie->model.header.timeScale),
               dstIn, {qtatoms::Edit{uint64_t(dstDuration), -1, 0x10000}}, ScalesOf(*track));
        qtmoviefile::RefreshDurations(track->movie->model);
        return noErr;
    });
}

OSErr DeleteTrackSegment(Track theTrack, TimeValue startTime, TimeValue duration) {
    return Reported([&]() -> OSErr {
        TrackRecord *track = qtmovies::CheckTrack(theTrack);
        if (track == nullptr)
            return invalidTrack;
        // Held against this track's own length, which may be shorter than the movie's; a stretch
        // past the track's end is refused, not trimmed.
        if (!ValidStretch(startTime, duration) || int64_t(startTime) + duration > TrackLength(*track))
            return invalidDuration;
        Remove(qtmoviefile::MakeEditListExplicit(qtmovies::TrackModel(*track), track->movie->model.header.timeScale),
               startTime, duration, ScalesOf(*track));
        qtmoviefile::RefreshDurations(track->movie->model);
        return noErr;
    });
}

// Stretches or squeezes part of one track to a new duration by changing its edit list; the samples
// are not touched, and the movie's other tracks are not scaled along.
OSErr ScaleTrackSegment(Track theTrack, TimeValue startTime, TimeValue oldDuration, TimeValue newDuration) {
    return Reported([&]() -> OSErr {
        TrackRecord *track = qtmovies::CheckTrack(theTrack);
        if (track == nullptr)
            return invalidTrack;
        // The growth is judged from the movie's length: at 5000 units, scaling 1000 to 3000 counts
        // as 7000. Both durations must be positive, as neither nothing nor an infinite speed can
        // be expressed as a rate.
        if (startTime < 0 || oldDuration <= 0 || newDuration <= 0 ||
            int64_t(startTime) + oldDuration > TrackLength(*track) ||
            qtmovies::MovieDuration(*track->movie) - int64_t(oldDuration) + newDuration >= INT32_MAX)
            return invalidDuration;
        Scale(qtmoviefile::MakeEditListExplicit(qtmovies::TrackModel(*track), track->movie->model.header.timeScale),
              startTime, oldDuration, newDuration, ScalesOf(*track));
        qtmoviefile::RefreshDurations(track->movie->model);
        return noErr;
    });
}

OSErr InsertMovieSegment(Movie srcMovie, Movie dstMovie, TimeValue srcIn, TimeValue srcDuration, TimeValue dstIn) {
    return Reported([&]() -> OSErr {
        MovieRecord *source = qtmovies::CheckMovie(srcMovie);
        MovieRecord *destination = qtmovies::CheckMovie(dstMovie);
        if (source == nullptr || destination == nullptr)
            return invalidMovie;
        // The ranges are checked inside InsertMovieStretch, so the guard already stands when they
        // fail; it then simply ends without Done.
        EditGuard guard(*destination);
        ProgressReport progress(destination, source, progressOpInsertMovieSegment);
        const OSErr err = InsertMovieStretch(*source, *destination, srcIn, srcDuration, dstIn, progress);
        if (err == noErr)
            guard.Done();
        return err;
    });
}

OSErr InsertEmptyMovieSegment(Movie dstMovie, TimeValue dstIn, TimeValue dstDuration) {
    return Reported([&]() -> OSErr {
        MovieRecord *movie = qtmovies::CheckMovie(dstMovie);
        if (movie == nullptr)
            return invalidMovie;
        if (!ValidStretch(dstIn, dstDuration))
            return paramErr;
        if (qtmovies::MovieDuration(*movie) + int64_t(dstDuration) >= INT32_MAX)
            return invalidDuration;
        // Sound tracks get an empty edit here too, without the silent samples of
        // InsertEmptyTrackSegment. A track that ends exactly at dstIn receives the gap as its
        // tail; one that ends earlier stays as it is.
        for (const auto &track : movie->tracks)
            if (track->hasMedia && dstIn <= TrackLength(*track))
                Insert(qtmoviefile::MakeEditListExplicit(qtmovies::TrackModel(*track), movie->model.header.timeScale),
                       dstIn, {qtatoms::Edit{uint64_t(dstDuration), -1, 0x10000}}, ScalesOf(*track));
        qtmoviefile::RefreshDurations(movie->model);
        return noErr;
    });
}

OSErr DeleteMovieSegment(Movie theMovie, TimeValue startTime, TimeValue duration) {
    return Reported([&]() -> OSErr {
        MovieRecord *movie = qtmovies::CheckMovie(theMovie);
        return movie == nullptr ? OSErr(invalidMovie) : DeleteMovieStretch(*movie, startTime, duration);
    });
}

OSErr ScaleMovieSegment(Movie theMovie, TimeValue startTime, TimeValue oldDuration, TimeValue newDuration) {
    return Reported([&]() -> OSErr {
        MovieRecord *movie = qtmovies::CheckMovie(theMovie);
        if (movie == nullptr)
            return invalidMovie;
        const int64_t length = qtmovies::MovieDuration(*movie);
        // Unlike a track that is too short, a stretch beyond the end of the movie itself is
        // refused.
        if (startTime < 0 || oldDuration <= 0 || newDuration <= 0 || int64_t(startTime) + oldDuration > length ||
            length - int64_t(oldDuration) + newDuration >= INT32_MAX)
            return invalidDuration;
        for (const auto &track : movie->tracks) {
            if (!track->hasMedia)
                continue;
            // Tracks that end inside the stretch scale the part they have.
            const int64_t trackLength = TrackLength(*track);
            if (startTime >= trackLength)
                continue;
            const int64_t part = std::min<int64_t>(oldDuration, trackLength - startTime);
            // The part keeps the ratio of the whole stretch: when 1000 units become 500, a track
            // with only 300 of them gets 150. A tiny part can round to 0, as 1 unit does when 1000
            // become 100, so at least 1 is passed on.
            const int64_t scaled = qtcore::ScaleTime(qtcore::Wide(part), newDuration, oldDuration);
            Scale(qtmoviefile::MakeEditListExplicit(qtmovies::TrackModel(*track), movie->model.header.timeScale),
                  startTime, part, std::max<int64_t>(scaled, 1), ScalesOf(*track));
        }
        qtmoviefile::RefreshDurations(movie->model);
        return noErr;
    });
}

Movie CopyMovieSelection(Movie theMovie) {
    return ToolboxCall(Movie(nullptr), [&]() -> Movie {
        MovieRecord *movie = qtmovies::CheckMovie(theMovie);
        if (movie == nullptr)
            return nullptr;
        const qtatoms::MovieHeader &header = movie->model.header;
        // With nothing selected there is no movie to make; the answer is null, and no error is
        // recorded here.
        if (header.selectionDuration <= 0)
            return nullptr;
        OSErr error = noErr;
        MovieRecord *copy = CopyOfStretch(*movie, header.selectionTime, header.selectionDuration, error);
        SetMoviesError(error);
        return copy ? qtcore::ReferenceOf<Movie>(copy->token) : nullptr;
    });
}

// Copies first and deletes second, so a copy that fails or is cancelled leaves the movie whole. If
// the deletion fails, the copy is destroyed as well, and the caller gets either both effects or a
// null movie.
Movie CutMovieSelection(Movie theMovie) {
    return ToolboxCall(Movie(nullptr), [&]() -> Movie {
        MovieRecord *movie = qtmovies::CheckMovie(theMovie);
        if (movie == nullptr)
            return nullptr;
        qtatoms::MovieHeader &header = movie->model.header;
        if (header.selectionDuration <= 0)
            return nullptr;
        OSErr error = noErr;
        MovieRecord *copy = CopyOfStretch(*movie, header.selectionTime, header.selectionDuration, error);
        if (copy != nullptr &&
            (error = DeleteMovieStretch(*movie, header.selectionTime, header.selectionDuration)) != noErr) {
            qtmovies::DestroyMovieRecord(copy);
            copy = nullptr;
        }
        // The selected material is gone, so the selection shrinks to a point; its start time
        // stays, marking where the cut was made.
        if (copy != nullptr)
            header.selectionDuration = 0;
        SetMoviesError(error);
        return copy ? qtcore::ReferenceOf<Movie>(copy->token) : nullptr;
    });
}

// Deletes like CutMovieSelection but makes no copy and starts no progress report. An empty
// selection counts as success.
void ClearMovieSelection(Movie theMovie) {
    Reported([&]() -> OSErr {
        MovieRecord *movie = qtmovies::CheckMovie(theMovie);
        if (movie == nullptr)
            return invalidMovie;
        qtatoms::MovieHeader &header = movie->model.header;
        if (header.selectionDuration <= 0)
            return noErr;
        const OSErr err = DeleteMovieStretch(*movie, header.selectionTime, header.selectionDuration);
        if (err == noErr)
            header.selectionDuration = 0;
        return err;
    });
}

// Replaces the selection with the whole of the source movie, or inserts at the selection's start
// when nothing is selected. The source is left as it is.
void PasteMovieSelection(Movie theMovie, Movie src) {
    Reported([&]() -> OSErr {
        MovieRecord *movie = qtmovies::CheckMovie(theMovie);
        MovieRecord *source = qtmovies::CheckMovie(src);
        if (movie == nullptr || source == nullptr)
            return invalidMovie;
        if (movie == source)
            return paramErr;
        // One guard spans the deletion and the insertion, so a paste that fails or is cancelled
        // also brings back the material it was to replace.
        EditGuard guard(*movie);
        qtatoms::MovieHeader &header = movie->model.header;
        const int32_t at = header.selectionTime;
        if (header.selectionDuration > 0) {
            const OSErr err = DeleteMovieStretch(*movie, at, header.selectionDuration);
            if (err != noErr)
                return err;
        }
        ProgressReport progress(movie, source, progressOpPaste);
        const int64_t length = qtmovies::MovieDuration(*source);
        const OSErr err = InsertMovieStretch(*source, *movie, 0, length, at, progress);
        if (err != noErr)
            return err;
        // The selection ends up covering what was pasted, converted to this movie's units: 1200
        // units at source scale 600 select 2000 at scale 1000. The lower bound of 1 matters for an
        // empty source, because InsertMovieStretch returns success for a zero length before it
        // looks at the scales.
        header.selectionTime = at;
        header.selectionDuration = int32_t(qtcore::ScaleTime(qtcore::Wide(length), header.timeScale,
                                                             std::max<uint32_t>(source->model.header.timeScale, 1)));
        guard.Done();
        return noErr;
    });
}

void SetMovieProgressProc(Movie theMovie, MovieProgressUPP p, long refcon) {
    Reported([&]() -> OSErr {
        MovieRecord *movie = qtmovies::CheckMovie(theMovie);
        if (movie == nullptr)
            return invalidMovie;
        // Only stored here. Null turns the reports off and the -1 marker selects the terminal bar.
        // A report already under way keeps the procedure and refcon it took when it was
        // constructed.
        movie->progressProc = p;
        movie->progressRefcon = refcon;
        return noErr;
    });
}

}  // extern "C"
