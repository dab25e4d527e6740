// Track segment editing. The copying methods open or close media editing on this track for the
// edit (open: QuickTime copies the samples; closed: the edit refers to the source's) and put it back
// as it was once the edit succeeded.
#include "track/track_editing.h"

#include "convert/convert.h"
#include "movierecord/editable_movie.h"
#include "qt/movies.h"
#include "track/sound_track.h"
#include "track/track.h"
#include "track/video_track.h"

namespace qztrack {

using namespace qzconvert;
using namespace qzmovierecord;

namespace {

// QuickTime takes a procedure pointer of -1 as a request for its own standard progress display.
const MovieProgressUPP kDefaultProgress = reinterpret_cast<MovieProgressUPP>(intptr_t(-1));

// Chooses which subclass record holds the media editing flag, and whether editStartDuration has to
// be kept up.
enum class Kind { Video, Sound };

// Gathers what an edit needs for the length of one call. The last two members point into the
// object's own record, so writing through them changes the object's state.
struct Target {
    Track track = nullptr;
    Media media = nullptr;
    EditableMovieRecord *owner = nullptr;
    uint8_t *mediaEditing = nullptr;
    int32_t *editStartDuration = nullptr;  // video only
};

// This object's track, media, owning movie record and subclass flags; false when any is missing.
bool TargetOf(QZObject instance, Kind kind, Target &target) {
    const QTTrackRecord *record = QTTrackOf(instance);
    if (record == nullptr || record->track == nullptr)
        return false;
    target.track = record->track;
    target.media = GetTrackMedia(record->track);
    target.owner = EditableMovieOf(record->movieObject);
    if (kind == Kind::Video) {
        QTVideoTrackRecord *video = QTVideoTrackOf(instance);
        if (video == nullptr)
            return false;
        target.mediaEditing = &video->mediaEditing;
        target.editStartDuration = &video->editStartDuration;
    } else {
        QTSoundTrackRecord *sound = QTSoundTrackOf(instance);
        if (sound == nullptr)
            return false;
        target.mediaEditing = &sound->mediaEditing;
    }
    // Some members may already be filled when this is false, so a caller may use the target only
    // after a true result.
    return target.media != nullptr && target.owner != nullptr;
}

// Changes the media's editing state and the object's flag together. AppendPicture opens editing
// only when the flag is clear, and the video destructor closes it only when it is set, so the two
// must agree.
void SetMediaEditing(Target &target, bool open) {
    if (open)
        BeginMediaEdits(target.media);
    else
        EndMediaEdits(target.media);
    *target.mediaEditing = open ? 1 : 0;
}

// Converts seconds to the time scale of the movie the track is in: 2.5 seconds at a scale of 600
// become 1500.
TimeValue InScaleOf(Track track, double seconds) {
    return SecondsToTimeValue(seconds, GetMovieTimeScale(GetTrackMovie(track)));
}

// Inserts (or with `append` adds at the end) a stretch of the source track, inside the copy bracket.
void CopySegment(QZObject instance, Kind kind, QZObject sourceTrack, double sourcePosition, double sourceDuration,
                 double destinationPosition, bool append, Boolean copyMedia, Boolean showProgress) {
    const QTTrackRecord *sourceRecord = sourceTrack != nullptr ? QTTrackOf(sourceTrack) : nullptr;
    Target target;
    if (sourceRecord == nullptr || sourceRecord->track == nullptr || !TargetOf(instance, kind, target))
        return;
    Track source = sourceRecord->track;
    // Read before the next line overwrites the flag. Editing may already be open here, for example
    // after AppendPicture.
    const bool wasEditing = *target.mediaEditing != 0;
    SetMediaEditing(target, copyMedia != 0);
    if (kind == Kind::Video) {
        *target.editStartDuration = GetMediaDuration(target.media);
        target.owner->changed = 1;
    }
    if (showProgress)
        SetMovieProgressProc(GetTrackMovie(source), kDefaultProgress, 0);
    // The source stretch is measured in the source movie's scale and the destination in the target
    // movie's. Two seconds from a movie at 600, placed at second 3 of a movie at 1000, give a
    // length of 1200 and a position of 3000.
    const TimeValue sourceIn = InScaleOf(source, sourcePosition);
    const TimeValue sourceLength = InScaleOf(source, sourceDuration);
    // For an append, the track's duration is already in its movie's scale and needs no conversion.
    TimeValue destinationIn = append ? GetTrackDuration(target.track) : InScaleOf(target.track, destinationPosition);
    // Taken before anything is inserted, because the empty segment added below would change the
    // answer.
    const bool empty = GetTrackDuration(target.track) == 0;
    // An empty sound track takes the time scale of the sound it receives.
    if (kind == Kind::Sound && empty)
        SetMediaTimeScale(target.media, GetMediaTimeScale(GetTrackMedia(source)));
    // An empty track is first filled with empty time up to the destination, so that the stretch
    // starts where asked: at second 3 and a scale of 600, 1800 empty units come before it. An
    // append to an empty track lands at 0 and needs none.
    if (!append && empty && InsertEmptyTrackSegment(target.track, 0, destinationIn) != noErr)
        return;
    if (InsertTrackSegment(source, target.track, sourceIn, sourceLength, destinationIn) != noErr)
        return;
    // Brings back the editing state found on entry, so frames can go on being appended if editing
    // was open.
    SetMediaEditing(target, wasEditing);
    // The copied samples are already in the track, so the start mark moves past them; otherwise
    // the destructor would insert them again. If a copy takes the media from 900 to 1200 and later
    // frames reach 1300, only 1200 to 1300 is left to insert.
    if (kind == Kind::Video)
        *target.editStartDuration = GetMediaDuration(target.media);
    target.owner->changed = 1;
    CountMovieChange(target.owner);
}

}  // namespace

void InsertVideoTrackSegment(QZObject instance, QZObject sourceTrack, double sourcePosition, double sourceDuration,
                             double destinationPosition, Boolean copyMedia, Boolean showProgress) noexcept {
    CopySegment(instance, Kind::Video, sourceTrack, sourcePosition, sourceDuration, destinationPosition, false,
                copyMedia, showProgress);
}

void AppendVideoTrackSegment(QZObject instance, QZObject sourceTrack, double sourcePosition, double sourceDuration,
                             Boolean copyMedia, Boolean showProgress) noexcept {
    // The position of 0 is only a filler: with append true, CopySegment takes the track's end
    // instead.
    CopySegment(instance, Kind::Video, sourceTrack, sourcePosition, sourceDuration, 0, true, copyMedia, showProgress);
}

// The sound variants differ only in Kind: CopySegment then keeps no start mark and may give the
// receiving media a new time scale.
void InsertSoundTrackSegment(QZObject instance, QZObject sourceTrack, double sourcePosition, double sourceDuration,
                             double destinationPosition, Boolean copyMedia, Boolean showProgress) noexcept {
    CopySegment(instance, Kind::Sound, sourceTrack, sourcePosition, sourceDuration, destinationPosition, false,
                copyMedia, showProgress);
}

void AppendSoundTrackSegment(QZObject instance, QZObject sourceTrack, double sourcePosition, double sourceDuration,
                             Boolean copyMedia, Boolean showProgress) noexcept {
    CopySegment(instance, Kind::Sound, sourceTrack, sourcePosition, sourceDuration, 0, true, copyMedia, showProgress);
}

// Needs no source track; position and duration are both converted in the scale of this track's own
// movie.
void InsertEmptySoundTrackSegment(QZObject instance, double thePosition, double theDuration) noexcept {
    Target target;
    if (!TargetOf(instance, Kind::Sound, target))
        return;
    const bool wasEditing = *target.mediaEditing != 0;
    SetMediaEditing(target, true);
    // With media editing open the layer writes uncompressed sound's empty time as silent samples.
    if (InsertEmptyTrackSegment(target.track, InScaleOf(target.track, thePosition),
                                InScaleOf(target.track, theDuration)) != noErr)
        return;
    SetMediaEditing(target, wasEditing);
    target.owner->changed = 1;
    CountMovieChange(target.owner);
}

// Serves every track class, so it reads the QTTrack record directly instead of using TargetOf,
// which needs a video or sound record. The owner may therefore be null here and is tested before
// it is marked.
void DeleteTrackSegment(QZObject instance, double startTime, double duration) noexcept {
    const QTTrackRecord *record = QTTrackOf(instance);
    if (record == nullptr || record->track == nullptr)
        return;
    Media media = GetTrackMedia(record->track);
    EditableMovieRecord *owner = EditableMovieOf(record->movieObject);
    BeginMediaEdits(media);
    // The leading :: reaches QuickTime's function; the bare name would find this one. The owner is
    // marked as changed only when the deletion succeeds.
    if (::DeleteTrackSegment(record->track, InScaleOf(record->track, startTime), InScaleOf(record->track, duration)) ==
            noErr &&
        owner != nullptr)
        owner->changed = 1;
    EndMediaEdits(media);
    CountMovieChange(owner);
}

}  // namespace qztrack
