// The standard image compression component: spatial and temporal settings, the settings dialog
// through the layer's form, and compression sequences over the Image Compression Manager. Key
// frames come where the settings put them; the others are difference frames, flagged not-sync.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "components/component_instance.h"
#include "core/guard.h"
#include "qt/memory.h"
#include "qt/movies.h"
#include "qt/standardcompression.h"
#include "quickdraw/gworld_internal.h"
#include "ui/form.h"

namespace qtstandardcompression {
using namespace qtcomponents;
namespace {

constexpr OSType kVideoCodecType = Code("rpza");
// Size in bytes of the zeroed description handle that BeginSequence hands to
// CompressSequenceBegin.
constexpr Size kImageDescriptionSize = 86;
// 1000 frames per second as a 16.16 fixed-point number, 65,536,000, which still fits the 32-bit
// Fixed it is stored in.
constexpr int64_t kMaximumFrameRate = int64_t(1000) << 16;
// Depths the dialog accepts; Fits checks this list on top of the 0 to 40 range.
constexpr int64_t kDepths[] = {0, 1, 2, 4, 8, 16, 24, 32, 34, 36, 40};

// State of one component instance: the settings, the size of the test picture and the running
// sequence. It owns the description and data handles even after callers have been given them, and
// EndSequence is the one place that disposes of them.
class StandardCompression : public InstanceState {
public:
    SCSpatialSettings spatial{kVideoCodecType, nullptr, 0, codecNormalQuality};
    SCTemporalSettings temporal{0, 0, 0};
    bool hasTestImage = false;
    int32_t testWidth = 0, testHeight = 0;

    ImageSequence sequence = 0;
    ImageDescriptionHandle description = nullptr;
    Handle data = nullptr;
    int32_t maxSize = 0;

    ~StandardCompression() override { EndSequence(); }

