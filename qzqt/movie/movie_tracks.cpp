// Track objects for the tracks of an EditableMovie, and new video and sound tracks.
#include "movie/movie_tracks.h"

#include "convert/convert.h"
#include "movierecord/editable_movie.h"
#include "qt/memory.h"
#include "qt/movies.h"
#include "track/sound_track.h"
#include "track/track.h"
#include "track/video_track.h"

namespace qzmovie {

using namespace qzconvert;
using namespace qzmovierecord;
using namespace qztrack;

namespace {

constexpr int16_t kFullVolume = 256;
constexpr TimeScale kNewSoundTimeScale = 44100;
constexpr uint32_t kNewSoundSampleRate = 0xAC440000;  // 44100.0 in 16.16
constexpr OSType kNoCompression = 0x4E4F4E45;         // 'NONE'

// The movie's track at the index when its media is of the type; null otherwise.
Track TrackWithMedia(const EditableMovieRecord *record, int32_t index, OSType mediaType, Media *media) {
    Track track = GetMovieIndTrack(record->movie, index);
    if (track == nullptr)
        return nullptr;
    *media = GetTrackMedia(track);
    if (*media == nullptr)
        return nullptr;
    OSType type = 0;
    GetMediaHandlerDescription(*media, &type, nullptr, nullptr);
    return type == mediaType ? track : nullptr;
}

// The rhythm of the frames already in the media, so that appended frames continue it: the
// media's time scale and the mean duration of its samples. A media without samples gets
// frames of a fifteenth of a second.
void ReadFrameTiming(Media media, QTVideoTrackRecord *video) {
    const TimeScale scale = GetMediaTimeScale(media);
    const int32_t samples = GetMediaSampleCount(media);
    const TimeValue duration = GetMediaDuration(media);
    int32_t frameDuration = 0;
    if (samples > 0 && duration > 0)
        frameDuration = static_cast<int32_t>((int64_t(duration) + samples / 2) / samples);
    else if (scale > 0)
        frameDuration = scale / 15;
    video->timeScale = scale;
    video->frameDuration = frameDuration > 0 ? frameDuration : 1;
}

// The codec of the frames the media holds, from its latest sample description: frames appended in a
// new session continue with it unless the host program chooses another.
void ReadCompressionType(Media media, QTVideoTrackRecord *video) {
    const int32_t count = GetMediaSampleDescriptionCount(media);
    Handle description = count > 0 ? NewHandle(0) : nullptr;
    if (description == nullptr)
        return;
    GetMediaSampleDescription(media, count, description);
    if (GetHandleSize(description) >= Size(sizeof(SampleDescription)))
        video->codecType = reinterpret_cast<const SampleDescription *>(*description)->dataFormat;
    DisposeHandle(description);
}

void StoreDimensions(Track track, QTVideoTrackRecord *video) {
    Fixed width = 0;
    Fixed height = 0;
    GetTrackDimensions(track, &width, &height);
    video->width = width >> 16;
    video->height = height >> 16;
}

}  // namespace

QZObject EditableMovieTrack(QZObject instance, int32_t index) noexcept {
    const EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return nullptr;
    Track track = GetMovieIndTrack(record->movie, index);
    if (track == nullptr)
        return nullptr;
    return NewTrackObject("QTTrack", instance, track);
}

QZObject EditableMovieSoundTrack(QZObject instance, int32_t index) noexcept {
    const EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return nullptr;
    Media media = nullptr;
    Track track = TrackWithMedia(record, index, SoundMediaType, &media);
    if (track == nullptr)
        return nullptr;
    QZObject object = NewTrackObject("QTSoundTrack", instance, track);
    QTSoundTrackRecord *sound = QTSoundTrackOf(object);
    // A media without a sound description leaves the record as the host made it, all zero.
    if (sound != nullptr && ReadSoundFormat(media, sound)) {
        sound->mediaEditing = 1;
        ReadSoundLevels(media, sound);
    }
    return object;
}

QZObject EditableMovieVideoTrack(QZObject instance, int32_t index) noexcept {
    const EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return nullptr;
    Media media = nullptr;
    Track track = TrackWithMedia(record, index, VideoMediaType, &media);
    if (track == nullptr)
        return nullptr;
    QZObject object = NewTrackObject("QTVideoTrack", instance, track);
    QTVideoTrackRecord *video = QTVideoTrackOf(object);
    if (video == nullptr)
        return object;
    ReadFrameTiming(media, video);
    ReadCompressionType(media, video);
    StoreDimensions(track, video);
    BeginMediaEdits(media);
    video->mediaEditing = 1;
    video->editStartDuration = GetMediaDuration(media);
    return object;
}

QZObject EditableMovieNewVideoTrack(QZObject instance, int32_t width, int32_t height, int32_t timeScale,
                                    int32_t frameDuration) noexcept {
    EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return nullptr;
    // 16.16 dimensions, shifted as unsigned so that no width is undefined behaviour.
    const Fixed fixedWidth = static_cast<Fixed>(static_cast<uint32_t>(width) << 16);
    const Fixed fixedHeight = static_cast<Fixed>(static_cast<uint32_t>(height) << 16);
    Track track = NewMovieTrack(record->movie, fixedWidth, fixedHeight, 0);
    if (track == nullptr)
        return nullptr;
    Media media = NewTrackMedia(track, VideoMediaType, timeScale, nullptr, 0);
    if (media == nullptr) {
        // A refused media (a time scale of 0 from a frame rate of 0 or NaN) takes its track along.
        DisposeMovieTrack(track);
        return nullptr;
    }
    BeginMediaEdits(media);
    QZObject object = NewTrackObject("QTVideoTrack", instance, track);
    if (QTVideoTrackRecord *video = QTVideoTrackOf(object)) {
        video->timeScale = timeScale;
        video->frameDuration = frameDuration;
        video->width = width;
        video->height = height;
        video->mediaEditing = 1;
    }
    record->changed = 1;
    return object;
}

QZObject EditableMovieNewVideoTrackAtRate(QZObject instance, int32_t width, int32_t height, double frameRate) noexcept {
    int32_t timeScale = 0;
    int32_t frameDuration = 0;
    FrameRateToScale(frameRate, &timeScale, &frameDuration);
    return EditableMovieNewVideoTrack(instance, width, height, timeScale, frameDuration);
}

QZObject EditableMovieNewSoundTrack(QZObject instance) noexcept {
    EditableMovieRecord *record = EditableMovieOf(instance);
    if (record == nullptr)
        return nullptr;
    Track track = NewMovieTrack(record->movie, 0, 0, kFullVolume);
    if (track == nullptr)
        return nullptr;
    Media media = NewTrackMedia(track, SoundMediaType, kNewSoundTimeScale, nullptr, 0);
    if (media == nullptr) {
        DisposeMovieTrack(track);
        return nullptr;
    }
    QZObject object = NewTrackObject("QTSoundTrack", instance, track);
    if (QTSoundTrackRecord *sound = QTSoundTrackOf(object)) {
        sound->mediaEditing = 1;
        sound->sampleRate = kNewSoundSampleRate;
        sound->sampleSize = 16;
        sound->channelCount = 2;
        sound->dataFormat = kNoCompression;
        sound->volume = kFullVolume;
        sound->balance = 0;
        sound->bass = 0;
        sound->treble = 0;
    }
    record->changed = 1;
    return object;
}

}  // namespace qzmovie
