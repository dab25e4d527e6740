// Graphics worlds: offscreen pixel memory at the QuickTime depths, a published PixMap and colour
// table in real handles, and an opaque 32-bit reference for the world and for its device.
#include "quickdraw/gworld_internal.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "core/guard.h"
#include "core/registry.h"
#include "memory/memory_internal.h"
#include "quickdraw/colortables.h"

namespace qtquickdraw {
namespace {

using qtcore::RefKind;

// Creates, finds and destroys graphics worlds. CreateWorld builds a record with its pixels, a
// published PixMap and, for indexed layouts, a colour table, then enters it in the object registry
// and the pixel map index; DestroyRecord takes all of that down again. The public calls turn a
// reference or PixMapHandle into a record and work on its surface, not on the published PixMap.
// They share the last error, the current world's token and the pixel map index.
struct FormatEntry {
    OSType format;
    PixelLayout layout;
};

// Gray depths are stored indexed with a gray table; '24BG' differs from depth 24 only in byte order.
const FormatEntry kFormats[] = {
    {1, PixelLayout::Indexed1},  {2, PixelLayout::Indexed2},  {4, PixelLayout::Indexed4},
    {8, PixelLayout::Indexed8},  {16, PixelLayout::Xrgb1555}, {24, PixelLayout::Rgb24},
    {32, PixelLayout::Argb32},   {33, PixelLayout::Indexed1}, {34, PixelLayout::Indexed2},
    {36, PixelLayout::Indexed4}, {40, PixelLayout::Indexed8}, {k24BGRPixelFormat, PixelLayout::Bgr24},
};

// The screen is a world like the others that nobody reads; drawing into it is harmless.
constexpr int16_t kScreenWidth = 640;
constexpr int16_t kScreenHeight = 480;

OSErr gQDError = noErr;
// Zero means that no world has been chosen, which makes CurrentGWorld fall back to the screen.
uint32_t gCurrentToken = 0;

// CreateWorld adds an entry for each finished world and DestroyRecord removes it, so a
// PixMapHandle found here has a live record behind it.
std::unordered_map<PixMapHandle, GWorldRecord *> &WorldsByPixMap() {
    static auto *const worlds =
        new std::unordered_map<PixMapHandle, GWorldRecord *>;  // never destroyed, as the registry
    return *worlds;
}

const FormatEntry *FindFormat(OSType format) {
    for (const FormatEntry &entry : kFormats)
        if (entry.format == format)
            return &entry;
    return nullptr;
}

// A caller's colour table, when it is a live handle whose entries are all inside it.
bool PaletteFromTable(CTabHandle table, std::vector<Rgb8> &palette) {
    // Each test protects the next read: the handle must be live before its size is asked, and hold
    // the fixed header before ctSize is read.
    Handle h = reinterpret_cast<Handle>(table);
    if (!qtmemory::IsLiveHandle(h))
        return false;
    const Size size = GetHandleSize(h);
    if (size < static_cast<Size>(offsetof(ColorTable, ctTable)))
        return false;
    const ColorTable *ct = reinterpret_cast<const ColorTable *>(*h);
    // ctSize is the entry count less one, so a full 256-entry table has 255 here. A value of -1
    // gives zero entries and is refused.
    const int32_t entries = ct->ctSize + 1;
    if (entries < 1 || entries > 256 ||
        static_cast<size_t>(size) < offsetof(ColorTable, ctTable) + static_cast<size_t>(entries) * sizeof(ColorSpec))
        return false;
    palette.clear();
    // Components are 16 bits wide and the high byte is kept: 0x1234 becomes 0x12.
    for (int32_t i = 0; i < entries; ++i)
        palette.push_back({static_cast<uint8_t>(ct->ctTable[i].rgb.red >> 8),
                           static_cast<uint8_t>(ct->ctTable[i].rgb.green >> 8),
                           static_cast<uint8_t>(ct->ctTable[i].rgb.blue >> 8)});
    return true;
}

// Builds the table that the PixMap publishes, with entries numbered by position. The palette must
// not be empty, as ctSize holds its size less one. Multiplying by 257 repeats the byte, so 0x80
// becomes 0x8080 and PaletteFromTable gets 0x80 back.
CTabHandle NewColourTable(const std::vector<Rgb8> &palette, int32_t seed) {
    const size_t bytes = offsetof(ColorTable, ctTable) + palette.size() * sizeof(ColorSpec);
    Handle h = NewHandleClear(static_cast<Size>(bytes));
    if (h == nullptr)
        return nullptr;
    ColorTable *ct = reinterpret_cast<ColorTable *>(*h);
    ct->ctSeed = seed;
    ct->ctFlags = 0;
    ct->ctSize = static_cast<int16_t>(palette.size() - 1);
    for (size_t i = 0; i < palette.size(); ++i)
        ct->ctTable[i] = ColorSpec{static_cast<int16_t>(i), RGBColor{static_cast<uint16_t>(palette[i].r * 257),
                                                                     static_cast<uint16_t>(palette[i].g * 257),
                                                                     static_cast<uint16_t>(palette[i].b * 257)}};
    return reinterpret_cast<CTabHandle>(h);
}

// Copies the surface's description into the PixMap. It runs once, at the end of creation, so a
// later change to the surface would not show there unless this is called again.
void PublishPixMap(const GWorldRecord &world) {
    PixMap &pm = **world.pixMap;
    const Surface &s = world.surface;
    const int32_t bits = BitsPerPixel(s.layout);
    pm.baseAddr = reinterpret_cast<Ptr>(s.base);
    pm.rowBytes = s.rowBytes;
    pm.bounds = s.bounds;
    // Resolutions are 16.16 fixed point, so 72 dots per inch is 72 shifted left by 16.
    pm.hRes = pm.vRes = 72 << 16;
    pm.pixelType = IsIndexed(s.layout) ? 0 : 16;
    pm.pixelSize = static_cast<int16_t>(bits);
    pm.cmpCount = IsIndexed(s.layout) ? 1 : 3;
    // An indexed pixel has one component as wide as the pixel; a direct one has three, of 5 bits
    // at depth 16 and 8 bits at depths 24 and 32.
    pm.cmpSize = static_cast<int16_t>(IsIndexed(s.layout) ? bits : bits == 16 ? 5 : 8);
    pm.pixelFormat = world.pixelFormat;
    pm.pmTable = world.colourTable;
}

// Also used to undo a half-built world, so the colour table and tokens may still be unset. The
// index entry goes before the handle that is its key is disposed. The pixels go with the record,
// leaving the surface's base pointer dead.
void DestroyRecord(GWorldRecord *world) {
    if (world->pixMap != nullptr) {
        WorldsByPixMap().erase(world->pixMap);
        qtmemory::DisposeOwnedHandle(reinterpret_cast<Handle>(world->pixMap));
    }
    qtmemory::DisposeOwnedHandle(reinterpret_cast<Handle>(world->colourTable));
    qtcore::UnregisterObject(RefKind::GWorld, world->token);
    qtcore::UnregisterObject(RefKind::GDevice, world->deviceToken);
    delete world;
}

// Hands the record over through `created` only on success. Until the end a unique_ptr owns it, and
// the failure paths that need more than a delete release it to DestroyRecord.
OSErr CreateWorld(OSType format, const Rect &bounds, CTabHandle table, GWorldRecord **created) {
    if (format == 0)
        format = 32;
    const FormatEntry *entry = FindFormat(format);
    if (entry == nullptr)
        return cDepthErr;
    const int32_t width = RectWidth(bounds), height = RectHeight(bounds);
    if (width <= 0 || height <= 0)
        return paramErr;
    if (!SizeIsAcceptable(width, height))
        return memFullErr;
    auto world = std::make_unique<GWorldRecord>();
    world->pixelFormat = format;
    Surface &s = world->surface;
    s.layout = entry->layout;
    s.bounds = bounds;
    // Rows are rounded up to whole 32-bit words: 9 pixels at 8 bits are 72 bits, (72 + 31) / 32 =
    // 3 words, 12 bytes.
    s.rowBytes = (width * BitsPerPixel(s.layout) + 31) / 32 * 4;
    if (IsIndexed(s.layout)) {
        const size_t limit = size_t{1} << BitsPerPixel(s.layout);
        if (table == nullptr)
            s.palette = DefaultPalette(static_cast<int32_t>(format));
        else if (!PaletteFromTable(table, s.palette))
            return paramErr;
        // Entries that a pixel could not address are dropped, so a 256-entry table given to a
        // 4-bit world keeps its first 16. A shorter palette is left short.
        if (s.palette.size() > limit)
            s.palette.resize(limit);
    }
    // The surface points into this vector, so it must not be resized once the base has been taken.
    world->pixels.resize(static_cast<size_t>(s.rowBytes) * height);
    s.base = world->pixels.data();
    FillRect(s, bounds, Rgb8{0xFF, 0xFF, 0xFF});

    world->pixMap = reinterpret_cast<PixMapHandle>(NewHandleClear(sizeof(PixMap)));
    // Nothing outside the record exists yet, so the unique_ptr is cleanup enough.
    if (world->pixMap == nullptr)
        return memFullErr;
    // The mark goes on as soon as the handle exists, since DestroyRecord disposes of it as a
    // handle owned by the layer.
    qtmemory::SetOwnedByLayer(reinterpret_cast<Handle>(world->pixMap), true);
    if (IsIndexed(s.layout)) {
        world->colourTable = NewColourTable(s.palette, static_cast<int32_t>(format));
        if (world->colourTable == nullptr) {
            // DestroyRecord deletes the record itself, so the unique_ptr has to let go first or it
            // would be freed twice.
            DestroyRecord(world.release());
            return memFullErr;
        }
        qtmemory::SetOwnedByLayer(reinterpret_cast<Handle>(world->colourTable), true);
    }
    // This has to follow the colour table's creation, because the PixMap receives a copy of that
    // handle.
    PublishPixMap(*world);
    WorldsByPixMap()[world->pixMap] = world.get();
    world->token = qtcore::RegisterObject(RefKind::GWorld, world.get());
    world->deviceToken = qtcore::RegisterObject(RefKind::GDevice, world.get());
    // A zero token means that registration failed; the index entry made above is removed along
    // with the rest.
    if (world->token == 0 || world->deviceToken == 0) {
        DestroyRecord(world.release());
        return memFullErr;
    }
    *created = world.release();
    return noErr;
}

// The screen is built on first use and then kept. If creation fails, the exception leaves the
// static uninitialised, so the next call tries again.
GWorldRecord &ScreenWorld() {
    static GWorldRecord *screen = [] {
        GWorldRecord *world = nullptr;
        Rect bounds{0, 0, kScreenHeight, kScreenWidth};
        if (CreateWorld(32, bounds, nullptr, &world) != noErr)
            throw std::bad_alloc();
        // This flag is what makes DisposeGWorld refuse the screen.
        world->isScreen = true;
        return world;
    }();
    return *screen;
}

// The error is both returned and left in QDError. Once the arguments are accepted the output is
// cleared, so a failed creation leaves a null reference and not a stale one.
OSErr NewWorld(GWorldPtr *offscreen, OSType format, const Rect *bounds, CTabHandle table) {
    if (offscreen == nullptr || bounds == nullptr) {
        gQDError = paramErr;
        return paramErr;
    }
    *offscreen = nullptr;
    GWorldRecord *world = nullptr;
    gQDError = CreateWorld(format, *bounds, table, &world);
    if (gQDError == noErr)
        *offscreen = qtcore::ReferenceOf<GWorldPtr>(world->token);
    return gQDError;
}

// The world behind a pixel map handle, with QDError set either way.
GWorldRecord *CheckedPixMapWorld(PixMapHandle pm) {
    GWorldRecord *world = FindGWorldByPixMap(pm);
    gQDError = world ? noErr : paramErr;
    return world;
}

}  // namespace

GWorldRecord *FindGWorld(GWorldPtr world) { return qtcore::Lookup<GWorldRecord>(RefKind::GWorld, world); }

GWorldRecord *FindGWorldByPixMap(PixMapHandle pixMap) {
    if (pixMap == nullptr)
        return nullptr;
    auto found = WorldsByPixMap().find(pixMap);
    return found == WorldsByPixMap().end() ? nullptr : found->second;
}

// The world is looked up by token on each call, so a token that no longer finds a world leads to
// the screen instead of a dangling pointer.
GWorldRecord &CurrentGWorld() {
    GWorldRecord *world = static_cast<GWorldRecord *>(qtcore::LookupObject(RefKind::GWorld, gCurrentToken));
    return world ? *world : ScreenWorld();
}

void SetQDError(OSErr error) { gQDError = error; }

// The outputs are written only once the copy exists, so a failure leaves them untouched. The
// caller owns the malloc'd buffer.
OSErr ExportRgb(const RgbImage &image, int32_t *width, int32_t *height, uint8_t **rgb) {
    if (width == nullptr || height == nullptr || rgb == nullptr)
        return paramErr;
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(image.pixels.size()));
    if (copy == nullptr)
        return memFullErr;
    std::memcpy(copy, image.pixels.data(), image.pixels.size());
    *width = image.width;
    *height = image.height;
    *rgb = copy;
    return noErr;
}

}  // namespace qtquickdraw

