// Decompression sequences of the effect decompressors, their data sources, and image descriptions
// of pixel maps. A sequence keeps its destination as a graphics world token and its time base as a
// time base token, so a world or time base that goes away is noticed instead of reached.
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/guard.h"
#include "core/registry.h"
#include "core/sequences.h"
#include "effects/effect_render.h"
#include "icm/image_description.h"
#include "memory/memory_internal.h"
#include "qt/effects.h"
#include "qt/memory.h"
#include "quickdraw/colortables.h"
#include "quickdraw/gworld_internal.h"
#include "timebase/timebase_internal.h"

namespace qteffects {
namespace {

using qtquickdraw::PixelLayout;
using qtquickdraw::RgbImage;

constexpr OSType kRawCodecType = 0x72617720;  // 'raw '
constexpr OSType kAppleVendor = 0x6170706C;   // 'appl'

// How a source's pixels lie in memory.
struct SourceFormat {
    int32_t width = 0;
    int32_t height = 0;
    PixelLayout layout = PixelLayout::Argb32;
    int32_t rowBytes = 0;
    // Filled for indexed layouts only, from the description's own table or else the default
    // palette for its depth.
    std::vector<qtquickdraw::Rgb8> palette;

    // Widened before multiplying: 131068 row bytes by 32767 rows is 4294705156, which no longer
    // fits in 32 bits.
    int64_t Bytes() const { return int64_t(rowBytes) * height; }
};

// One input picture of a sequence. It is held through a unique_ptr, so its address stays the same
// when the sequence's source list grows, and SourceEntry relies on that.
struct DataSource {
    ImageSequenceDataSource id = 0;
    OSType type = 0;
    int16_t inputNumber = 0;
    SourceFormat format;
    // Not copied when it is set, so it must stay readable for every frame drawn from it. Null
    // means the source draws black.
    const uint8_t *data = nullptr;  // the caller's memory
};

// State of one running effect, owned by the sequence registry once BeginSequence has registered it
// and freed by EndEffectSequence.
struct EffectSequence {
    ImageSequence token = 0;
    OSType codecType = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t portToken = 0;
    // Holds only bytes that ReadEffectDescription has accepted; empty until some are given, in
    // which case the default parameters apply.
    std::vector<uint8_t> description;  // the effect description last given
    std::vector<std::unique_ptr<DataSource>> sources;
    // 0 when no time base is set.
    uint32_t timeBaseToken = 0;
    RenderCache cache;  // kept from frame to frame
};

// Both pointers are borrowed. They are good only while the sequence lives, so an entry must leave
// Sources() before its sequence or source is freed.
struct SourceEntry {
    EffectSequence *sequence;
    DataSource *source;
};

// Index of the live sources of all sequences by identifier, needed because SetSourceData is given
// a source identifier and no sequence.
std::unordered_map<ImageSequenceDataSource, SourceEntry> &Sources() {
    static auto *const sources = new std::unordered_map<ImageSequenceDataSource, SourceEntry>;  // never destroyed
    return *sources;
}

ImageSequenceDataSource gNextSource = 1;

// End callback handed to RegisterSequence. The identifiers are erased first, while the source list
// can still be walked; afterwards SetSourceData finds nothing for them instead of a freed source.
OSErr EndEffectSequence(void *object) {
    auto *sequence = static_cast<EffectSequence *>(object);
    for (const auto &source : sequence->sources)
        Sources().erase(source->id);
    delete sequence;
    return noErr;
}

// Passes the same end callback that BeginSequence registers with, which ties the token to this
// kind of sequence; the cast depends on that.
EffectSequence *FindSequence(ImageSequence token) {
    return static_cast<EffectSequence *>(qtcore::LookupSequence(token, EndEffectSequence));
}

// Copies out only the fixed fields, after checking that the handle is live and big enough to hold
// them. Anything that follows, such as a colour table, stays in the handle for ReadInlineTable.
bool ReadDescription(Handle h, ImageDescription &description) {
    if (!qtmemory::IsLiveHandle(h) || GetHandleSize(h) < static_cast<Size>(sizeof(ImageDescription)))
        return false;
    std::memcpy(&description, *h, sizeof description);
    return true;
}

// Depths 33 to 40 are the greyscale ones, 32 plus the bits per pixel, so 40 gives Indexed8 just as
// 8 does. The layout loses the grey or colour distinction, which is why ReadSourceFormat hands the
// original depth to DefaultPalette.
bool LayoutOfDepth(int32_t depth, PixelLayout &layout) {
    switch (depth) {
    case 1:
    case 33: layout = PixelLayout::Indexed1; return true;
    case 2:
    case 34: layout = PixelLayout::Indexed2; return true;
    case 4:
    case 36: layout = PixelLayout::Indexed4; return true;
    case 8:
    case 40: layout = PixelLayout::Indexed8; return true;
    case 16: layout = PixelLayout::Xrgb1555; return true;
    case 24: layout = PixelLayout::Rgb24; return true;
    case 32: layout = PixelLayout::Argb32; return true;
    default: return false;
    }
}

// The colour table after the description's fixed fields, when clutID 0 says one is there and it
// lies wholly inside both idSize and the handle.
bool ReadInlineTable(Handle h, const ImageDescription &description, std::vector<qtquickdraw::Rgb8> &palette) {
    // A negative idSize becomes 0 here, since converted to size_t it would turn into a huge limit.
    // With an idSize of 2000 in a handle of 1000 bytes the limit is 1000.
    const size_t limit = std::min<size_t>(static_cast<size_t>(std::max<int32_t>(description.idSize, 0)),
                                          static_cast<size_t>(GetHandleSize(h)));
    size_t end = 0;
    return description.clutID == 0 && qticm::ReadColourTable(reinterpret_cast<const uint8_t *>(*h), limit,
                                                             sizeof(ImageDescription), palette, &end);
}

// Accepts raw pixels of a depth LayoutOfDepth knows, and 24-bit BGR. Other pixel types give
// noCodecErr, while an unreadable description or unacceptable size gives paramErr.
OSErr ReadSourceFormat(Handle h, SourceFormat &format) {
    ImageDescription description;
    if (!ReadDescription(h, description))
        return paramErr;
    // BGR is told by its codec type, as depth 24 alone would select the Rgb24 layout below.
    if (description.cType == k24BGRPixelFormat && description.depth == 24)
        format.layout = PixelLayout::Bgr24;
    else if (description.cType != kRawCodecType || !LayoutOfDepth(description.depth, format.layout))
        return noCodecErr;
    if (!qtquickdraw::SizeIsAcceptable(description.width, description.height))
        return paramErr;
    format.width = description.width;
    format.height = description.height;
    // Rounds the row's bits up to a multiple of 32. Five 24-bit pixels are 120 bits, (120 + 31) /
    // 32 = 4 words, so 16 bytes; the caller's rows must be padded the same way.
    format.rowBytes = (format.width * qtquickdraw::BitsPerPixel(format.layout) + 31) / 32 * 4;
    if (qtquickdraw::IsIndexed(format.layout) && !ReadInlineTable(h, description, format.palette))
        format.palette = qtquickdraw::DefaultPalette(description.depth);
    return noErr;
}

// A source's pixels at the frame size; black when the source has no pixels.
bool SourceImage(const DataSource *source, int32_t width, int32_t height, RgbImage &image) {
    if (!qtquickdraw::ResizeRgbImage(image, width, height))
        return false;
    if (source == nullptr || source->data == nullptr) {
        std::fill(image.pixels.begin(), image.pixels.end(), 0);
        return true;
    }
    const SourceFormat &format = source->format;
    // 16- and 32-bit pixels are read as words, so memory the caller did not align is copied first.
    std::vector<uint8_t> aligned;
    const uint8_t *data = source->data;
    if (reinterpret_cast<uintptr_t>(data) % 4 != 0) {
        aligned.assign(data, data + format.Bytes());
        data = aligned.data();
    }
    qtquickdraw::Surface surface;
    // Surface takes a writable base, hence the cast; this surface serves only as the input of
    // SurfaceToRgb.
    surface.base = const_cast<uint8_t *>(data);
    surface.rowBytes = format.rowBytes;
    surface.bounds = Rect{0, 0, static_cast<int16_t>(format.height), static_cast<int16_t>(format.width)};
    surface.layout = format.layout;
    surface.palette = format.palette;
    RgbImage pixels;
    if (!qtquickdraw::SurfaceToRgb(surface, pixels))
        return false;
    // A source already at the frame size needs no scaling and simply replaces the buffer prepared
    // above.
    if (pixels.width == width && pixels.height == height) {
        image = std::move(pixels);
        return true;
    }
    // Scaled to the frame: an RGB image is a surface of 24-bit rows without padding.
    qtquickdraw::Surface target;
    target.base = image.pixels.data();
    target.rowBytes = width * 3;
    target.bounds = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    target.layout = PixelLayout::Rgb24;
    const Rect whole{0, 0, static_cast<int16_t>(pixels.height), static_cast<int16_t>(pixels.width)};
    qtquickdraw::DrawScaled(target, pixels, whole, target.bounds);
    return true;
}

// The source the effect names by type; the latest one added wins.
const DataSource *SourceOfType(const EffectSequence &sequence, OSType type) {
    for (auto it = sequence.sources.rbegin(); it != sequence.sources.rend(); ++it)
        if ((*it)->type == type)
            return it->get();
    return nullptr;
}

// Goes through unsigned types so that a negative high half is neither shifted nor sign-extended. A
// hi of 1 with a lo of 0 gives 4294967296.
int64_t WideValue(const wide &value) { return int64_t(uint64_t(uint32_t(value.hi)) << 32 | value.lo); }

// Elapsed time over duration, clamped to 0..1. A frame record takes precedence over the time base;
// with neither, all three values stay 0 and so does the progress.
double Progress(const EffectSequence &sequence, const ICMFrameTimeRecord *frameTime) {
    int64_t time = 0, start = 0, duration = 0;
    if (frameTime != nullptr) {
        time = WideValue(frameTime->value);
        // The flag alone is not enough: a record whose recordSize is too small does not hold the
        // virtual fields, so they must not be read.
        const bool hasVirtual = (frameTime->flags & icmFrameTimeHasVirtualStartTimeAndDuration) != 0 &&
                                frameTime->recordSize >= static_cast<int32_t>(sizeof(ICMFrameTimeRecord));
        if (hasVirtual) {
            // With a value of 700, a virtual start of 600 and a virtual duration of 400, progress
            // is 100 / 400 = 0.25.
            start = WideValue(frameTime->virtualStartTime);
            duration = frameTime->virtualDuration;
        } else {
            // Here the start stays 0, so the value itself is the elapsed time: 150 of 600 is 0.25.
            duration = frameTime->duration;
        }
    } else if (const qttimebase::TimeBaseRecord *base =
                   qttimebase::FindTimeBase(qtcore::ReferenceOf<TimeBase>(sequence.timeBaseToken))) {
        time = qttimebase::CurrentTime(*base, base->scale);
    }
    // Without a duration there is nothing to divide by, so the effect is a step: 0 up to and
    // including the start, 1 after it. The time base branch sets no duration and ends here.
    if (duration <= 0)
        return time > start ? 1.0 : 0.0;
    return std::clamp(static_cast<double>(time - start) / static_cast<double>(duration), 0.0, 1.0);
}

// Keeps a copy of an effect description; codecBadDataErr when it is no atom container.
OSErr StoreDescription(EffectSequence &sequence, const Ptr data, int32_t dataSize) {
    if (dataSize < 0 || (data == nullptr && dataSize > 0))
        return paramErr;
    // No data keeps the description stored earlier, so a caller can give it once and then draw
    // frames without it.
    if (data == nullptr || dataSize == 0)
        return noErr;
    const auto *bytes = reinterpret_cast<const uint8_t *>(data);
    EffectParameters parameters;
    // Parsed only to validate it; the parameters are read again for each frame. The stored copy is
    // replaced after this succeeds, so a bad description leaves the previous one in force.
    if (!ReadEffectDescription(bytes, static_cast<size_t>(dataSize), parameters))
        return codecBadDataErr;
    sequence.description.assign(bytes, bytes + dataSize);
    return noErr;
}

// Checks everything before registering, and *seqID stays 0 on each failure after the null check.
// Cropping and transformation are not offered: srcRect and matrix must be null.
OSErr BeginSequence(ImageSequence *seqID, ImageDescriptionHandle desc, Ptr data, int32_t dataSize, CGrafPtr port,
                    const Rect *srcRect, const void *matrix) {
    if (seqID == nullptr)
        return paramErr;
    *seqID = 0;
    ImageDescription description;
    if (!ReadDescription(desc, description))
        return paramErr;
    if (!IsEffectType(description.cType))
        return noCodecErr;
    if (!qtquickdraw::SizeIsAcceptable(description.width, description.height) || srcRect != nullptr ||
        matrix != nullptr)
        return paramErr;
    uint32_t portToken = 0;
    if (port == nullptr) {
        // A null port means the world that is current now; a later change of the current world
        // does not move the sequence.
        portToken = qtquickdraw::CurrentGWorld().token;
    } else if (const qtquickdraw::GWorldRecord *world = qtquickdraw::FindGWorld(port)) {
        portToken = world->token;
    } else {
        return paramErr;
    }
    auto sequence = std::make_unique<EffectSequence>();
    sequence->codecType = description.cType;
    sequence->width = description.width;
    sequence->height = description.height;
    sequence->portToken = portToken;
    const OSErr stored = StoreDescription(*sequence, data, dataSize);
    if (stored != noErr)
        return stored;
    // The unique_ptr keeps ownership until registration has succeeded, so the failure return below
    // frees the sequence. After that it must be released, because EndEffectSequence will delete
    // it.
    sequence->token = qtcore::RegisterSequence(sequence.get(), EndEffectSequence);
    if (sequence->token == 0)
        return memFullErr;
    *seqID = sequence.release()->token;
    return noErr;
}

// Draws synchronously, which is why a completion procedure is refused. A new description is stored
// before the world is looked up, so it stays in force even when the frame then fails with
// codecConditionErr.
OSErr DrawFrame(ImageSequence seqID, Ptr data, int32_t dataSize, CodecFlags *outFlags, void *asyncCompletionProc,
                const ICMFrameTimeRecord *frameTime) {
    if (outFlags != nullptr)
        *outFlags = 0;
    EffectSequence *sequence = FindSequence(seqID);
    if (sequence == nullptr || asyncCompletionProc != nullptr)
        return paramErr;
    const OSErr stored = StoreDescription(*sequence, data, dataSize);
    if (stored != noErr)
        return stored;
    // Looked up by token for every frame; null once the world is gone.
    qtquickdraw::GWorldRecord *world =
        static_cast<qtquickdraw::GWorldRecord *>(qtcore::LookupObject(qtcore::RefKind::GWorld, sequence->portToken));
    if (world == nullptr)
        return codecConditionErr;

    // Starts from the defaults, so without a description the sources are 'srcA' and 'srcB' and the
    // wipe is kDefaultWipe. The result of the read can be ignored because StoreDescription
    // validated these bytes.
    EffectParameters parameters;
    if (!sequence->description.empty())
        ReadEffectDescription(sequence->description.data(), sequence->description.size(), parameters);
    RgbImage first, second, output;
    if (!SourceImage(SourceOfType(*sequence, parameters.sourceNames[0]), sequence->width, sequence->height, first) ||
        !SourceImage(SourceOfType(*sequence, parameters.sourceNames[1]), sequence->width, sequence->height, second) ||
        !qtquickdraw::ResizeRgbImage(output, sequence->width, sequence->height))
        return memFullErr;
    RenderEffect(sequence->codecType, parameters, first, second, Progress(*sequence, frameTime), output,
                 &sequence->cache);

    // The frame goes unscaled to the top left of the world's bounds, which need not be 0, 0: with
    // a left edge of 10, a frame 100 wide covers 10 to 110.
    const Rect &bounds = world->surface.bounds;
    const Rect area{0, 0, static_cast<int16_t>(output.height), static_cast<int16_t>(output.width)};
    const Rect destination{bounds.top, bounds.left, static_cast<int16_t>(bounds.top + output.height),
                           static_cast<int16_t>(bounds.left + output.width)};
    qtquickdraw::DrawScaled(world->surface, output, area, destination);
    return noErr;
}

// The new source has no pixels until SetSourceData is called, and draws black until then.
OSErr NewDataSource(ImageSequence seqID, ImageSequenceDataSource *sourceID, OSType sourceType, int16_t inputNumber,
                    Handle dataDescription) {
    if (sourceID == nullptr)
        return paramErr;
    *sourceID = 0;
    EffectSequence *sequence = FindSequence(seqID);
    if (sequence == nullptr)
        return paramErr;
    auto source = std::make_unique<DataSource>();
    const OSErr read = ReadSourceFormat(dataDescription, source->format);
    if (read != noErr)
        return read;
    // Compared with the source names in the effect description; adding a second source of the same
    // type hides the first.
    source->type = sourceType;
    source->inputNumber = inputNumber;
    // Identifiers are never reused while one is live, so a stale one finds nothing.
    while (gNextSource <= 0 || Sources().count(gNextSource) != 0)
        gNextSource = gNextSource <= 0 ? 1 : gNextSource + 1;
    // Starts from 1, since 0 is what *sourceID holds after a failure.
    source->id = gNextSource++;
    sequence->sources.push_back(std::move(source));
    DataSource *added = sequence->sources.back().get();
    // The list and the index must agree. If the index cannot take the entry, the source is removed
    // again, leaving the sequence as it was before the call.
    try {
        Sources()[added->id] = SourceEntry{sequence, added};
    } catch (...) {
        sequence->sources.pop_back();
        throw;
    }
    *sourceID = added->id;
    return noErr;
}

// Null data detaches the pixels whatever the size. Otherwise the buffer must cover all rows: 10 x
// 10 pixels of 16 bits have 20-byte rows and need 200 bytes. Only the pointer is kept.
OSErr SetSourceData(ImageSequenceDataSource sourceID, void *data, int32_t dataSize) {
    auto found = Sources().find(sourceID);
    if (found == Sources().end())
        return paramErr;
    DataSource &source = *found->second.source;
    if (data != nullptr && dataSize < source.format.Bytes())
        return codecSizeErr;
    source.data = static_cast<const uint8_t *>(data);
    return noErr;
}

// Null removes the time base. An unknown one is refused and the earlier setting stays.
OSErr SetTimeBase(ImageSequence seqID, TimeBase base) {
    EffectSequence *sequence = FindSequence(seqID);
    if (sequence == nullptr)
        return paramErr;
    if (base == nullptr) {
        sequence->timeBaseToken = 0;
        return noErr;
    }
    const qttimebase::TimeBaseRecord *record = qttimebase::FindTimeBase(base);
    if (record == nullptr)
        return paramErr;
    // The token is kept rather than the record's address, and Progress resolves it again for each
    // frame that comes without a time record.
    sequence->timeBaseToken = record->token;
    return noErr;
}

// Works only for the pixel map of a known graphics world. On success the caller owns the new
// handle; on failure *idh is null.
OSErr DescribePixMap(PixMapHandle pixmap, ImageDescriptionHandle *idh) {
    if (idh == nullptr)
        return paramErr;
    *idh = nullptr;
    const qtquickdraw::GWorldRecord *world = qtquickdraw::FindGWorldByPixMap(pixmap);
    if (world == nullptr)
        return paramErr;
    const qtquickdraw::Surface &surface = world->surface;
    const bool indexed = qtquickdraw::IsIndexed(surface.layout);
    ImageDescription description = qticm::DefaultImageDescription();
    const bool bgr = world->pixelFormat == k24BGRPixelFormat;
    // BGR pixels carry their format as the codec type with depth 24. For other worlds the pixel
    // format number doubles as the depth, matching the two cases ReadSourceFormat accepts.
    description.cType = bgr ? OSType(k24BGRPixelFormat) : kRawCodecType;
    description.vendor = kAppleVendor;
    description.spatialQuality = codecLosslessQuality;
    description.width = static_cast<int16_t>(qtquickdraw::RectWidth(surface.bounds));
    description.height = static_cast<int16_t>(qtquickdraw::RectHeight(surface.bounds));
    description.dataSize = surface.rowBytes * description.height;
    description.depth = static_cast<int16_t>(bgr ? 24 : world->pixelFormat);
    // 0 announces the colour table appended below, and -1 says there is none; ReadInlineTable
    // tests the same field.
    description.clutID = indexed ? 0 : -1;
    // Starts empty and is filled by BuildImageDescription; it must be disposed of here if that
    // fails, as the caller never sees it.
    Handle h = NewHandle(0);
    if (h == nullptr)
        return memFullErr;
    const OSErr built = qticm::BuildImageDescription(
        h, description, indexed ? qticm::ColourTableBytes(surface.palette) : std::vector<uint8_t>());
    if (built != noErr) {
        DisposeHandle(h);
        return built;
    }
    *idh = h;
    return noErr;
}

}  // namespace
}  // namespace qteffects

