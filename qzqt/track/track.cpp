// QTTrack: a track of an editable movie, its properties, sample search, data size and removal.
// After Delete() the record's track is cleared and every member gives 0, False or "" and does
// nothing, so that no member ever reaches a disposed track.
#include "track/track.h"

#include "class/describe.h"
#include "class/quicktime_flags.h"
#include "convert/convert.h"
#include "host/host.h"
#include "movierecord/editable_movie.h"
#include "qt/movies.h"
#include "track/track_classes.h"
#include "track/track_editing.h"

namespace qztrack {

using namespace qzclass;
using namespace qzconvert;
using namespace qzhost;
using namespace qzmovierecord;

namespace {

// This is 1.0 in 16.16 fixed point. Being positive, it makes the interesting-time search below run
// forward through the track.
constexpr Fixed kNormalRate = 0x10000;

// Describes one search for SearchTrack: the nextTime flags say what counts as a hit, and fromStart
// says where to begin looking.
struct SampleSearch {
    int16_t flags;
    bool fromStart;  // time 0; otherwise the owning movie's cached current time
};

// The track of a live object, or null (none, or deleted).
Track TrackOf(QZObject instance) {
    const QTTrackRecord *record = QTTrackOf(instance);
    return record != nullptr ? record->track : nullptr;
}

// Goes through TrackOf, so a deleted track gives a null media as well, and a getter needs only the
// one null test.
Media MediaOf(QZObject instance) {
    Track track = TrackOf(instance);
    return track != nullptr ? GetTrackMedia(track) : nullptr;
}

// This does not look at the track: the owner can still be found after Delete(), because
// movieObject stays set until DestroyTrack. Callers that need a live track must test it
// themselves.
EditableMovieRecord *OwningMovieOf(QZObject instance) {
    const QTTrackRecord *record = QTTrackOf(instance);
    return record != nullptr ? EditableMovieOf(record->movieObject) : nullptr;
}

// Moves the owning movie's cached time to what the search finds. No further sample (QuickTime
// answers -1) or a failed search leaves it at the movie's end, so a walk until EOF ends.
void SearchTrack(QZObject instance, SampleSearch search) {
    Track track = TrackOf(instance);
    EditableMovieRecord *owner = OwningMovieOf(instance);
    if (track == nullptr || owner == nullptr)
        return;
    // Preset to the movie's end, so that a search that writes nothing still leaves a usable time.
    TimeValue found = GetMovieDuration(owner->movie);
    // The cached time and the times passed to the search are both in the movie's time scale, so no
    // conversion is needed.
    const TimeValue start = search.fromStart ? 0 : owner->currentTime;
    GetTrackNextInterestingTime(track, search.flags, start, kNormalRate, &found, nullptr);
    // GetMoviesError reports on the latest Movie Toolbox call, so no other such call may come
    // between the search and this test.
    if (GetMoviesError() != noErr || found < 0)
        found = GetMovieDuration(owner->movie);
    owner->currentTime = found;
}

double GetDuration(QZObject instance, int32_t) noexcept {
    Track track = TrackOf(instance);
    if (track == nullptr)
        return 0.0;
    // A track's duration is counted in its movie's time scale, not its media's: 1200 units at a
    // scale of 600 are 2.0 seconds.
    return TimeToSeconds(GetTrackDuration(track), GetMovieTimeScale(GetTrackMovie(track)));
}

Boolean GetEnabled(QZObject instance, int32_t) noexcept {
    Track track = TrackOf(instance);
    return track != nullptr && GetTrackEnabled(track) != 0 ? 1 : 0;
}

void SetEnabled(QZObject instance, int32_t, Boolean value) noexcept {
    Track track = TrackOf(instance);
    if (track == nullptr)
        return;
    SetTrackEnabled(track, value != 0 ? 1 : 0);
    CountMovieChange(OwningMovieOf(instance));
}

QZString GetMediaType(QZObject instance, int32_t) noexcept {
    if (TrackOf(instance) == nullptr)
        return nullptr;
    // Starts at 0 so that the conversion below gets a defined value even if the handler
    // description fills in nothing.
    OSType mediaType = 0;
    GetMediaHandlerDescription(MediaOf(instance), &mediaType, nullptr, nullptr);
    return OSTypeToString(mediaType);
}

// The offset is in units of the movie's time scale, not in seconds as Duration is. The setter
// takes the same units.
int32_t GetOffset(QZObject instance, int32_t) noexcept {
    Track track = TrackOf(instance);
    return track != nullptr ? GetTrackOffset(track) : 0;
}

void SetOffset(QZObject instance, int32_t, int32_t offset) noexcept {
    if (Track track = TrackOf(instance))
        SetTrackOffset(track, offset);
}

int32_t GetTimeScale(QZObject instance, int32_t) noexcept {
    Media media = MediaOf(instance);
    return media != nullptr ? GetMediaTimeScale(media) : 0;
}

void SetTimeScale(QZObject instance, int32_t, int32_t timeScale) noexcept {
    if (TrackOf(instance) == nullptr)
        return;
    SetMediaTimeScale(MediaOf(instance), timeScale);
    CountMovieChange(OwningMovieOf(instance));
}

// Counted in the media's own time scale, the one GetTimeScale returns: 3000 units at a scale of
// 600 are 5 seconds of media.
int32_t GetTimeDuration(QZObject instance, int32_t) noexcept {
    Media media = MediaOf(instance);
    return media != nullptr ? GetMediaDuration(media) : 0;
}

int32_t GetID(QZObject instance, int32_t) noexcept {
    Track track = TrackOf(instance);
    return track != nullptr ? GetTrackID(track) : 0;
}

void FindFirstSample(QZObject instance) noexcept {
    // nextTimeEdgeOK lets a sample that begins exactly at time 0 count as found. Without it the
    // search would pass over that sample to the next one.
    SearchTrack(instance, {nextTimeMediaSample | nextTimeEdgeOK, true});
}

// Goes on from the owner's cached time. No edge flag is given, so the sample already found there
// is not found again and the walk advances.
void FindNextSample(QZObject instance) noexcept {
    // Stepping follows what the track shows; QuickTime before 2.1 has only the media sample flag.
    SearchTrack(instance, {static_cast<int16_t>(hasQuickTime21 ? nextTimeStep : nextTimeMediaSample), false});
}

void FindFirstKeyFrame(QZObject instance) noexcept {
    SearchTrack(instance, {nextTimeSyncSample | nextTimeEdgeOK, true});
}

void FindNextKeyFrame(QZObject instance) noexcept { SearchTrack(instance, {nextTimeSyncSample, false}); }

// Both arguments go to QuickTime as raw time values, unlike the seconds that DeleteTrackSegment
// takes.
int32_t DataSize(QZObject instance, int32_t startTime, int32_t durationTime) noexcept {
    Track track = TrackOf(instance);
    return track != nullptr ? GetTrackDataSize(track, startTime, durationTime) : 0;
}

// Removes the track from the movie but leaves the object alive. Its lock on the movie is kept
// until DestroyTrack runs.
void Delete(QZObject instance) noexcept {
    QTTrackRecord *record = QTTrackOf(instance);
    if (record == nullptr || record->track == nullptr)
        return;
    DisposeMovieTrack(record->track);
    // Cleared straight after the disposal: TrackOf now answers null, and a second Delete() returns
    // at the test above.
    record->track = nullptr;
    if (EditableMovieRecord *owner = EditableMovieOf(record->movieObject)) {
        owner->changed = 1;
        CountMovieChange(owner);
    }
}

// Gives back the lock that NewTrackObject took. The track itself is not disposed here, since it
// belongs to the movie and outlives this object.
void DestroyTrack(QZObject instance) noexcept {
    if (QTTrackRecord *record = QTTrackOf(instance)) {
        HOSKUnlockObject(record->movieObject);
        record->movieObject = nullptr;
    }
}

// Each row gives the getter and then the setter; a null setter leaves the property without a way
// to write it.
PropertyDescription kProperties[] = {
    {0, "Duration", "Double", 0, AsHandler(&GetDuration), nullptr, 0, {}},
    {0, "Enabled", "Boolean", 0, AsHandler(&GetEnabled), AsHandler(&SetEnabled), 0, {}},
    {0, "MediaType", "String", 0, AsHandler(&GetMediaType), nullptr, 0, {}},
    {0, "TrackOffset", "Integer", 0, AsHandler(&GetOffset), AsHandler(&SetOffset), 0, {}},
    {0, "TimeScale", "Integer", 0, AsHandler(&GetTimeScale), AsHandler(&SetTimeScale), 0, {}},
    {0, "TimeDuration", "Integer", 0, AsHandler(&GetTimeDuration), nullptr, 0, {}},
    {0, "TrackID", "Integer", 0, AsHandler(&GetID), nullptr, 0, {}},
};

// The parameters in each declaration text must keep the order and types of the handler's own,
// after the instance. DeleteTrackSegment here is this namespace's function from track_editing, not
// QuickTime's of the same name.
MethodDescription kMethods[] = {
    {AsHandler(&FindFirstSample), 0, "FindFirstSample()", 0},
    {AsHandler(&FindNextSample), 0, "FindNextSample()", 0},
    {AsHandler(&FindFirstKeyFrame), 0, "FindFirstKeyFrame()", 0},
    {AsHandler(&FindNextKeyFrame), 0, "FindNextKeyFrame()", 0},
    {AsHandler(&DataSize), 0, "DataSize(startTime as integer, durationTime As Integer) As Integer", 0},
    {AsHandler(&DeleteTrackSegment), 0, "DeleteTrackSegment(startTime As Double, duration As Double)", 0},
    {AsHandler(&Delete), 0, "Delete()", 0},
};

ClassDescription DescribeQTTrack() {
    ClassDescription description = DescribeClass("QTTrack", nullptr, sizeof(QTTrackRecord), kProperties, kMethods);
    description.destructor = &DestroyTrack;
    return description;
}

}  // namespace

// Defined after the two tables in the same file, so they are initialized before DescribeQTTrack
// reads them.
ClassDescription gQTTrackClass = DescribeQTTrack();

QTTrackRecord *QTTrackOf(QZObject trackObject) {
    return static_cast<QTTrackRecord *>(ClassData(trackObject, &gQTTrackClass));
}

// className chooses the concrete track class; the QTTrack part is filled in the same way for each.
QZObject NewTrackObject(const char *className, QZObject movieObject, Track track) {
    QZObject object = PluginNewInstance(className);
    QTTrackRecord *record = QTTrackOf(object);
    // Unlocked while its record is still empty, the new object releases nothing of the movie's.
    if (record == nullptr || !HOSKLockObject(movieObject)) {
        HOSKUnlockObject(object);
        return nullptr;
    }
    // The fields are set only once the lock is held, so a stored movieObject stands for one lock
    // that DestroyTrack has to release.
    record->track = track;
    record->movieObject = movieObject;
    return object;
}

}  // namespace qztrack