using namespace qtquickdraw;

extern "C" {

void MacSetRect(Rect *r, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    if (r != nullptr)
        *r = Rect{top, left, bottom, right};
}

QDErr NewGWorld(GWorldPtr *offscreen, int16_t pixelDepth, const Rect *bounds, CTabHandle cTable, GDHandle device,
                GWorldFlags flags) {
    // A negative depth becomes a format code no table entry has, so it is refused like any unknown one.
    return qtcore::Guarded<QDErr>(memFullErr,
                                  [&] { return NewWorld(offscreen, static_cast<OSType>(pixelDepth), bounds, cTable); });
}

OSErr QTNewGWorld(GWorldPtr *offscreen, OSType pixelFormat, const Rect *bounds, CTabHandle cTable, GDHandle device,
                  GWorldFlags flags) {
    return qtcore::Guarded<OSErr>(memFullErr, [&] { return NewWorld(offscreen, pixelFormat, bounds, cTable); });
}

void DisposeGWorld(GWorldPtr offscreen) {
    qtcore::Guarded([&] {
        GWorldRecord *world = FindGWorld(offscreen);
        if (world == nullptr || world->isScreen) {
            gQDError = paramErr;
            return;
        }
        // Disposing of the current world makes the screen current again.
        if (gCurrentToken == world->token)
            gCurrentToken = 0;
        DestroyRecord(world);
        gQDError = noErr;
    });
}

void GetGWorld(CGrafPtr *port, GDHandle *device) {
    qtcore::Guarded([&] {
        // With no world chosen this returns the screen's own references, so a caller can save them
        // and pass them to SetGWorld later.
        GWorldRecord &current = CurrentGWorld();
        if (port != nullptr)
            *port = qtcore::ReferenceOf<CGrafPtr>(current.token);
        if (device != nullptr)
            *device = qtcore::ReferenceOf<GDHandle>(current.deviceToken);
    });
}

void SetGWorld(CGrafPtr port, GDHandle device) {
    // A world brings its own device, so the device argument only matters for ports we do not have.
    qtcore::Guarded([&] {
        GWorldRecord *world = FindGWorld(port);
        // An unknown port leaves the current world as it was.
        if (world == nullptr) {
            gQDError = paramErr;
            return;
        }
        gCurrentToken = world->token;
        gQDError = noErr;
    });
}

PixMapHandle GetGWorldPixMap(GWorldPtr offscreen) {
    GWorldRecord *world = FindGWorld(offscreen);
    gQDError = world ? noErr : paramErr;
    return world ? world->pixMap : nullptr;
}

GDHandle GetGWorldDevice(GWorldPtr offscreen) {
    GWorldRecord *world = FindGWorld(offscreen);
    gQDError = world ? noErr : paramErr;
    return world ? qtcore::ReferenceOf<GDHandle>(world->deviceToken) : nullptr;
}

Boolean LockPixels(PixMapHandle pm) {
    GWorldRecord *world = CheckedPixMapWorld(pm);
    if (world == nullptr)
        return 0;
    // Locking is a flag, not a count: one UnlockPixels undoes several locks. The pixels do not
    // move either way.
    world->locked = true;
    return 1;
}

void UnlockPixels(PixMapHandle pm) {
    if (GWorldRecord *world = CheckedPixMapWorld(pm))
        world->locked = false;
}

GWorldFlags GetPixelsState(PixMapHandle pm) {
    GWorldRecord *world = CheckedPixMapWorld(pm);
    // Zero stands for both an unlocked world and an unknown handle; QDError tells them apart.
    return world && world->locked ? pixelsLocked : 0;
}

Ptr GetPixBaseAddr(PixMapHandle pm) {
    GWorldRecord *world = CheckedPixMapWorld(pm);
    // The address comes from the record, so changes the caller made to the PixMap do not affect
    // it.
    return world ? reinterpret_cast<Ptr>(world->surface.base) : nullptr;
}

int32_t GetPixRowBytes(PixMapHandle pm) {
    GWorldRecord *world = CheckedPixMapWorld(pm);
    return world ? world->surface.rowBytes : 0;
}

QDErr QDError(void) { return gQDError; }

OSErr QTLayerGWorldToRGB(GWorldPtr world, int32_t *width, int32_t *height, uint8_t **rgb) {
    return qtcore::Guarded<OSErr>(memFullErr, [&]() -> OSErr {
        GWorldRecord *record = FindGWorld(world);
        if (record == nullptr)
            return paramErr;
        RgbImage image;
        if (!SurfaceToRgb(record->surface, image))
            return memFullErr;
        return ExportRgb(image, width, height, rgb);
    });
}

}  // extern "C"
