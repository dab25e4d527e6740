// QTVideoTrack: building a video track frame by frame. Each AppendPicture draws the host picture
// into an offscreen of the track's size (or reads a DIB that would fill it unchanged where it is),
// compresses it with the record's settings and adds it to the media; the destructor puts everything
// added since media editing opened into the track.
#include "track/video_track.h"

#include "class/describe.h"
#include "convert/convert.h"
#include "host/host.h"
#include "movierecord/editable_movie.h"
#include "qt/components.h"
#include "qt/imagecompression.h"
#include "qt/memory.h"
#include "qt/movies.h"
#include "track/compression_dialog.h"
#include "track/track.h"
#include "track/track_classes.h"
#include "track/track_editing.h"

namespace qztrack {

using namespace qzclass;
using namespace qzconvert;
using namespace qzhost;
using namespace qzmovierecord;

namespace {

constexpr uint32_t kDefaultSpatialQuality = codecHighQuality;
constexpr int32_t kDefaultDepth = 24;
constexpr int32_t kDefaultKeyFrameRate = 30;
constexpr OSType kRawCodecType = 0x72617720;  // 'raw '
constexpr Fixed kNormalRate = 0x10000;
constexpr Size kImageDescriptionSize = 86;

// Shared by every video track object: the installed codecs, loaded by the first object and
// released with the last.
CodecNameSpecListPtr gCodecNameList = nullptr;
int32_t gVideoTrackCount = 0;

bool CodecInstalled(OSType codecType) {
    if (gCodecNameList == nullptr)
        return false;  // nothing to check against: no type can be vouched for
    for (int16_t i = 0; i < gCodecNameList->count; ++i)
        if (gCodecNameList->list[i].cType == codecType)
            return true;
    return false;
}

void RaiseUnsupportedFormat() {
    QZObject exception = PluginNewInstance("UnsupportedFormatException");
    if (exception == nullptr)
        return;
    RuntimeRaiseException(exception);
    HOSKUnlockObject(exception);
}

Track TrackOf(QZObject instance) {
    const QTTrackRecord *record = QTTrackOf(instance);
    return record != nullptr ? record->track : nullptr;
}

void DisposeHandleField(Handle *handle) {
    if (*handle != nullptr) {
        DisposeHandle(*handle);
        *handle = nullptr;
    }
}

void DisposeOffscreen(QTVideoTrackRecord *record) {
    if (record->offscreen != nullptr && record->offscreenOwned)
        DisposeGWorld(record->offscreen);
    record->offscreen = nullptr;
    record->offscreenOwned = 0;
}

// Back to unprepared: the next AppendPicture prepares a sequence for the settings then in force.
void ReleaseCompressionState(QTVideoTrackRecord *record) {
    if (record->compressionDialog != nullptr)
        ReleaseDialogCompressionState(record);
    else
        ReleaseDirectCompressionState(record);
}

// One more attempt in temporary memory when the first allocation fails.
GWorldPtr NewOffscreen(int32_t depth, const Rect &frame) {
    GWorldPtr world = nullptr;
    if (NewGWorld(&world, static_cast<int16_t>(depth), &frame, nullptr, nullptr, 0) == noErr && world != nullptr)
        return world;
    world = nullptr;
    if (NewGWorld(&world, static_cast<int16_t>(depth), &frame, nullptr, nullptr, useTempMem) == noErr)
        return world;
    return nullptr;
}

// The offscreen, the worst-case data buffer and the image description for the present settings.
// False when any of them cannot be made: the frame is then skipped and the next one tries again.
bool PrepareCompressor(QTVideoTrackRecord *record, const Rect &frame) {
    if (record->compressorReady)
        return true;
    GWorldPtr world = NewOffscreen(record->depth, frame);
    if (world == nullptr)
        return false;
    int32_t maxSize = 0;
    const OSErr sized = GetMaxCompressionSize(GetGWorldPixMap(world), &frame, static_cast<int16_t>(record->depth),
                                              record->spatialQuality, record->codecType, record->codec, &maxSize);
    Handle data = sized == noErr && maxSize > 0 ? NewHandle(maxSize) : nullptr;
    Handle description = data != nullptr ? NewHandleClear(kImageDescriptionSize) : nullptr;
    if (description == nullptr) {
        if (data != nullptr)
            DisposeHandle(data);
        DisposeGWorld(world);
        return false;
    }
    record->offscreen = world;
    record->offscreenOwned = 1;
    record->maxCompressedSize = maxSize;
    record->compressedData = data;
    record->imageDescription = description;
    record->compressorReady = 1;
    record->sequenceNeedsBegin = 1;
    return true;
}

// The sequence for the offscreen, begun by the first frame after the compressor was prepared.
bool BeginSequence(QTVideoTrackRecord *record, PixMapHandle pixels, const Rect &frame) {
    if (!record->sequenceNeedsBegin)
        return true;
    if (CompressSequenceBegin(&record->sequence, pixels, nullptr, &frame, nullptr, static_cast<int16_t>(record->depth),
                              record->codecType, record->codec, record->spatialQuality, record->temporalQuality,
                              record->keyFrameRate, nullptr, codecFlagUpdatePreviousComp,
                              record->imageDescription) != noErr) {
        record->sequence = 0;
        return false;
    }
    record->sequenceNeedsBegin = 0;
    return true;
}

bool FitsCompressedData(const QTVideoTrackRecord *record, OSErr result, int32_t byteSize) {
    return result == noErr && byteSize > 0 && byteSize <= record->maxCompressedSize;
}

// Compresses the offscreen's pixels into compressedData; false (and no size) when it fails.
bool CompressFrame(QTVideoTrackRecord *record, PixMapHandle pixels, const Rect &frame, int32_t *byteSize) {
    if (!BeginSequence(record, pixels, frame))
        return false;
    HLock(record->compressedData);
    const OSErr result = CompressSequenceFrame(record->sequence, pixels, &frame, codecFlagUpdatePreviousComp,
                                               *record->compressedData, byteSize, nullptr, nullptr);
    HUnlock(record->compressedData);
    return FitsCompressedData(record, result, *byteSize);
}

// A host picture held as a 24-bit DIB of the frame's size would be copied unchanged into a 24-bit
// offscreen, so its rows are compressed where they are, sparing the drawing. False, with nothing
// done, for any other picture or offscreen; otherwise `*compressed` tells whether it worked.
bool CompressHostDIB(QTVideoTrackRecord *record, QZObject picture, PixMapHandle pixels, const Rect &frame,
                     int32_t *byteSize, bool *compressed) {
    if (picture == nullptr || record->depth != 24)
        return false;
    *compressed = false;
    if (!BeginSequence(record, pixels, frame))
        return true;  // drawn, it would fail the same way
    PictureDescription description = {};
    lockPictureDescription(picture, &description);
    OSErr result = paramErr;
    if (description.kind == kPictureKindPackedDIB && description.value != nullptr) {
        HLock(record->compressedData);
        result = QTLayerCompressSequencePackedDIB(record->sequence, description.value, -1, *record->compressedData,
                                                  byteSize, nullptr);
        HUnlock(record->compressedData);
    }
    unlockPictureDescription(picture);
    if (result == paramErr || result == codecSizeErr)
        return false;  // no such DIB: it is drawn
    *compressed = FitsCompressedData(record, result, *byteSize);
    return true;
}

void ConstructVideoTrack(QZObject instance) noexcept {
    auto *record = QTVideoTrackOf(instance);
    if (record == nullptr)
        return;
    record->codecType = 0;
    record->spatialQuality = kDefaultSpatialQuality;
    record->depth = kDefaultDepth;
    record->temporalQuality = 0;
    record->codec = nullptr;
    record->keyFrameRate = kDefaultKeyFrameRate;
    if (gCodecNameList == nullptr && GetCodecNameList(&gCodecNameList, 0) != noErr)
        gCodecNameList = nullptr;
    ++gVideoTrackCount;
}

void DestroyVideoTrack(QZObject instance) noexcept {
    auto *record = QTVideoTrackOf(instance);
    if (record == nullptr)
        return;
    Track track = TrackOf(instance);
    Media media = track != nullptr ? GetTrackMedia(track) : nullptr;
    ReleaseCompressionState(record);
    if (record->compressionDialog != nullptr) {
        CloseComponent(record->compressionDialog);
        record->compressionDialog = nullptr;
    }
    if (record->mediaEditing && media != nullptr) {
        const TimeValue duration = GetMediaDuration(media);
        if (duration > record->editStartDuration)
            InsertMediaIntoTrack(track, -1, record->editStartDuration, duration - record->editStartDuration,
                                 kNormalRate);
        EndMediaEdits(media);
    }
    record->mediaEditing = 0;
    if (--gVideoTrackCount <= 0) {
        gVideoTrackCount = 0;
        if (gCodecNameList != nullptr)
            DisposeCodecNameList(gCodecNameList);
        gCodecNameList = nullptr;
    }
}

double GetFrameRate(QZObject instance, int32_t) noexcept {
    const auto *record = QTVideoTrackOf(instance);
    Track track = TrackOf(instance);
    // The media's time scale over the frame duration: a duration of 0 gives an infinite rate.
    if (record == nullptr || track == nullptr)
        return 0.0;
    return TimeToSeconds(GetMediaTimeScale(GetTrackMedia(track)), record->frameDuration);
}

QZString GetCompressionType(QZObject instance, int32_t) noexcept {
    const auto *record = QTVideoTrackOf(instance);
    return OSTypeToString(record != nullptr ? record->codecType : 0);
}

// The rejected type stays in the record, as a host program reading the property back sees.
void SetCompressionType(QZObject instance, int32_t, QZString value) noexcept {
    auto *record = QTVideoTrackOf(instance);
    if (record == nullptr)
        return;
    record->codecType = value == nullptr ? kRawCodecType : StringToOSType(value);
    if (!CodecInstalled(record->codecType))
        RaiseUnsupportedFormat();
}

double GetCompressionQuality(QZObject instance, int32_t) noexcept {
    const auto *record = QTVideoTrackOf(instance);
    return record != nullptr ? static_cast<double>(record->spatialQuality) / 1024.0 * 100.0 : 0.0;
}

void SetCompressionQuality(QZObject instance, int32_t, double percent) noexcept {
    auto *record = QTVideoTrackOf(instance);
    if (record == nullptr)
        return;
    const double quality = percent * 1024.0 / 100.0 + 0.5;
    // Clamped as a double, so that no value (NaN included) reaches an undefined conversion.
    if (!(quality >= 0.0))
        record->spatialQuality = codecMinQuality;
    else if (quality > static_cast<double>(codecLosslessQuality))
        record->spatialQuality = codecLosslessQuality;
    else
        record->spatialQuality = static_cast<uint32_t>(quality);
    record->temporalQuality = 0;
}

void AppendPicture(QZObject instance, QZObject picture) noexcept {
    auto *record = QTVideoTrackOf(instance);
    Track track = TrackOf(instance);
    Media media = track != nullptr ? GetTrackMedia(track) : nullptr;
    if (record == nullptr || media == nullptr)
        return;
    EditableMovieRecord *owner = EditableMovieOf(QTTrackOf(instance)->movieObject);
    if (!record->mediaEditing) {
        BeginMediaEdits(media);
        record->mediaEditing = 1;
        record->editStartDuration = GetMediaDuration(media);
        if (owner != nullptr)
            owner->changed = 1;
    }
    // A sample needs a duration; a track without one gets no frames rather than broken ones.
    if (record->frameDuration <= 0)
        return;

    Fixed width = 0;
    Fixed height = 0;
    GetTrackDimensions(track, &width, &height);
    Rect frame;
    MacSetRect(&frame, 0, 0, static_cast<int16_t>(width >> 16), static_cast<int16_t>(height >> 16));

    const bool dialogMode = record->compressionDialog != nullptr;
    if (!dialogMode && record->codecType == 0)
        record->codecType = kRawCodecType;
    if (dialogMode ? !PrepareDialogOffscreen(record, frame) : !PrepareCompressor(record, frame))
        return;

    PixMapHandle pixels = GetGWorldPixMap(record->offscreen);
    LockPixels(pixels);
    int32_t byteSize = 0;
    Handle data = record->compressedData;
    int16_t sampleFlags = 0;
    bool compressed = false;
    if (dialogMode || !CompressHostDIB(record, picture, pixels, frame, &byteSize, &compressed)) {
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(record->offscreen, nullptr);
        EraseRect(&frame);
        if (picture != nullptr)
            DrawHostPicture(picture, &frame);
        compressed = dialogMode ? CompressDialogFrame(record, pixels, frame, &data, &byteSize, &sampleFlags)
                                : CompressFrame(record, pixels, frame, &byteSize);
        SetGWorld(savedPort, savedDevice);
    }
    UnlockPixels(pixels);
    if (!compressed) {
        // A sequence that could not begin leaves buffers sized for settings it never ran with;
        // the next frame prepares them again for the settings then in force.
        if (record->sequenceNeedsBegin)
            ReleaseCompressionState(record);
        return;
    }

    AddMediaSample(media, data, 0, static_cast<uint32_t>(byteSize), record->frameDuration, record->imageDescription, 1,
                   sampleFlags, nullptr);
    if (owner != nullptr) {
        owner->changed = 1;
        CountMovieChange(owner);
    }
}

PropertyDescription kProperties[] = {
    StandardAccessProperty("Width", "Integer", offsetof(QTVideoTrackRecord, width), false),
    StandardAccessProperty("Height", "Integer", offsetof(QTVideoTrackRecord, height), false),
    StandardAccessProperty("Depth", "Integer", offsetof(QTVideoTrackRecord, depth), true),
    {0, "FrameRate", "Double", 0, AsHandler(&GetFrameRate), nullptr, 0, {}},
    StandardAccessProperty("FrameDuration", "Integer", offsetof(QTVideoTrackRecord, frameDuration), false),
    {0, "CompressionType", "String", 0, AsHandler(&GetCompressionType), AsHandler(&SetCompressionType), 0, {}},
    {0, "CompressionQuality", "Double", 0, AsHandler(&GetCompressionQuality), AsHandler(&SetCompressionQuality), 0, {}},
};

MethodDescription kMethods[] = {
    {AsHandler(&AppendPicture), 0, "AppendPicture(pic As Picture)", 0},
    {AsHandler(&InsertVideoTrackSegment), 0,
     "InsertVideoTrackSegment(sourceTrack As QTVideoTrack, sourcePosition As Double, sourceDuration As Double, "
     "destinationPosition As Double, copyMedia As Boolean, showProgress As Boolean)",
     0},
    {AsHandler(&AppendVideoTrackSegment), 0,
     "AppendVideoTrackSegment(sourceTrack As QTVideoTrack, sourcePosition As Double, sourceDuration As Double, "
     "copyMedia As Boolean, showProgress As Boolean)",
     0},
    {AsHandler(&SelectCompressionSettings), 0, "SelectCompressionSettings(testImage as Picture = nil) As Boolean", 0},
};

ConstantDescription kConstants[] = {
    {"CodecNone = \"raw \"", {}},
    {"CodecCinepak = \"cvid\"", {}},
    {"CodecGraphics = \"smc \"", {}},
    {"CodecAnimation = \"rle \"", {}},
    {"CodecVideo = \"rpza\"", {}},
    {"CodecComponentVideo = \"yuv2\"", {}},
    {"CodecJPEG = \"jpeg\"", {}},
    {"CodecMotionJPEGA = \"mjpa\"", {}},
    {"CodecMotionJPEGB = \"mjpb\"", {}},
    {"CodecPlanarRGB = \"8BPS\"", {}},
    {"CodecBMP = \"WRLE\"", {}},
    {"CodecH261 = \"h261\"", {}},
    {"CodecH263 = \"h263\"", {}},
    {"CodecDVCNTSC = \"dvc \"", {}},
    {"CodecDVCPAL = \"dvcp\"", {}},
    {"CodecDVCProPAL = \"dvpp\"", {}},
    {"CodecTarga = \"tga \"", {}},
    {"CodecPNG = \"png \"", {}},
    {"CodecTIFF = \"tiff\"", {}},
    {"CodecSorenson = \"SVQ1\"", {}},
    {"CodecSorenson3 = \"SVQ3\"", {}},
    {"CodecDVCPro50NTSC = \"dv5n\"", {}},
    {"CodecDVCPro50PAL = \"dv5p\"", {}},
    {"CodecJPEG2000 = \"mjp2\"", {}},
    {"CodecPixlet = \"pxlt\"", {}},
    {"CodecMPEG4Visual = \"mp4v\"", {}},
    {"CodecH264 = \"avc1\"", {}},
    {"CodecIndeo4 = \"IV41\"", {}},
    {"DepthBest = 0", {}},
    {"DepthBlackAndWhite = 1", {}},
    {"Depth4Grays = 34", {}},
    {"Depth4Colors = 2", {}},
    {"Depth16Grays = 36", {}},
    {"Depth16Colors = 4", {}},
    {"Depth256Grays = 40", {}},
    {"Depth256Colors = 8", {}},
    {"DepthThousands = 16", {}},
    {"DepthMillions = 24", {}},
    {"DepthMillionsPlus = 32", {}},
};

}  // namespace

ClassDescription gQTVideoTrackClass = [] {
    ClassDescription description =
        DescribeClass("QTVideoTrack", "QTTrack", sizeof(QTVideoTrackRecord), kProperties, kMethods, kConstants);
    description.constructor = ConstructVideoTrack;
    description.destructor = DestroyVideoTrack;
    // The host expects an empty text here, not null.
    description.reservedText = "";
    return description;
}();

void ReleaseDirectCompressionState(QTVideoTrackRecord *record) {
    if (record->sequence != 0) {
        CDSequenceEnd(record->sequence);
        record->sequence = 0;
    }
    if (record->compressorReady) {
        DisposeHandleField(&record->imageDescription);
        DisposeHandleField(&record->compressedData);
        DisposeOffscreen(record);
        record->compressorReady = 0;
    }
}

QTVideoTrackRecord *QTVideoTrackOf(QZObject trackObject) {
    return static_cast<QTVideoTrackRecord *>(ClassData(trackObject, &gQTVideoTrackClass));
}

}  // namespace qztrack
