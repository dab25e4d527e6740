/*
 * Keeps a host picture's pixels in one of three forms, named by the record's kind, and moves them
 * between forms by way of plain RGB. New pixels are built first and only then handed to a record,
 * and replacing them goes through ReleaseStorage, so a failed build leaves the old picture whole.
 * DescribePicture lends the storage out and raises lockCount, and the pixels cannot be replaced
 * until EndPictureDescription lowers it again. Adopted graphics worlds are tracked in the host's
 * adoptedWorlds map, from each world to the record of its latest picture; a null record there
 * marks a world for DisposeReleasedWorlds.
 */
#include "pictures.h"

#include <cstdlib>
#include <cstring>

#include "classes.h"
#include "graphics.h"
#include "imagefiles.h"
#include "qt/quicktime.h"

namespace qzruntime {

namespace {

// Kind 0 means a picture without pixels; otherwise just the one of dib, picture and world that
// fits the kind is set. The code reads these fields before it first writes them, so a new record
// has to start out as zeros.
struct PictureRecord {
    int32_t kind;
    int32_t width;
    int32_t height;
    // Descriptions now open. Above zero, MakeBlank and SetPictureRGB refuse to work, because the
    // plug-in holds a bare pointer to the storage.
    int32_t lockCount;
    uint8_t *dib;          // kind 5, the layer's block, released with DisposePackedDIB
    PicHandle picture;     // kind 1
    GWorldPtr world;       // kind 4, owned by the picture
    // Set together with adoptedWorld and null otherwise, so it may be followed only when
    // adoptedWorld is set.
    qzh_host *host;        // of the adopted world
    void *adoptedWorld;    // the world this picture was built from with `adopt`
    qzh_object *graphics;  // made on first use, owned by the picture; outlives storage changes
};

// Callers take null to mean that the object has no Picture record, and check for it before they
// touch a field.
PictureRecord *Record(qzh_object *object) { return reinterpret_cast<PictureRecord *>(HostRecord(object, "Picture")); }

// The adopted world goes with the latest picture built from it; earlier ones leave it alone. It is
// only marked here: a plug-in may let go of its picture and then build the next one from the same
// world within one call, so the world goes when the call returns (DisposeReleasedWorlds).
void ReleaseAdoptedWorld(const PictureRecord *record) {
    auto found = record->host->adoptedWorlds.find(record->adoptedWorld);
    // If pictures A and B were built in turn from one world, the entry names B: letting A go
    // changes nothing here, letting B go marks the world. The entry may also be missing, once
    // DisposeAdoptedWorlds has cleared the map.
    if (found != record->host->adoptedWorlds.end() && found->second == record)
        found->second = nullptr;
}

// Leaves the record empty but for its graphics. Kind, size and lockCount are zeroed too, so a
// caller that wants to keep any of them must save it first, and must fill the record after this
// call, not before.
void ReleaseStorage(PictureRecord *record) {
    // Blocks are the layer's, which keeps a few for the next DIBs.
    DisposePackedDIB(record->dib);
    if (record->picture)
        KillPicture(record->picture);
    if (record->world)
        DisposeGWorld(record->world);
    if (record->adoptedWorld)
        ReleaseAdoptedWorld(record);
    qzh_object *graphics = record->graphics;
    std::memset(record, 0, sizeof *record);
    record->graphics = graphics;
}

// The record takes the layer's block.
void AdoptDIB(PictureRecord *record, uint8_t *dib, int32_t width, int32_t height) {
    // Must come before the fields are set, as it zeroes them. The incoming block must not be the
    // one the record already holds, which is disposed here.
    ReleaseStorage(record);
    record->kind = kPictureKindPackedDIB;
    record->dib = dib;
    record->width = width;
    record->height = height;
}

// The record takes a new layer block of the image's pixels, written in one pass.
bool StoreRGB(PictureRecord *record, const RGBImage &image) {
    void *dib = QTLayerPackedDIBFromRGB(image.width, image.height, image.pixels.data(), nullptr);
    if (!dib)
        return false;
    // The old storage goes only now that the new block exists; on the failure above the picture
    // still shows what it did.
    AdoptDIB(record, static_cast<uint8_t *>(dib), image.width, image.height);
    return true;
}

// A reference for the caller to release, or null when the host has no Picture class or the
// instance cannot be made. The picture has no pixels yet.
qzh_object *NewPictureObject(qzh_host *host) {
    ClassInfo *cls = FindClass(host, "Picture");
    return cls ? NewInstance(host, cls) : nullptr;
}

bool WorldSize(GWorldPtr world, int32_t *width, int32_t *height) {
    PixMapHandle pixels = world ? GetGWorldPixMap(world) : nullptr;
    if (!pixels || !*pixels)
        return false;
    // The bounds need not start at zero: left 10 and right 330 give a width of 320. Empty or
    // inverted bounds end in false, with the sizes already written, so callers use them only after
    // true.
    const Rect &bounds = (*pixels)->bounds;
    *width = bounds.right - bounds.left;
    *height = bounds.bottom - bounds.top;
    return *width > 0 && *height > 0;
}

bool RGBFromQuickTimePicture(PicHandle picture, RGBImage &image) {
    int32_t width = 0, height = 0;
    uint8_t *rgb = nullptr;
    // A null picture counts as paramErr, so it takes the same failing path through TakeLayerRGB as
    // a picture the layer cannot draw.
    OSErr result = picture ? QTLayerPictureToRGB(picture, &width, &height, &rgb) : OSErr(paramErr);
    return TakeLayerRGB(result == noErr, width, height, rgb, image);
}

bool RGBFromWorld(GWorldPtr world, RGBImage &image) {
    int32_t width = 0, height = 0;
    uint8_t *rgb = nullptr;
    OSErr result = world ? QTLayerGWorldToRGB(world, &width, &height, &rgb) : OSErr(paramErr);
    return TakeLayerRGB(result == noErr, width, height, rgb, image);
}

// A graphics world of the picture's size showing the pixels, drawn through a QuickTime picture.
GWorldPtr WorldFromDIB(const std::vector<uint8_t> &dib, int32_t width, int32_t height) {
    PicHandle picture = PackedDIBToPicture(dib.data(), static_cast<int32_t>(dib.size()));
    if (!picture)
        return nullptr;
    Rect bounds;
    // Rect coordinates are 16 bits wide, so neither side may exceed 32767.
    MacSetRect(&bounds, 0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height));
    GWorldPtr world = nullptr;
    if (QTNewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) == noErr && world) {
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        // Drawing goes to the current port, so the caller's port and device are saved here and put
        // back after the drawing; otherwise its next drawing would land in this world.
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(world, nullptr);
        // The pixels must stay locked while DrawPicture writes to them.
        LockPixels(GetGWorldPixMap(world));
        DrawPicture(picture, &bounds);
        UnlockPixels(GetGWorldPixMap(world));
        SetGWorld(savedPort, savedDevice);
    } else {
        world = nullptr;
    }
    // The QuickTime picture only carried the pixels into the world, so it goes on success and on
    // failure alike.
    KillPicture(picture);
    return world;
}

