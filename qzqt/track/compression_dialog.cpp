// SelectCompressionSettings and the dialog-mode steps of AppendPicture. The record's settings go
// to the standard compression component before the dialog and again before each new sequence, so
// that changes made through the properties after the dialog reach the frames.
#include "track/compression_dialog.h"

#include <cmath>
#include <cstdint>

#include "convert/convert.h"
#include "host/host.h"
#include "qt/components.h"
#include "qt/movies.h"
#include "qt/standardcompression.h"
#include "track/track.h"
#include "track/video_track.h"

namespace qztrack {

using namespace qzconvert;
using namespace qzhost;

namespace {

// Stands in when the record names no codec at the time its settings are handed to the component.
// GiveSpatialSettings stores it in the record as well, so the record and the dialog agree.
constexpr OSType kDefaultDialogCodec = 0x72707A61;  // 'rpza', CodecVideo
constexpr int16_t kDepthForBest = 16;
constexpr int16_t kTestBufferDepth = 24;

// Null when the object has no track record or its record has no track, so callers need one test
// for both.
Track TrackOf(QZObject instance) {
    const QTTrackRecord *record = QTTrackOf(instance);
    return record != nullptr ? record->track : nullptr;
}

// Frames a second: the media's time scale is passed as the time and the frame duration as the
// scale, so 600 units a second with 20 units a frame comes to 30. Without a media the scale is 0.
double FrameRate(QZObject instance, const QTVideoTrackRecord *record) {
    Track track = TrackOf(instance);
    Media media = track != nullptr ? GetTrackMedia(track) : nullptr;
    return TimeToSeconds(media != nullptr ? GetMediaTimeScale(media) : 0, record->frameDuration);
}

// Toward zero, held to the 32-bit range; NaN gives 0.
int32_t Truncated(double value) {
    // NaN fails both range tests below and would reach the cast, where converting it to an integer
    // is undefined behaviour, so it leaves first.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    // In range here, so the cast only drops the fraction: 29.97 becomes 29.
    return static_cast<int32_t>(value);
}

// Pushes codec, depth and spatial quality from the record into the component, and does nothing in
// direct mode, where compressionDialog is null. It runs before the dialog and again when a
// sequence is about to begin.
void GiveSpatialSettings(QTVideoTrackRecord *record) {
    if (record->compressionDialog == nullptr)
        return;
    if (record->codecType == 0)
        record->codecType = kDefaultDialogCodec;
    SCSpatialSettings spatial{record->codecType, record->codec, static_cast<int16_t>(record->depth),
                              record->spatialQuality};
    SCSetInfo(record->compressionDialog, scSpatialSettingsType, &spatial);
}

// One key frame a second of video; the record's own temporal settings belong to direct mode.
void GiveTemporalSettings(QZObject instance, QTVideoTrackRecord *record) {
    if (record->compressionDialog == nullptr)
        return;
    const double rate = FrameRate(instance, record);
    // The key frame rate is a count of frames, so the frame rate cut to a whole number gives about
    // one a second: 29.97 frames a second gives a key frame every 29 frames.
    SCTemporalSettings temporal{0, X2Fix(rate), Truncated(rate)};
    SCSetInfo(record->compressionDialog, scTemporalSettingsType, &temporal);
}

// The reverse of the two Give functions, run once the user has accepted the dialog. Without a
// media nothing is copied, because the time scale chosen there would have nowhere to go.
void ReadSettingsBack(QZObject instance, QTVideoTrackRecord *record) {
    Track track = TrackOf(instance);
    Media media = track != nullptr ? GetTrackMedia(track) : nullptr;
    if (record->compressionDialog == nullptr || media == nullptr)
        return;
    SCSpatialSettings spatial{};
    SCGetInfo(record->compressionDialog, scSpatialSettingsType, &spatial);
    record->codecType = spatial.codecType;
    record->codec = spatial.codec;
    record->depth = spatial.depth;
    record->spatialQuality = spatial.spatialQuality;
    SCTemporalSettings temporal{};
    SCGetInfo(record->compressionDialog, scTemporalSettingsType, &temporal);
    // The dialog speaks in frames a second and the record in a time scale and a frame duration, so
    // the rate is turned into that pair. The media takes the same scale in the next line, since
    // FrameRate later divides the media's scale by the record's duration.
    FrameRateToScale(Fix2X(temporal.frameRate), &record->timeScale, &record->frameDuration);
    SetMediaTimeScale(media, record->timeScale);
    record->keyFrameRate = temporal.keyFrameRate;
}

// The test picture drawn at its own size into a 24-bit buffer whose pixels stay locked; null when
// the buffer cannot be made, and the dialog then goes without a test image.
GWorldPtr NewTestBuffer(QZObject testImage) {
    PictureDescription description{};
    // The lock lasts only long enough to fill in the description; just its width and height are
    // used afterwards.
    lockPictureDescription(testImage, &description);
    unlockPictureDescription(testImage);
    Rect bounds;
    MacSetRect(&bounds, 0, 0, static_cast<int16_t>(description.width), static_cast<int16_t>(description.height));
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // Saved before the buffer becomes the current port and put back after drawing, so the caller's
    // drawing does not land in the test buffer. The early return below happens before the port is
    // changed and has nothing to restore.
    GetGWorld(&savedPort, &savedDevice);
    GWorldPtr buffer = nullptr;
    if (NewGWorld(&buffer, kTestBufferDepth, &bounds, nullptr, nullptr, useTempMem) != noErr || buffer == nullptr)
        return nullptr;
    // The pixels must be locked while anything draws into them, and they stay so for the component
    // to read. SelectCompressionSettings unlocks and disposes of the buffer after the dialog.
    LockPixels(GetGWorldPixMap(buffer));
    SetGWorld(buffer, nullptr);
    EraseRect(&bounds);
    DrawHostPicture(testImage, &bounds);
    SetGWorld(savedPort, savedDevice);
    return buffer;
}

// Tries ordinary memory first and temporary memory second. A null result means that neither had
// room.
GWorldPtr NewOffscreen(int16_t depth, const Rect &frame) {
    GWorldPtr world = nullptr;
    if (NewGWorld(&world, depth, &frame, nullptr, nullptr, 0) == noErr && world != nullptr)
        return world;
    world = nullptr;
    if (NewGWorld(&world, depth, &frame, nullptr, nullptr, useTempMem) == noErr)
        return world;
    return nullptr;
}

// Frees the offscreen only when the record owns it, but forgets the pointer in both cases, so a
// second call is harmless.
void DisposeOffscreen(QTVideoTrackRecord *record) {
    if (record->offscreen != nullptr && record->offscreenOwned)
        DisposeGWorld(record->offscreen);
    record->offscreen = nullptr;
    record->offscreenOwned = 0;
}

}  // namespace

Boolean SelectCompressionSettings(QZObject instance, QZObject testImage) noexcept {
    QTVideoTrackRecord *record = QTVideoTrackOf(instance);
    if (record == nullptr)
        return 0;
    // A null component means direct mode. The first successful open releases what direct mode
    // held; a later call instead ends the dialog-mode sequence, because its settings are about to
    // change.
    const bool opened = record->compressionDialog == nullptr;
    if (opened) {
        record->compressionDialog = OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
        if (record->compressionDialog == nullptr)
            return 0;
        ReleaseDirectCompressionState(record);
    } else {
        ReleaseDialogCompressionState(record);
    }
    GiveSpatialSettings(record);
    GiveTemporalSettings(instance, record);

    GWorldPtr buffer = testImage != nullptr ? NewTestBuffer(testImage) : nullptr;
    if (buffer != nullptr) {
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        // The port and device are kept across the component call so that it cannot leave another
        // one current.
        GetGWorld(&savedPort, &savedDevice);
        SCSetTestImagePixMap(record->compressionDialog, GetGWorldPixMap(buffer), nullptr, 0);
        SetGWorld(savedPort, savedDevice);
    }
    // The buffer has to outlive this call, as the dialog draws its preview from the pix map given
    // above. It is freed only once the dialog has closed.
    const ComponentResult result = SCRequestSequenceSettings(record->compressionDialog);
    if (buffer != nullptr) {
        UnlockPixels(GetGWorldPixMap(buffer));
        DisposeGWorld(buffer);
    }
    // Cancelling is reported as a positive code, so the test for negative errors alone would miss
    // it. Either way the component is closed and the pointer cleared, even if an earlier call had
    // opened it.
    if (result < 0 || result == scUserCancelled) {
        CloseComponent(record->compressionDialog);
        record->compressionDialog = nullptr;
        return 0;
    }
    ReadSettingsBack(instance, record);
    // Makes the next frame rebuild the offscreen at the chosen depth and begin a new sequence.
    record->sequenceNeedsBegin = 1;
    return 1;
}

bool PrepareDialogOffscreen(QTVideoTrackRecord *record, const Rect &frame) {
    // While a sequence runs its offscreen is kept, and new settings wait for the next sequence.
    if (!record->sequenceNeedsBegin)
        return record->offscreen != nullptr;
    GiveSpatialSettings(record);
    // The depth is read back from the component rather than taken from the record, so the
    // offscreen matches what the component will use.
    SCSpatialSettings spatial{};
    SCGetInfo(record->compressionDialog, scSpatialSettingsType, &spatial);
    // An offscreen left by a sequence that could not begin is made again for the settings now.
    DisposeOffscreen(record);
    record->offscreen = NewOffscreen(spatial.depth == 0 ? kDepthForBest : spatial.depth, frame);
    record->offscreenOwned = record->offscreen != nullptr ? 1 : 0;
    return record->offscreen != nullptr;
}

bool CompressDialogFrame(QTVideoTrackRecord *record, PixMapHandle pixels, const Rect &frame, Handle *data,
                         int32_t *byteSize, int16_t *flags) {
    if (record->sequenceNeedsBegin) {
        // The flag is cleared only after a successful begin. After a failure it stays set, so the
        // next PrepareDialogOffscreen starts again with a new offscreen.
        if (SCCompressSequenceBegin(record->compressionDialog, pixels, &frame, &record->imageDescription) != noErr)
            return false;
        record->sequenceNeedsBegin = 0;
    }
    // An error-free call that yields no data or a size of zero also counts as failure, so no empty
    // sample is added.
    return SCCompressSequenceFrame(record->compressionDialog, pixels, &frame, data, byteSize, flags) == noErr &&
           *data != nullptr && *byteSize > 0;
}

// Must run while the component is still open, because ending the sequence calls into it. A set
// sequenceNeedsBegin means no sequence is running, and then there is nothing to end.
void ReleaseDialogCompressionState(QTVideoTrackRecord *record) {
    if (!record->sequenceNeedsBegin)
        SCCompressSequenceEnd(record->compressionDialog);
    record->sequenceNeedsBegin = 1;
    // The description was the component's, gone with its sequence.
    record->imageDescription = nullptr;
    DisposeOffscreen(record);
}

}  // namespace qztrack