using namespace qteffects;

extern "C" {

// The device, mode, mask, flags, accuracy and codec arguments do not influence the result. The
// work runs inside Guarded because it allocates and can throw, and callers of a C interface expect
// an error code.
OSErr DecompressSequenceBeginS(ImageSequence *seqID, ImageDescriptionHandle desc, Ptr data, int32_t dataSize,
                               CGrafPtr port, GDHandle gdh, const Rect *srcRect, const void *matrix, int16_t mode,
                               void *mask, CodecFlags flags, CodecQ accuracy, DecompressorComponent codec) {
    return qtcore::Guarded<OSErr>(memFullErr,
                                  [&] { return BeginSequence(seqID, desc, data, dataSize, port, srcRect, matrix); });
}

OSErr DecompressSequenceFrameWhen(ImageSequence seqID, Ptr data, int32_t dataSize, CodecFlags inFlags,
                                  CodecFlags *outFlags, void *asyncCompletionProc,
                                  const ICMFrameTimeRecord *frameTime) {
    return qtcore::Guarded<OSErr>(
        memFullErr, [&] { return DrawFrame(seqID, data, dataSize, outFlags, asyncCompletionProc, frameTime); });
}

OSErr MakeImageDescriptionForPixMap(PixMapHandle pixmap, ImageDescriptionHandle *idh) {
    return qtcore::Guarded<OSErr>(memFullErr, [&] { return DescribePixMap(pixmap, idh); });
}

// The transfer procedure and refCon are not passed on; pixels arrive only through
// CDSequenceSetSourceData.
OSErr CDSequenceNewDataSource(ImageSequence seqID, ImageSequenceDataSource *sourceID, OSType sourceType,
                              int16_t sourceInputNumber, Handle dataDescription, void *transferProc, void *refCon) {
    return qtcore::Guarded<OSErr>(
        memFullErr, [&] { return NewDataSource(seqID, sourceID, sourceType, sourceInputNumber, dataDescription); });
}

OSErr CDSequenceSetSourceData(ImageSequenceDataSource sourceID, void *data, int32_t dataSize) {
    return qtcore::Guarded<OSErr>(memFullErr, [&] { return SetSourceData(sourceID, data, dataSize); });
}

OSErr CDSequenceSetTimeBase(ImageSequence seqID, TimeBase base) {
    return qtcore::Guarded<OSErr>(memFullErr, [&] { return SetTimeBase(seqID, base); });
}

}  // extern "C"