// Handlers of the host class, called like plug-in handlers.
int32_t WidthGetter(QZObject object, int32_t) {
    PictureRecord *record = Record(FromPlugin(object));
    return record ? record->width : 0;
}

int32_t HeightGetter(QZObject object, int32_t) {
    PictureRecord *record = Record(FromPlugin(object));
    return record ? record->height : 0;
}

// "Picture(width, height, depth)": a white picture of that size.
void MakeBlank(QZObject object, int32_t width, int32_t height, int32_t) {
    PictureRecord *record = Record(FromPlugin(object));
    // While a plug-in reads the pixels through a locked description, they stay where they are.
    if (!record || record->lockCount > 0 || !PictureSizeIsAcceptable(width, height))
        return;
    try {  // called through libffi like a plug-in handler: nothing may unwind through it
        // Three bytes a pixel, all 0xFF: a 4 by 2 picture takes 24 bytes. The factors are widened
        // to size_t before multiplying, so the product is not computed in 32 bits. The depth
        // argument plays no part.
        RGBImage image{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3, 0xFF)};
        StoreRGB(record, image);
    } catch (...) {
    }
}

// "Graphics As Graphics": one per picture, so its colour and font stay between uses.
QZObject GraphicsGetter(QZObject object, int32_t) {
    qzh_object *picture = FromPlugin(object);
    PictureRecord *record = Record(picture);
    if (!record)
        return nullptr;
    try {
        if (!record->graphics)
            record->graphics = NewGraphics(picture->host, picture);
    } catch (...) {
        return nullptr;
    }
    // The record keeps its own reference and the caller gets another one, so letting go of the
    // returned object does not end the picture's Graphics.
    if (record->graphics)
        RetainObject(record->graphics);
    return ToPlugin(record->graphics);
}

