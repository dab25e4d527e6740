// Set3D and Get3D: the QT3DAudio record is the first 84 bytes of the track's 196-byte sound
// localization block, except the reserved words, which are always zero.
#include "track/sound_track_3d.h"

#include <cstddef>
#include <cstring>

#include "host/host.h"
#include "movierecord/editable_movie.h"
#include "qt/memory.h"
#include "qt/sound.h"
#include "track/audio3d_record.h"
#include "track/track.h"
#include "track/track_classes.h"

namespace qztrack {

using namespace qzhost;
using namespace qzmovierecord;

namespace {

constexpr size_t kBlockSize = 196;
constexpr size_t kCopiedFields = offsetof(QT3DAudioRecord, reserved);  // the 64 bytes before reserved
// Byte 80, just past the four reserved words.
constexpr size_t kSourceCountOffset = offsetof(QT3DAudioRecord, sourceCount);

QT3DAudioRecord *SettingsOf(QZObject object) {
    return static_cast<QT3DAudioRecord *>(ClassData(object, &gQT3DAudioClass));
}

}  // namespace

void SoundTrackSet3D(QZObject instance, QZObject threeDeeAudio) noexcept {
    const QTTrackRecord *track = QTTrackOf(instance);
    const QT3DAudioRecord *settings = SettingsOf(threeDeeAudio);
    if (track == nullptr || settings == nullptr)
        return;
    // Starting from zeros keeps bytes 64 to 79, the reserved words, and bytes 84 to 195, which the
    // record does not cover, at zero whatever the object holds.
    unsigned char block[kBlockSize] = {};
    std::memcpy(block, settings, kCopiedFields);
    std::memcpy(block + kSourceCountOffset, &settings->sourceCount, sizeof settings->sourceCount);
    Handle handle = nullptr;
    // The block is copied into a new handle that remains this function's own, so it is disposed of
    // after the track has been given the settings.
    if (PtrToHand(block, &handle, static_cast<Size>(kBlockSize)) == noErr && handle != nullptr) {
        SetTrackSoundLocalizationSettings(track->track, handle);
        DisposeHandle(handle);
    }
    if (EditableMovieRecord *owner = EditableMovieOf(track->movieObject))
        owner->changed = 1;
}

QZObject SoundTrackGet3D(QZObject instance) noexcept {
    const QTTrackRecord *track = QTTrackOf(instance);
    if (track == nullptr)
        return nullptr;
    // The object is made before the settings are fetched, so the failure path below has to release
    // it again.
    QZObject object = PluginNewInstance("QT3DAudio");
    QT3DAudioRecord *settings = SettingsOf(object);
    if (settings == nullptr)
        return nullptr;
    Handle handle = nullptr;
    const OSErr result = GetTrackSoundLocalizationSettings(track->track, &handle);
    // Only a block that holds every field of the record can fill it.
    if (result != noErr || handle == nullptr || GetHandleSize(handle) < Size(sizeof(QT3DAudioRecord))) {
        // A handle can be present even on this path, for instance when its block is too short, and
        // must still be freed.
        if (handle != nullptr)
            DisposeHandle(handle);
        HOSKUnlockObject(object);
        return nullptr;
    }
    // Keeps the block from moving while bytes points into it.
    HLock(handle);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(*handle);
    std::memcpy(settings, bytes, kCopiedFields);
    // The reserved words are zeroed rather than copied, so an object never shows what the track's
    // block holds there.
    std::memset(settings->reserved, 0, sizeof settings->reserved);
    std::memcpy(&settings->sourceCount, bytes + kSourceCountOffset, sizeof settings->sourceCount);
    DisposeHandle(handle);
    // The new object is returned without being unlocked, so its reference passes to the caller.
    return object;
}

}  // namespace qztrack