    // Can be called at any time, also twice or on a half-built sequence, because each member is
    // tested and then reset. The sequence ends first, since it was begun with the description that
    // is disposed of next.
    void EndSequence() {
        if (sequence != 0)
            CDSequenceEnd(sequence);
        sequence = 0;
        if (description != nullptr)
            DisposeHandle(description);
        description = nullptr;
        if (data != nullptr)
            DisposeHandle(data);
        data = nullptr;
        maxSize = 0;
    }
};

std::unique_ptr<InstanceState> OpenInstance(const ComponentClass &) { return std::make_unique<StandardCompression>(); }

bool Implements(const ComponentClass &, int16_t selector) {
    switch (selector) {
    case kSCSetTestImagePixMapSelect:
    case kSCRequestSequenceSettingsSelect:
    case kSCCompressSequenceBeginSelect:
    case kSCCompressSequenceFrameSelect:
    case kSCCompressSequenceEndSelect:
    case kSCGetInfoSelect:
    case kSCSetInfoSelect: return true;
    default: return false;
    }
}

const ComponentClass kStandardCompressionClass{StandardCompressionType, StandardCompressionSubType, OpenInstance,
                                               Implements, nullptr};
// Static objects in one source file are built in the order they are defined, so the class record
// has to stay above its registration.
const ComponentRegistration kRegistration(kStandardCompressionClass);

// The address of the class record identifies instances of this component. The static_cast relies
// on that test, as another class's state would be a different type.
StandardCompression *StateOfInstance(ComponentInstance ci) {
    InstanceRecord *record = FindInstance(ci);
    if (record == nullptr || record->klass != &kStandardCompressionClass)
        return nullptr;
    return static_cast<StandardCompression *>(record->state.get());
}

// Runs a call on a live instance of this component.
template <class Body>
ComponentResult OnInstance(ComponentInstance ci, Body &&body) {
    // The body runs only with a state that was found; a reference that is not an instance of this
    // component gives badComponentInstance.
    return qtcore::Guarded(ComponentResult(memFullErr), [&]() -> ComponentResult {
        StandardCompression *state = StateOfInstance(ci);
        return state == nullptr ? ComponentResult(badComponentInstance) : body(*state);
    });
}

// The bounds of a live graphics world's pixel map; false for anything else.
bool PixMapBounds(PixMapHandle pixMap, Rect *bounds) {
    const qtquickdraw::GWorldRecord *world = qtquickdraw::FindGWorldByPixMap(pixMap);
    if (world == nullptr)
        return false;
    *bounds = world->surface.bounds;
    return true;
}

// A codec type as the form names it: its four characters without trailing blanks ('rle ' is rle).
std::string CodecName(OSType type) {
    std::string name;
    // Takes the high byte first, so the characters come out in reading order on any machine.
    for (int shift = 24; shift >= 0; shift -= 8)
        name += static_cast<char>((type >> shift) & 0xFF);
    // The empty test ends the loop for a type made of four blanks, which gives an empty name.
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

// The first byte is the length and the text follows without a terminator: the bytes 3, 'c', 'a',
// 't' give "cat".
std::string PascalText(const uint8_t *text) { return std::string(reinterpret_cast<const char *>(text + 1), text[0]); }

// Leaves the field's kind at its default; the frame rate field changes it afterwards.
qtui::Field IntegerField(const char *key, const char *label, int64_t minimum, int64_t maximum, int64_t value) {
    qtui::Field field;
    field.key = key;
    field.label = label;
    field.minimum = minimum;
    field.maximum = maximum;
    field.value = value;
    return field;
}

// A choice must be a valid index into its list. Other fields must lie within their inclusive range
// and, if they have a list of allowed values, be on it: a depth of 12 is within 0 to 40 but not in
// kDepths, so it fails.
bool Fits(const qtui::Field &field) {
    if (field.kind == qtui::Field::Kind::Choice)
        return field.value >= 0 && field.value < static_cast<int64_t>(field.choices.size());
    if (field.value < field.minimum || field.value > field.maximum)
        return false;
    for (int64_t allowed : field.allowed)
        if (allowed == field.value)
            return true;
    return field.allowed.empty();
}

// Fills a form from the current settings, shows it and writes the answers back. Nothing is written
// to the settings until the form has been accepted and every field fits, so a cancelled or refused
// dialog leaves them as they were.
ComponentResult RequestSettings(StandardCompression &sc) {
    CodecNameSpecListPtr codecs = nullptr;
    if (const OSErr listed = GetCodecNameList(&codecs, 0); listed != noErr)
        return listed;
    if (codecs->count <= 0) {
        DisposeCodecNameList(codecs);
        return noCodecErr;
    }
    qtui::Form form;
    form.id = "compression";
    form.title = "Compression settings\n  ";
    form.title += sc.hasTestImage ? "Test picture: " + std::to_string(sc.testWidth) + " x " +
                                        std::to_string(sc.testHeight) + " pixels"
                                  : std::string("No test picture");

    qtui::Field codec;
    codec.key = "codec";
    codec.label = "Compressor";
    codec.kind = qtui::Field::Kind::Choice;
    // Runs parallel to the choices, so that the chosen index can be turned back into a codec type
    // after the list is disposed of.
    std::vector<OSType> types;
    for (int16_t i = 0; i < codecs->count; ++i) {
        const CodecNameSpec &entry = codecs->list[i];
        types.push_back(entry.cType);
        codec.choices.push_back(CodecName(entry.cType));
        codec.notes.push_back(PascalText(entry.typeName));
        if (entry.cType == sc.spatial.codecType)
            codec.value = i;
    }
    // The types and texts have been copied by now, so the list need not outlive the dialog.
    DisposeCodecNameList(codecs);
    form.fields.push_back(codec);

    qtui::Field depth = IntegerField("depth", "Depth (0: the compressor's best)", 0, 40, sc.spatial.depth);
    depth.allowed.assign(std::begin(kDepths), std::end(kDepths));
    form.fields.push_back(depth);
    form.fields.push_back(IntegerField("quality", "Spatial quality (0 least, 512 normal, 768 high, 1024 lossless)",
                                       codecMinQuality, codecLosslessQuality, sc.spatial.spatialQuality));
    // Value and limits are 16.16 fixed point: 15 frames per second is 983,040, and the minimum of
    // 1 is 1/65536 of a frame per second, which shuts out 0.
    qtui::Field rate = IntegerField("rate", "Frames per second", 1, kMaximumFrameRate, sc.temporal.frameRate);
    rate.kind = qtui::Field::Kind::Decimal;
    form.fields.push_back(rate);
    form.fields.push_back(IntegerField("keyframes", "Key frame every N frames (0: the first frame only)", 0, INT32_MAX,
                                       sc.temporal.keyFrameRate));
    form.fields.push_back(IntegerField("temporal", "Temporal quality (0: every frame a key frame)", codecMinQuality,
                                       codecLosslessQuality, sc.temporal.temporalQuality));

    // The test picture is the caller's and goes with this dialog: a later one has none of its own.
    sc.hasTestImage = false;
    if (qtui::Ask(form) != qtui::Answer::Accepted)
        return scUserCancelled;
    // Values nobody touched come from the settings and may not fit (a frame rate of 0 given by
    // the program): such settings are not accepted.
    for (const qtui::Field &field : form.fields)
        if (!Fits(field))
            return paramErr;
    // The indices 0 to 5 follow the order in which the fields were added above, so a field added
    // or moved there must be matched here. Fits has already confined the choice to the list.
    const OSType chosen = types[size_t(form.fields[0].value)];
    if (chosen != sc.spatial.codecType)
        sc.spatial.codec = nullptr;  // a compressor of the old type cannot write the new one
    sc.spatial.codecType = chosen;
    // The narrowing casts here and below lose nothing, because the limits checked by Fits lie
    // within the target types.
    sc.spatial.depth = static_cast<int16_t>(form.fields[1].value);
    sc.spatial.spatialQuality = static_cast<CodecQ>(form.fields[2].value);
    sc.temporal.frameRate = static_cast<Fixed>(form.fields[3].value);
    sc.temporal.keyFrameRate = static_cast<int32_t>(form.fields[4].value);
    sc.temporal.temporalQuality = static_cast<CodecQ>(form.fields[5].value);
    return noErr;
}

// Sizes the buffers, then starts a sequence with the current settings. The description given back
// still belongs to the instance: it is valid until the sequence ends, another one begins or the
// instance closes, and the caller must not dispose of it.
ComponentResult BeginSequence(StandardCompression &sc, PixMapHandle src, const Rect *srcRect,
                              ImageDescriptionHandle *desc) {
    if (desc == nullptr)
        return paramErr;
    *desc = nullptr;
    // A running sequence ends before the source is examined, so it is gone even when this call
    // then fails.
    sc.EndSequence();
    Rect bounds;
    if (!PixMapBounds(src, &bounds))
        return paramErr;
    const Rect rect = srcRect != nullptr ? *srcRect : bounds;
    const SCSpatialSettings &s = sc.spatial;
    const SCTemporalSettings &t = sc.temporal;
    int32_t maxSize = 0;
    // The largest size a compressed frame can take sets the size of the one data buffer that all
    // frames of the sequence share.
    if (const OSErr sized =
            GetMaxCompressionSize(src, &rect, s.depth, s.spatialQuality, s.codecType, s.codec, &maxSize);
        sized != noErr)
        return sized;
    sc.description = NewHandleClear(kImageDescriptionSize);
    // Data stays null when the description could not be made, so the single test below covers both
    // allocations, and EndSequence frees whichever one succeeded.
    sc.data = sc.description != nullptr ? NewHandle(maxSize) : nullptr;
    if (sc.data == nullptr) {
        sc.EndSequence();
        return memFullErr;
    }
    sc.maxSize = maxSize;
    const OSErr begun =
        CompressSequenceBegin(&sc.sequence, src, nullptr, &rect, nullptr, s.depth, s.codecType, s.codec,
                              s.spatialQuality, t.temporalQuality, t.keyFrameRate, nullptr, 0, sc.description);
    if (begun != noErr) {
        // Cleared so that EndSequence disposes of the handles without trying to end a sequence
        // that never began.
        sc.sequence = 0;
        sc.EndSequence();
        return begun;
    }
    *desc = sc.description;
    return noErr;
}

// Compresses one picture into the instance's own buffer and lends that handle to the caller. The
// next frame overwrites it, so its bytes must be used or copied before then. The handle keeps its
// full allocated size; dataSize tells how many bytes belong to this frame.
ComponentResult CompressFrame(StandardCompression &sc, PixMapHandle src, const Rect *srcRect, Handle *data,
                              int32_t *dataSize, int16_t *notSyncFlag) {
    if (data == nullptr || dataSize == nullptr)
        return paramErr;
    *data = nullptr;
    *dataSize = 0;
    // No sequence has begun, or it has already ended, so there is no buffer to write to.
    if (sc.sequence == 0)
        return paramErr;
    Rect bounds;
    if (!PixMapBounds(src, &bounds))
        return paramErr;
    // Without a rectangle the whole of this frame's source is used, whatever area was given when
    // the sequence began.
    const Rect rect = srcRect != nullptr ? *srcRect : bounds;
    uint8_t similarity = 0;
    int32_t size = 0;
    // The compressor gets the plain address of the block, so the handle is locked to keep the
    // block from moving. It is unlocked before the result is looked at, so a failed frame does not
    // leave it locked.
    HLock(sc.data);
    const OSErr result = CompressSequenceFrame(sc.sequence, src, &rect, 0, *sc.data, &size, &similarity, nullptr);
    HUnlock(sc.data);
    if (result != noErr)
        return result;
    *data = sc.data;
    *dataSize = size;
    // A similarity of 0 marks a key frame and gives flag 0; any other value means the frame
    // depends on earlier ones. Callers may pass null if they do not need the flag.
    if (notSyncFlag != nullptr)
        *notSyncFlag = similarity == 0 ? 0 : int16_t(mediaSampleNotSync);
    return noErr;
}

}  // namespace
}  // namespace qtstandardcompression

using namespace qtstandardcompression;

extern "C" {

// Copies a whole settings record, so info must point to one of the type named by infoType. Values
// are stored as given. The compressor receives them in BeginSequence, so a change made during a
// sequence takes effect with the next one.
ComponentResult SCSetInfo(ComponentInstance ci, OSType infoType, void *info) {
    return OnInstance(ci, [&](StandardCompression &sc) -> ComponentResult {
        if (info == nullptr)
            return paramErr;
        if (infoType == scSpatialSettingsType)
            std::memcpy(&sc.spatial, info, sizeof sc.spatial);
        else if (infoType == scTemporalSettingsType)
            std::memcpy(&sc.temporal, info, sizeof sc.temporal);
        else
            return scTypeNotFoundErr;
        return noErr;
    });
}

// The counterpart of SCSetInfo: info must have room for the whole record of the requested type.
// The codec in the spatial record is copied as a plain reference.
ComponentResult SCGetInfo(ComponentInstance ci, OSType infoType, void *info) {
    return OnInstance(ci, [&](StandardCompression &sc) -> ComponentResult {
        if (info == nullptr)
            return paramErr;
        if (infoType == scSpatialSettingsType)
            std::memcpy(info, &sc.spatial, sizeof sc.spatial);
        else if (infoType == scTemporalSettingsType)
            std::memcpy(info, &sc.temporal, sizeof sc.temporal);
        else
            return scTypeNotFoundErr;
        return noErr;
    });
}

// Keeps only the width and height for the dialog's title, not the pixels or the pixel map, so the
// caller may dispose of the picture afterwards. A null pixel map just removes the test picture.
ComponentResult SCSetTestImagePixMap(ComponentInstance ci, PixMapHandle testPixMap, const Rect *testRect,
                                     int16_t testFlags) {
    return OnInstance(ci, [&](StandardCompression &sc) -> ComponentResult {
        // Cleared first, so a call that fails leaves no test picture instead of the previous one.
        sc.hasTestImage = false;
        if (testPixMap == nullptr)
            return noErr;
        Rect bounds;
        if (!PixMapBounds(testPixMap, &bounds))
            return paramErr;
        const Rect rect = testRect != nullptr ? *testRect : bounds;
        // Refuses empty and inverted rectangles: left 10 and right 10 fail, while left 10 and
        // right 170 give a width of 160.
        if (rect.right <= rect.left || rect.bottom <= rect.top)
            return paramErr;
        sc.hasTestImage = true;
        sc.testWidth = rect.right - rect.left;
        sc.testHeight = rect.bottom - rect.top;
        return noErr;
    });
}

ComponentResult SCRequestSequenceSettings(ComponentInstance ci) {
    return OnInstance(ci, [&](StandardCompression &sc) { return RequestSettings(sc); });
}

ComponentResult SCCompressSequenceBegin(ComponentInstance ci, PixMapHandle src, const Rect *srcRect,
                                        ImageDescriptionHandle *desc) {
    return OnInstance(ci, [&](StandardCompression &sc) { return BeginSequence(sc, src, srcRect, desc); });
}

ComponentResult SCCompressSequenceFrame(ComponentInstance ci, PixMapHandle src, const Rect *srcRect, Handle *data,
                                        int32_t *dataSize, int16_t *notSyncFlag) {
    return OnInstance(
        ci, [&](StandardCompression &sc) { return CompressFrame(sc, src, srcRect, data, dataSize, notSyncFlag); });
}

// Succeeds even when no sequence is running. The description and data handles given out earlier
// are disposed of here.
ComponentResult SCCompressSequenceEnd(ComponentInstance ci) {
    return OnInstance(ci, [&](StandardCompression &sc) -> ComponentResult {
        sc.EndSequence();
        return noErr;
    });
}

// Rounds to the nearest 1/65536, with halves going away from zero, and holds values beyond the
// range at its ends: 1.5 gives 98,304 and 40000.0 gives INT32_MAX.
Fixed X2Fix(double x) {
    const double scaled = std::round(x * 65536.0);
    // NaN has to be caught first: both comparisons below are false for it, and it would reach the
    // cast, which is undefined for values an integer cannot hold.
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return static_cast<Fixed>(scaled);
}

// Exact for every input, since a double holds any 32-bit integer and the divisor is a power of
// two: -32,768 gives -0.5. X2Fix turns the result back into the same number.
double Fix2X(Fixed x) { return static_cast<double>(x) / 65536.0; }

}  // extern "C"