void Destructor(QZObject object) {
    PictureRecord *record = Record(FromPlugin(object));
    if (!record)
        return;
    // Keeps record->graphics, which is why the object is dealt with separately below.
    ReleaseStorage(record);
    if (qzh_object *graphics = record->graphics) {
        record->graphics = nullptr;
        // A plug-in may still hold a reference from GraphicsGetter, so the object can outlive this
        // picture; it is detached before the picture's reference is released.
        DetachGraphics(graphics);
        ReleaseObject(graphics);
    }
}

PropertyDescription kProperties[] = {
    {0, "Width", "Integer", 0, reinterpret_cast<QZHandler>(WidthGetter), nullptr, 0, {}},
    {0, "Height", "Integer", 0, reinterpret_cast<QZHandler>(HeightGetter), nullptr, 0, {}},
    {0, "Graphics", "Graphics", 0, reinterpret_cast<QZHandler>(GraphicsGetter), nullptr, 0, {}},
};

MethodDescription kMethods[] = {
    {reinterpret_cast<QZHandler>(MakeBlank), 0, "Picture(width As Integer, height As Integer, depth As Integer = 32)",
     0},
};

}  // namespace

// The 3 and the 1 are the lengths of kProperties and kMethods, written by hand: an entry added to
// either table needs its count raised here.
ClassDescription kPictureClass = {QZ_INTERFACE_VERSION,
                                  "Picture",
                                  nullptr,
                                  sizeof(PictureRecord),
                                  0,
                                  nullptr,
                                  Destructor,
                                  kProperties,
                                  3,
                                  kMethods,
                                  1,
                                  {},
                                  nullptr,
                                  {},
                                  nullptr,
                                  0,
                                  0,
                                  {}};

qzh_object *NewPictureFromRGB(qzh_host *host, const RGBImage &image) {
    // The overload called below gets a bare pointer and cannot tell how many bytes stand behind
    // it, so the length is matched to the size here.
    if (image.pixels.size() != size_t(image.width) * size_t(image.height) * 3)
        return nullptr;
    return NewPictureFromRGB(host, image.width, image.height, image.pixels.data());
}

qzh_object *NewPictureFromRGB(qzh_host *host, int32_t width, int32_t height, const uint8_t *rgb) {
    if (!PictureSizeIsAcceptable(width, height))
        return nullptr;
    int32_t size = 0;
    auto *dib = rgb ? static_cast<uint8_t *>(QTLayerPackedDIBFromRGB(width, height, rgb, &size)) : nullptr;
    // The object is made only once the block exists. Until AdoptDIB takes the block it belongs to
    // this function, which disposes it when no object can be made.
    qzh_object *object = dib ? NewPictureObject(host) : nullptr;
    if (!object) {
        DisposePackedDIB(dib);
        return nullptr;
    }
    AdoptDIB(Record(object), dib, width, height);
    return object;
}

qzh_object *NewPictureFromDIB(qzh_host *host, const uint8_t *dib, size_t available) {
    // The layer reads the whole header, refuses what it cannot draw and makes the copy.
    int32_t width = 0, height = 0;
    uint8_t *copy = CopyPackedDIB(dib, available, &width, &height);
    if (!copy)
        return nullptr;
    qzh_object *object = NewPictureObject(host);
    PictureRecord *record = object ? Record(object) : nullptr;
    // Covers both no object and an object without a record; the copy has no owner yet in either
    // case.
    if (!record) {
        if (object)
            ReleaseObject(object);
        DisposePackedDIB(copy);
        return nullptr;
    }
    AdoptDIB(record, copy, width, height);
    return object;
}

