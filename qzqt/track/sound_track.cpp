// QTSoundTrack: the levels of a sound track (volume, balance, bass, treble) and its format as the
// track's first sound description gives it. The record caches what was last read or written.
#include "track/sound_track.h"

#include <cstring>

#include "class/describe.h"
#include "convert/convert.h"
#include "host/host.h"
#include "movierecord/editable_movie.h"
#include "qt/memory.h"
#include "qt/sound.h"
#include "track/sound_track_3d.h"
#include "track/track.h"
#include "track/track_classes.h"
#include "track/track_editing.h"

namespace qztrack {

using namespace qzclass;
using namespace qzconvert;
using namespace qzhost;
using namespace qzmovierecord;

namespace {

constexpr int32_t kMaximumVolume = 512;  // twice full volume
// The largest whole rate that the upper 16 bits of a 16.16 number can hold.
constexpr uint32_t kLargestFixedRate = 0xFFFF;

// Formats whose samples are plain PCM: for these the description's real sample size is known.
constexpr OSType kUncompressedFormats[] = {
    0x4E4F4E45,  // 'NONE'
    0x72617720,  // 'raw '
    0x74776F73,  // 'twos'
    0x736F7774,  // 'sowt'
    0x696E3234,  // 'in24'
    0x696E3332,  // 'in32'
    0x666C3332,  // 'fl32'
    0x666C3634,  // 'fl64'
    0x6C70636D,  // 'lpcm'
};

// Decides whether RealSampleSize may look past the description's 16-bit size field; a format
// missing from the list keeps that field as it stands.
bool Uncompressed(OSType format) {
    for (OSType known : kUncompressedFormats)
        if (known == format)
            return true;
    return false;
}

// Null if the object has no track record, no track or no media; HandlerOf and the format readers
// build on that.
Media MediaOf(QZObject instance) {
    const QTTrackRecord *record = QTTrackOf(instance);
    return record != nullptr && record->track != nullptr ? GetTrackMedia(record->track) : nullptr;
}

MediaHandler HandlerOf(QZObject instance) {
    Media media = MediaOf(instance);
    return media != nullptr ? GetMediaHandler(media) : nullptr;
}

// Called by the setters after they reach QuickTime, so that the owning movie knows it has changed.
// A track whose movie object gives no editable record is passed over.
void MarkOwnerChanged(QZObject instance) {
    const QTTrackRecord *record = QTTrackOf(instance);
    if (EditableMovieRecord *owner = record != nullptr ? EditableMovieOf(record->movieObject) : nullptr)
        owner->changed = 1;
}

// The 16-bit sample size field holds 16 for every uncompressed sound of 24 and 32 bits in
// descriptions of version 1 and 2; their real size is kept elsewhere in the description.
int16_t RealSampleSize(const SoundDescription &sound, const unsigned char *extension, Size extensionSize) {
    // For a compressed format the bytes per packet describe packets rather than single samples, so
    // no size is worked out from them.
    if (!Uncompressed(sound.dataFormat))
        return sound.sampleSize;
    // The length is checked before the copy, so a description that claims version 1 but ends early
    // is not read past its end.
    if (sound.version == 1 && extensionSize >= Size(sizeof(SoundDescriptionV1Extension))) {
        SoundDescriptionV1Extension v1;
        std::memcpy(&v1, extension, sizeof v1);
        // Bytes per packet is one channel's sample; bytes per sample stays 2 above 16 bits.
        uint32_t bytes = v1.bytesPerPacket;
        // Falls back on the frame, which holds one sample for each channel: 6 bytes a frame in
        // stereo gives 3 bytes, thus 24 bits. The channel test prevents a division by zero.
        if (bytes == 0 && sound.numChannels > 0)
            bytes = v1.bytesPerFrame / uint32_t(sound.numChannels);
        // Accepts 1 to 8 bytes, so 3 gives 24 and 4 gives 32. Anything else is not believed and
        // the plain field is returned at the end.
        if (bytes > 0 && bytes <= 8)
            return static_cast<int16_t>(bytes * 8);
    } else if (sound.version == 2 && extensionSize >= Size(sizeof(SoundDescriptionV2Extension))) {
        SoundDescriptionV2Extension v2;
        std::memcpy(&v2, extension, sizeof v2);
        if (v2.constBitsPerChannel > 0 && v2.constBitsPerChannel <= 64)
            return static_cast<int16_t>(v2.constBitsPerChannel);
    }
    // Reached by version 0, by an extension that is too short and by sizes out of range.
    return sound.sampleSize;
}

// The caller must have checked that size covers a whole SoundDescription; the rest counts as the
// extension. Structures are copied out with memcpy, so the bytes need no particular alignment.
void CopyFormat(const unsigned char *bytes, Size size, QTSoundTrackRecord *record) {
    SoundDescription sound;
    std::memcpy(&sound, bytes, sizeof sound);
    const unsigned char *extension = bytes + sizeof sound;
    const Size extensionSize = size - Size(sizeof sound);
    record->dataFormat = sound.dataFormat;
    record->channelCount = sound.numChannels;
    record->sampleSize = RealSampleSize(sound, extension, extensionSize);
    record->sampleRate = sound.sampleRate;
    // Cleared on each read, as otherwise a high rate from an earlier description would still win
    // in GetSampleRate.
    record->wideSampleRate = 0;
    // Version 2 moves the channel count and the rate (as a double) into its extension.
    if (sound.version == 2 && extensionSize >= Size(sizeof(SoundDescriptionV2Extension))) {
        SoundDescriptionV2Extension v2;
        std::memcpy(&v2, extension, sizeof v2);
        // The record's count is 16 bits and signed, so larger counts are held at 32767 instead of
        // turning negative.
        record->channelCount = v2.numAudioChannels <= 0x7FFF ? int16_t(v2.numAudioChannels) : int16_t(0x7FFF);
        const double rate = v2.audioSampleRate;
        // Written as a negation so that NaN, which fails every comparison, ends up here together
        // with negative rates.
        if (!(rate >= 0.0)) {
            record->sampleRate = 0;
        } else if (rate < double(kLargestFixedRate + 1)) {
            // Below 65536 the product fits 32 bits: 44100 becomes 0xAC440000, with 44100 in the
            // upper half.
            record->sampleRate = static_cast<uint32_t>(rate * 65536.0);
        } else {
            // Too fast for 16.16: at 96000 sampleRate is held at 0xFFFF0000 and wideSampleRate
            // carries 96000. Rates beyond 32 bits are capped before the cast, which would
            // otherwise be undefined.
            record->sampleRate = kLargestFixedRate << 16;
            record->wideSampleRate = rate < 4294967295.0 ? static_cast<uint32_t>(rate) : 0xFFFFFFFFu;
        }
    }
}

// Asks the track each time and keeps the answer; an object without a track returns the value last
// cached.
int32_t GetVolume(QZObject instance, int32_t) noexcept {
    auto *record = QTSoundTrackOf(instance);
    const QTTrackRecord *track = QTTrackOf(instance);
    if (record == nullptr)
        return 0;
    if (track->track != nullptr)
        record->volume = GetTrackVolume(track->track);
    return record->volume;
}

void SetVolume(QZObject instance, int32_t, int32_t volume) noexcept {
    auto *record = QTSoundTrackOf(instance);
    const QTTrackRecord *track = QTTrackOf(instance);
    if (record == nullptr || track->track == nullptr)
        return;
    // Requests above the maximum are lowered before they are stored, so 600 is both cached and
    // sent as 512.
    record->volume = volume > kMaximumVolume ? kMaximumVolume : volume;
    SetTrackVolume(track->track, static_cast<int16_t>(record->volume));
    MarkOwnerChanged(instance);
}

int32_t GetBalance(QZObject instance, int32_t) noexcept {
    auto *record = QTSoundTrackOf(instance);
    if (record == nullptr)
        return 0;
    // The handler writes straight into the record. With no handler the cached balance is returned.
    if (MediaHandler handler = HandlerOf(instance))
        MediaGetSoundBalance(handler, &record->balance);
    return record->balance;
}

void SetBalance(QZObject instance, int32_t, int32_t balance) noexcept {
    auto *record = QTSoundTrackOf(instance);
    MediaHandler handler = HandlerOf(instance);
    if (record == nullptr || handler == nullptr)
        return;
    record->balance = static_cast<int16_t>(balance);
    MediaSetSoundBalance(handler, record->balance);
    MarkOwnerChanged(instance);
}

int32_t GetBass(QZObject instance, int32_t) noexcept {
    auto *record = QTSoundTrackOf(instance);
    if (record == nullptr)
        return 0;
    // Bass and treble are read in one call, so asking for one also refreshes the other, which
    // SetLevel later sends along.
    if (MediaHandler handler = HandlerOf(instance))
        MediaGetSoundBassAndTreble(handler, &record->bass, &record->treble);
    return record->bass;
}

int32_t GetTreble(QZObject instance, int32_t) noexcept {
    auto *record = QTSoundTrackOf(instance);
    if (record == nullptr)
        return 0;
    if (MediaHandler handler = HandlerOf(instance))
        MediaGetSoundBassAndTreble(handler, &record->bass, &record->treble);
    return record->treble;
}

// The other level is sent as this object last knew it, without reading it again.
void SetLevel(QZObject instance, int32_t level, int16_t QTSoundTrackRecord::*field) {
    auto *record = QTSoundTrackOf(instance);
    MediaHandler handler = HandlerOf(instance);
    if (record == nullptr || handler == nullptr)
        return;
    // The member pointer picks the level to change, and both then go out together because
    // QuickTime sets them as a pair. With bass cached as 20, setting treble to 5 sends 20 and 5.
    record->*field = static_cast<int16_t>(level);
    MediaSetSoundBassAndTreble(handler, record->bass, record->treble);
    MarkOwnerChanged(instance);
}

void SetBass(QZObject instance, int32_t, int32_t bass) noexcept { SetLevel(instance, bass, &QTSoundTrackRecord::bass); }

void SetTreble(QZObject instance, int32_t, int32_t treble) noexcept {
    SetLevel(instance, treble, &QTSoundTrackRecord::treble);
}

// The format getters go through here, so they see the media as it is now. The result of the read
// is ignored on purpose of the cache: a media without a description leaves the earlier values in
// place.
QTSoundTrackRecord *RefreshedFormat(QZObject instance) {
    auto *record = QTSoundTrackOf(instance);
    if (record != nullptr)
        ReadSoundFormat(MediaOf(instance), record);
    return record;
}

int32_t GetSampleRate(QZObject instance, int32_t) noexcept {
    const auto *record = RefreshedFormat(instance);
    if (record == nullptr)
        return 0;
    // The wide rate takes precedence when it is set; otherwise the shift drops the 16 fraction
    // bits, so 0xAC440000 gives 44100. The next line caps the answer at the largest signed 32-bit
    // integer.
    const uint32_t rate = record->wideSampleRate != 0 ? record->wideSampleRate : record->sampleRate >> 16;
    return rate <= 0x7FFFFFFFu ? static_cast<int32_t>(rate) : 0x7FFFFFFF;
}

int32_t GetSampleSize(QZObject instance, int32_t) noexcept {
    const auto *record = RefreshedFormat(instance);
    return record != nullptr ? record->sampleSize : 0;
}

Boolean GetStereo(QZObject instance, int32_t) noexcept {
    const auto *record = RefreshedFormat(instance);
    // True for exactly two channels, so both mono and six-channel sound answer false.
    return record != nullptr && record->channelCount == 2 ? 1 : 0;
}

QZString GetCompressor(QZObject instance, int32_t) noexcept {
    const auto *record = RefreshedFormat(instance);
    return OSTypeToString(record != nullptr ? record->dataFormat : 0);
}

// Closes a media edit session that is still open when the object goes away. It finds the media
// through the QTTrack record, so that record must still be usable at this point.
void DestroySoundTrack(QZObject instance) noexcept {
    auto *record = QTSoundTrackOf(instance);
    if (record == nullptr)
        return;
    Media media = MediaOf(instance);
    if (record->mediaEditing && media != nullptr)
        EndMediaEdits(media);
    // Cleared even without a media, so the session cannot be ended twice.
    record->mediaEditing = 0;
}

// A null setter makes a property read-only. That holds for the four that come from the sample
// description, while the four levels can be written.
PropertyDescription kProperties[] = {
    {0, "Volume", "Integer", 0, AsHandler(&GetVolume), AsHandler(&SetVolume), 0, {}},
    {0, "Balance", "Integer", 0, AsHandler(&GetBalance), AsHandler(&SetBalance), 0, {}},
    {0, "Bass", "Integer", 0, AsHandler(&GetBass), AsHandler(&SetBass), 0, {}},
    {0, "Treble", "Integer", 0, AsHandler(&GetTreble), AsHandler(&SetTreble), 0, {}},
    {0, "SampleRate", "Integer", 0, AsHandler(&GetSampleRate), nullptr, 0, {}},
    {0, "SampleSize", "Integer", 0, AsHandler(&GetSampleSize), nullptr, 0, {}},
    {0, "Stereo", "Boolean", 0, AsHandler(&GetStereo), nullptr, 0, {}},
    {0, "Compressor", "String", 0, AsHandler(&GetCompressor), nullptr, 0, {}},
};

// Each declaration must agree with the parameters of its handler, which follow the instance in the
// same order; the handlers are cast by AsHandler, so the types are not checked against the text.
MethodDescription kMethods[] = {
    {AsHandler(&InsertSoundTrackSegment), 0,
     "InsertSoundTrackSegment(sourceTrack As QTSoundTrack, sourcePosition As Double, sourceDuration As Double, "
     "destinationPosition As Double, copyMedia As Boolean, showProgress As Boolean)",
     0},
    {AsHandler(&InsertEmptySoundTrackSegment), 0,
     "InsertEmptySoundTrackSegment(thePosition As Double, theDuration As Double)", 0},
    {AsHandler(&AppendSoundTrackSegment), 0,
     "AppendSoundTrackSegment(sourceTrack As QTSoundTrack, sourcePosition As Double, sourceDuration As Double, "
     "copyMedia As Boolean, showProgress As Boolean)",
     0},
    {AsHandler(&SoundTrackSet3D), 0, "Set3D(threeDeeAudio As QT3DAudio)", 0},
    {AsHandler(&SoundTrackGet3D), 0, "Get3D() As QT3DAudio", 0},
};

}  // namespace

// The destructor is added to the description after DescribeClass has built it. The address of this
// object also identifies the class when QTSoundTrackOf asks for its data.
ClassDescription gQTSoundTrackClass = [] {
    ClassDescription description =
        DescribeClass("QTSoundTrack", "QTTrack", kQTSoundTrackDataSize, kProperties, kMethods);
    description.destructor = DestroySoundTrack;
    return description;
}();

QTSoundTrackRecord *QTSoundTrackOf(QZObject trackObject) {
    return static_cast<QTSoundTrackRecord *>(ClassData(trackObject, &gQTSoundTrackClass));
}

bool ReadSoundFormat(Media media, QTSoundTrackRecord *record) {
    if (media == nullptr || record == nullptr)
        return false;
    // Starts empty and is resized by QuickTime to fit the description. If there is none it stays
    // too short, which the size test below catches without a separate error check.
    Handle description = NewHandle(0);
    if (description == nullptr)
        return false;
    // Sample descriptions are numbered from 1, so this is the first.
    GetMediaSampleDescription(media, 1, description);
    const Size size = GetHandleSize(description);
    // Anything shorter than the fixed fields is no sound description to read from.
    const bool read = size >= Size(sizeof(SoundDescription));
    if (read) {
        // CopyFormat works on a raw pointer into a relocatable block, so the handle is locked
        // until it returns.
        HLock(description);
        CopyFormat(reinterpret_cast<const unsigned char *>(*description), size, record);
        HUnlock(description);
    }
    DisposeHandle(description);
    return read;
}

// Volume is not among these levels: it belongs to the track rather than the media handler, and
// GetVolume reads it from there.
void ReadSoundLevels(Media media, QTSoundTrackRecord *record) {
    MediaHandler handler = media != nullptr ? GetMediaHandler(media) : nullptr;
    if (handler == nullptr || record == nullptr)
        return;
    MediaGetSoundBassAndTreble(handler, &record->bass, &record->treble);
    MediaGetSoundBalance(handler, &record->balance);
}

}  // namespace qztrack
