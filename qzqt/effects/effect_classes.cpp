// QTEffect, QTEffectSequence and the effect factories. An effect is a type and an effect
// description; a sequence renders it between two pictures, one frame per change of Frame, through
// a decompression sequence drawing into an offscreen world that the host's pictures copy.
#include "effects/effect_classes.h"

#include <cstring>

#include "class/describe.h"
#include "class/quicktime_flags.h"
#include "convert/convert.h"
#include "effects/effect_records.h"
#include "host/host.h"
#include "qt/atomcontainer.h"
#include "qt/effects.h"
#include "qt/imagecompression.h"
#include "qt/memory.h"
#include "qt/movies.h"
#include "qt/quickdraw.h"
#include "qt/timebase.h"

namespace qzeffects {

using namespace qzclass;
using namespace qzconvert;
using namespace qzhost;

namespace {

constexpr int32_t kImageDescriptionSize = 86;
constexpr int16_t kSourceDepth = 16;
constexpr int16_t kDitherCopy = 0x40;

QTEffectRecord *EffectOf(QZObject instance) {
    return static_cast<QTEffectRecord *>(ClassData(instance, &gQTEffectClass));
}

QTEffectSequenceRecord *SequenceOf(QZObject instance) {
    return static_cast<QTEffectSequenceRecord *>(ClassData(instance, &gQTEffectSequenceClass));
}

OSErr InsertCode(QTAtomContainer container, QTAtomType type, QTAtomID id, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return QTInsertChild(container, kParentAtomIsContainer, type, id, 0, sizeof bytes, bytes, nullptr);
}

// The effect's type and its two sources; on a failure the container stays as far as it got.
QTAtomContainer MakeEffectDescription(const QTEffectRecord &effect) {
    QTAtomContainer container = nullptr;
    if (QTNewAtomContainer(&container) != noErr)
        return container;
    if (InsertCode(container, kEffectWhatAtom, 1, effect.effectType) != noErr)
        return container;
    if (InsertCode(container, kEffectSourceNameAtom, 1, kEffectSourceA) == noErr)
        InsertCode(container, kEffectSourceNameAtom, 2, kEffectSourceB);
    return container;
}

// A new QTEffect, or nil without QuickTime 3.0.
QZObject NewEffect(QTEffectRecord **record) {
    if (!hasQuickTime30 || HOSKenterMovies() == 0)
        return nullptr;
    QZObject object = PluginNewInstance("QTEffect");
    *record = EffectOf(object);
    return object;
}

QZObject GetQTSMPTEEffect(int32_t wipeId) noexcept {
    QTEffectRecord *record = nullptr;
    QZObject object = NewEffect(&record);
    // Numbers from 1 have a wipe family; below that the effect stays empty, which sequences ignore.
    if (record == nullptr || wipeId <= 0)
        return object;
    record->effectType = wipeId <= 100   ? kSMPTEWipeEffectType
                         : wipeId <= 200 ? kSMPTEWipe2EffectType
                         : wipeId <= 300 ? kSMPTEWipe3EffectType
                                         : kSMPTEWipe4EffectType;
    record->effectDescription = MakeEffectDescription(*record);
    if (record->effectDescription != nullptr)
        InsertCode(record->effectDescription, kEffectWipeIDAtom, 1, static_cast<uint32_t>(wipeId));
    return object;
}

QZObject GetQTCrossFadeEffect() noexcept {
    QTEffectRecord *record = nullptr;
    QZObject object = NewEffect(&record);
    if (record == nullptr)
        return object;
    record->effectType = kCrossFadeEffectType;
    record->effectDescription = MakeEffectDescription(*record);
    return object;
}

void DestroyEffect(QZObject instance) noexcept {
    QTEffectRecord *record = EffectOf(instance);
    if (record != nullptr && record->effectDescription != nullptr)
        QTDisposeAtomContainer(record->effectDescription);
}

// The 86-byte description that names the effect as the codec of frames of that size.
ImageDescriptionHandle MakeEffectImageDescription(const QTEffectSequenceRecord &sequence, int16_t width,
                                                  int16_t height) {
    Handle handle = NewHandleClear(kImageDescriptionSize);
    if (handle == nullptr)
        return nullptr;
    ImageDescription description{};
    description.idSize = kImageDescriptionSize;
    description.cType = sequence.effectType;
    description.vendor = 0x6170706C;  // 'appl'
    description.temporalQuality = codecNormalQuality;
    description.spatialQuality = codecNormalQuality;
    description.width = width;
    description.height = height;
    description.hRes = description.vRes = 0x00480000;
    description.frameCount = 1;
    description.depth = 0;
    description.clutID = -1;
    std::memcpy(*handle, &description, sizeof description);
    return handle;
}

// A 16-bit snapshot of the picture drawn over white and scaled to the bounds; null on failure.
GWorldPtr PictureToGWorld(QZObject picture, const Rect &bounds) {
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    GWorldPtr world = nullptr;
    if (NewGWorld(&world, kSourceDepth, &bounds, nullptr, nullptr, 0) != noErr || world == nullptr)
        return nullptr;
    SetGWorld(world, nullptr);
    PixMapHandle pixels = GetGWorldPixMap(world);
    LockPixels(pixels);
    EraseRect(&bounds);
    DrawHostPicture(picture, &bounds);
    UnlockPixels(pixels);
    SetGWorld(savedPort, savedDevice);
    return world;
}

// A graphics-world picture is used through its own pixels and stays locked; any other picture,
// or one the host offers no lock for, through a snapshot scaled to the bounds.
void TakeSource(QZObject image, const Rect &bounds, QZObject *sourcePicture, GWorldPtr *sourceWorld) {
    PictureDescription description = {};
    lockPictureDescription(image, &description);
    if (description.kind == kPictureKindGWorld && HOSKLockObject(image)) {
        *sourcePicture = image;
        *sourceWorld = static_cast<GWorldPtr>(description.value);
        return;
    }
    unlockPictureDescription(image);
    *sourcePicture = nullptr;
    *sourceWorld = PictureToGWorld(image, bounds);
}

void ReleaseSource(QZObject *sourcePicture, GWorldPtr *sourceWorld) {
    if (*sourcePicture != nullptr) {
        unlockPictureDescription(*sourcePicture);
        HOSKUnlockObject(*sourcePicture);
    } else if (*sourceWorld != nullptr) {
        DisposeGWorld(*sourceWorld);
    }
    *sourcePicture = nullptr;
    *sourceWorld = nullptr;
}

// Releases everything the record holds, in the order the parts depend on each other, and leaves
// it as the host made it.
void ReleaseSequence(QTEffectSequenceRecord &record) {
    if (record.sequence != 0)
        CDSequenceEnd(record.sequence);  // ends its data sources too
    if (record.effectDescription != nullptr)
        QTDisposeAtomContainer(record.effectDescription);
    ReleaseSource(&record.sourcePicture1, &record.sourceWorld1);
    ReleaseSource(&record.sourcePicture2, &record.sourceWorld2);
    // Once a picture has been built of the output world, the host's pictures own it.
    if (record.outputPicture != nullptr)
        HOSKUnlockObject(record.outputPicture);
    else if (record.outputWorld != nullptr)
        DisposeGWorld(record.outputWorld);
    if (record.effectImageDescription != nullptr)
        DisposeHandle(record.effectImageDescription);
    if (record.timeBase != nullptr)
        DisposeTimeBase(record.timeBase);
    if (record.sourceDescription1 != nullptr)
        DisposeHandle(record.sourceDescription1);
    if (record.sourceDescription2 != nullptr)
        DisposeHandle(record.sourceDescription2);
    std::memset(&record, 0, sizeof record);
}

// Hands one source's pixels to the sequence.
bool AddSource(QTEffectSequenceRecord &record, GWorldPtr world, ImageDescriptionHandle *description, OSType type) {
    PixMapHandle pixels = GetGWorldPixMap(world);
    if (pixels == nullptr || MakeImageDescriptionForPixMap(pixels, description) != noErr)
        return false;
    ImageSequenceDataSource source = 0;
    if (CDSequenceNewDataSource(record.sequence, &source, type, 1, *description, nullptr, nullptr) != noErr)
        return false;
    ImageDescription fields;
    std::memcpy(&fields, **description, sizeof fields);
    return CDSequenceSetSourceData(source, GetPixBaseAddr(pixels), fields.dataSize) == noErr;
}

// Sets up the decompression sequence, its sources and its still time base; stops at the first
// step that fails.
void PrepareEffect(QTEffectSequenceRecord &record, GWorldPtr world, GDHandle device) {
    HLock(record.effectDescription);
    const OSErr begun =
        DecompressSequenceBeginS(&record.sequence, record.effectImageDescription, *record.effectDescription,
                                 GetHandleSize(record.effectDescription), world, device, nullptr, nullptr, kDitherCopy,
                                 nullptr, 0, codecNormalQuality, nullptr);
    HUnlock(record.effectDescription);
    if (begun != noErr)
        return;
    if (record.sourceWorld1 == nullptr || GetGWorldPixMap(record.sourceWorld1) == nullptr ||
        (record.sourceWorld2 != nullptr && GetGWorldPixMap(record.sourceWorld2) == nullptr))
        return;
    if (!AddSource(record, record.sourceWorld1, &record.sourceDescription1, kEffectSourceA))
        return;
    if (record.sourceWorld2 == nullptr ||
        !AddSource(record, record.sourceWorld2, &record.sourceDescription2, kEffectSourceB))
        return;
    record.timeBase = NewTimeBase();
    if (GetMoviesError() != noErr)
        return;
    SetTimeBaseRate(record.timeBase, 0);
    CDSequenceSetTimeBase(record.sequence, record.timeBase);
}

void ConstructSequence(QZObject instance, QZObject effect, QZObject image1, QZObject image2, int32_t frames) noexcept {
    QTEffectSequenceRecord *record = SequenceOf(instance);
    const QTEffectRecord *source = EffectOf(effect);
    if (record == nullptr || !hasQuickTime30 || HOSKenterMovies() == 0 || source == nullptr ||
        source->effectType == 0 || image1 == nullptr || image2 == nullptr)
        return;
    // Constructed a second time, the sequence starts over rather than lose what it holds.
    ReleaseSequence(*record);
    record->renderedFrame = -1;
    record->frame = 0;
    record->timeBase = nullptr;

    PictureDescription first = {};
    lockPictureDescription(image1, &first);
    unlockPictureDescription(image1);
    Rect bounds;
    MacSetRect(&bounds, 0, 0, static_cast<int16_t>(first.width), static_cast<int16_t>(first.height));
    TakeSource(image1, bounds, &record->sourcePicture1, &record->sourceWorld1);
    // Another picture is scaled to the first's size; a graphics world is used at its own.
    TakeSource(image2, bounds, &record->sourcePicture2, &record->sourceWorld2);

    record->effectType = source->effectType;
    QTCopyAtom(source->effectDescription, kParentAtomIsContainer, &record->effectDescription);
    record->frameCount = frames;
    record->effectImageDescription =
        MakeEffectImageDescription(*record, static_cast<int16_t>(bounds.right), static_cast<int16_t>(bounds.bottom));
    if (QTNewGWorld(&record->outputWorld, k24BGRPixelFormat, &bounds, nullptr, nullptr, 0) != noErr)
        record->outputWorld = nullptr;
    record->outputPicture = nullptr;
    // Without all of its parts the sequence could only show blank frames: it stays unset instead.
    if (record->sourceWorld1 == nullptr || record->sourceWorld2 == nullptr || record->effectDescription == nullptr ||
        record->effectImageDescription == nullptr || record->outputWorld == nullptr) {
        ReleaseSequence(*record);
        return;
    }
    PrepareEffect(*record, record->outputWorld, GetGWorldDevice(record->outputWorld));
}

// Draws the frame into the output world and replaces the output picture with one of it. The new
// picture is built before the old one is let go, so the world always has a picture holding it.
bool RenderEffectFrame(QTEffectSequenceRecord &record, int32_t frame) {
    PixMapHandle pixels = GetGWorldPixMap(record.outputWorld);
    const bool lockHere = (GetPixelsState(pixels) & pixelsLocked) == 0;
    if (lockHere)
        LockPixels(pixels);
    if (record.effectDescription != nullptr && record.sequence != 0) {
        SetTimeBaseValue(record.timeBase, frame, record.frameCount);
        ICMFrameTimeRecord time = {};
        time.value.hi = frame < 0 ? -1 : 0;
        time.value.lo = static_cast<uint32_t>(frame);
        time.scale = record.frameCount;
        time.base = nullptr;
        time.duration = record.frameCount;
        time.rate = 0;
        time.recordSize = sizeof time;
        time.frameNumber = 1;
        time.flags = icmFrameTimeHasVirtualStartTimeAndDuration;
        time.virtualDuration = record.frameCount;
        HLock(record.effectDescription);
        DecompressSequenceFrameWhen(record.sequence, *record.effectDescription, GetHandleSize(record.effectDescription),
                                    0, nullptr, nullptr, &time);
        HUnlock(record.effectDescription);
    }
    QZObject picture = HOSKBuildPictureFromGWorld(record.outputWorld, 1);
    if (picture != nullptr) {
        if (record.outputPicture != nullptr)
            HOSKUnlockObject(record.outputPicture);
        record.outputPicture = picture;
    }
    if (lockHere)
        UnlockPixels(pixels);
    return picture != nullptr;
}

QZObject GetSequenceImage(QZObject instance, int32_t) noexcept {
    QTEffectSequenceRecord *record = SequenceOf(instance);
    if (record == nullptr || record->outputWorld == nullptr)
        return nullptr;
    // A frame whose picture could not be built is tried again on the next read.
    if (record->renderedFrame != record->frame && RenderEffectFrame(*record, record->frame))
        record->renderedFrame = record->frame;
    // The caller gets a reference of its own; without a lock there is none to give.
    if (record->outputPicture == nullptr || !HOSKLockObject(record->outputPicture))
        return nullptr;
    return record->outputPicture;
}

void DestroySequence(QZObject instance) noexcept {
    if (QTEffectSequenceRecord *record = SequenceOf(instance))
        ReleaseSequence(*record);
}

PropertyDescription kSequenceProperties[] = {
    {0, "Image", "Picture", 0, AsHandler(&GetSequenceImage), nullptr, 0, {}},
    StandardAccessProperty("Frame", "Integer", offsetof(QTEffectSequenceRecord, frame), true),
};

MethodDescription kSequenceMethods[] = {
    {AsHandler(&ConstructSequence), 0,
     "QTEffectSequence(effect as QTEffect, image1 as Picture, image2 as Picture, frames as integer)", 0},
};

}  // namespace

ClassDescription gQTEffectClass = [] {
    ClassDescription description = DescribeClass("QTEffect", nullptr, sizeof(QTEffectRecord));
    description.destructor = &DestroyEffect;
    return description;
}();

ClassDescription gQTEffectSequenceClass = [] {
    ClassDescription description = DescribeClass("QTEffectSequence", nullptr, sizeof(QTEffectSequenceRecord),
                                                 kSequenceProperties, kSequenceMethods);
    description.destructor = &DestroySequence;
    return description;
}();

MethodDescription gGetQTSMPTEEffectMethod = {AsHandler(GetQTSMPTEEffect), 0,
                                             "GetQTSMPTEEffect(Id as integer) As QTEffect", 0};

MethodDescription gGetQTCrossFadeEffectMethod = {AsHandler(GetQTCrossFadeEffect), 0,
                                                 "GetQTCrossFadeEffect() As QTEffect", 0};

}  // namespace qzeffects