qzh_object *NewPictureFromFile(qzh_host *host, const std::string &path, std::string &error) {
    RGBImage image;
    if (!DecodeImageFile(path, image, error))
        return nullptr;
    qzh_object *picture = NewPictureFromRGB(host, image);
    // The message is set here only for a picture that cannot be made; for a file that cannot be
    // decoded, `error` is left to DecodeImageFile.
    if (!picture)
        error = "cannot make a picture of " + path;
    return picture;
}

qzh_object *NewPictureFromGWorld(qzh_host *host, void *world, bool adopt) {
    auto source = static_cast<GWorldPtr>(world);
    int32_t width = 0, height = 0;
    if (!WorldSize(source, &width, &height))
        return nullptr;
    PixMapHandle sourcePixels = GetGWorldPixMap(source);
    Rect bounds = (*sourcePixels)->bounds;
    GWorldPtr copy = nullptr;
    // The copy has the source's pixel format, bounds and colour table, so its rows can be copied
    // as raw bytes with no conversion.
    if (QTNewGWorld(&copy, (*sourcePixels)->pixelFormat, &bounds, (*sourcePixels)->pmTable, nullptr, 0) != noErr ||
        !copy)
        return nullptr;
    PixMapHandle copyPixels = GetGWorldPixMap(copy);
    // Remembered so that a world the caller had locked is still locked on return, and pointers the
    // caller took into it stay good.
    bool sourceWasLocked = GetPixelsState(sourcePixels) & pixelsLocked;
    LockPixels(sourcePixels);
    LockPixels(copyPixels);
    Ptr from = GetPixBaseAddr(sourcePixels), to = GetPixBaseAddr(copyPixels);
    int32_t fromRow = GetPixRowBytes(sourcePixels), toRow = GetPixRowBytes(copyPixels);
    // Row lengths may differ by their padding, so each row steps by its own world's length and
    // copies the shorter one: with 1296 and 1280 bytes, 1280 are copied.
    if (from && to && fromRow > 0 && toRow > 0)
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(to + size_t(y) * toRow, from + size_t(y) * fromRow, size_t(fromRow < toRow ? fromRow : toRow));
    UnlockPixels(copyPixels);
    if (!sourceWasLocked)
        UnlockPixels(sourcePixels);

    qzh_object *object = NewPictureObject(host);
    if (!object) {
        DisposeGWorld(copy);
        return nullptr;
    }
    PictureRecord *record = Record(object);
    record->kind = kPictureKindGWorld;
    record->world = copy;
    record->width = width;
    record->height = height;
    if (adopt) {
        // Takes the place of an earlier picture's record or of the null left by
        // ReleaseAdoptedWorld, which saves a marked world from disposal. This is reached only on
        // success: after a null result the world is still the caller's.
        host->adoptedWorlds[world] = record;
        record->host = host;
        record->adoptedWorld = world;
    }
    return object;
}

qzh_object *ConvertPicture(qzh_host *host, qzh_object *picture, int32_t kind) {
    RGBImage image;
    // Each conversion goes through RGB, so asking for the kind the picture already has gives a
    // separate new picture.
    if (!PictureRGB(picture, image))
        return nullptr;
    if (kind == kPictureKindPackedDIB)
        return NewPictureFromRGB(host, image);
    if (kind != kPictureKindQuickTimePicture && kind != kPictureKindGWorld)
        return nullptr;
    std::vector<uint8_t> dib = PackedDIBFromRGB(image);
    qzh_object *object = NewPictureObject(host);
    PictureRecord *record = Record(object);
    if (!record)
        return nullptr;
    if (kind == kPictureKindQuickTimePicture)
        record->picture = PackedDIBToPicture(dib.data(), static_cast<int32_t>(dib.size()));
    else
        record->world = WorldFromDIB(dib, image.width, image.height);
    // Only one of the two was tried above. Without it the new object is dropped, its kind still 0.
    if (!record->picture && !record->world) {
        ReleaseObject(object);
        return nullptr;
    }
    record->kind = kind;
    record->width = image.width;
    record->height = image.height;
    return object;
}

bool PictureRGB(qzh_object *picture, RGBImage &image) {
    PictureRecord *record = Record(picture);
    if (!record)
        return false;
    switch (record->kind) {
    // The record does not store the block's length, so SIZE_MAX sets no limit; the block came from
    // the layer and is described by its own header.
    case kPictureKindPackedDIB: return RGBFromPackedDIB(record->dib, SIZE_MAX, image);
    case kPictureKindQuickTimePicture: return RGBFromQuickTimePicture(record->picture, image);
    case kPictureKindGWorld: return RGBFromWorld(record->world, image);
    default: return false;
    }
}

bool SetPictureRGB(qzh_object *picture, const RGBImage &image) {
    PictureRecord *record = Record(picture);
    if (!record || record->lockCount > 0 || !PictureSizeIsAcceptable(image.width, image.height))
        return false;
    if (record->kind == kPictureKindQuickTimePicture || record->kind == kPictureKindGWorld) {
        const std::vector<uint8_t> dib = PackedDIBFromRGB(image);
        // The picture keeps its kind, so a plug-in sees the drawing the way it saw the picture.
        PicHandle quickTime = nullptr;
        // The replacement is built before anything is released, so false leaves the picture
        // unchanged.
        GWorldPtr world = nullptr;
        if (record->kind == kPictureKindQuickTimePicture)
            quickTime = PackedDIBToPicture(dib.data(), static_cast<int32_t>(dib.size()));
        else
            world = WorldFromDIB(dib, image.width, image.height);
        if (!quickTime && !world)
            return false;
        // ReleaseStorage zeroes the kind, so it is saved across the call. That call also gives up
        // an adopted world: once its pixels are replaced, the picture no longer keeps the world
        // alive.
        int32_t kind = record->kind;
        ReleaseStorage(record);
        record->kind = kind;
        record->picture = quickTime;
        record->world = world;
        record->width = image.width;
        record->height = image.height;
        return true;
    }
    // A packed DIB stays one, and a picture that had no pixels becomes one.
    return StoreRGB(record, image);
}

int32_t PictureKind(qzh_object *picture) {
    PictureRecord *record = Record(picture);
    return record ? record->kind : 0;
}

// The value lent out is the record's own storage, not a copy. Every description with a kind in it
// must be matched by one EndPictureDescription; a picture without pixels gives an all-zero
// description and takes no lock.
void DescribePicture(qzh_object *picture, PictureDescription *description) {
    std::memset(description, 0, sizeof *description);
    PictureRecord *record = Record(picture);
    if (!record || !record->kind)
        return;
    description->kind = record->kind;
    switch (record->kind) {
    case kPictureKindPackedDIB: description->value = record->dib; break;
    case kPictureKindQuickTimePicture: description->value = record->picture; break;
    case kPictureKindGWorld: description->value = record->world; break;
    }
    description->width = record->width;
    description->height = record->height;
    ++record->lockCount;
}

void EndPictureDescription(qzh_object *picture) {
    PictureRecord *record = Record(picture);
    // The count stops at zero, so ending a description that took no lock does no harm.
    if (record && record->lockCount > 0)
        --record->lockCount;
}

void DisposeReleasedWorlds(qzh_host *host) {
    for (auto it = host->adoptedWorlds.begin(); it != host->adoptedWorlds.end();) {
        if (it->second) {
            ++it;
            continue;
        }
        // The world is the map's key, so it is disposed before its entry is erased; erase then
        // gives the next entry to look at.
        DisposeGWorld(static_cast<GWorldPtr>(it->first));
        it = host->adoptedWorlds.erase(it);
    }
}

// Disposes every adopted world, even one whose latest picture is still there: pictures hold copies
// and stay usable. Clearing the map keeps a second call from disposing the worlds again.
void DisposeAdoptedWorlds(qzh_host *host) {
    for (const auto &adopted : host->adoptedWorlds)
        DisposeGWorld(static_cast<GWorldPtr>(adopted.first));
    host->adoptedWorlds.clear();
}

}  // namespace qzruntime
