// Shared value conversions: four-character codes, time values, frame rates and host pictures.
#include "convert/convert.h"

#include <cstdint>
#include <cstring>

#include "host/host.h"

namespace qzconvert {

using namespace qzhost;

namespace {

constexpr int32_t kInvalidTimeValue = INT32_MIN;

// True when the double truncates toward zero to a value that a signed 32-bit integer holds.
bool TruncatesToInt32(double value) { return value > -2147483649.0 && value < 2147483648.0; }

// A picture made for one call from a bitmap or a graphics world; null for other kinds.
PicHandle PictureForCall(const PictureDescription &description) {
    switch (description.kind) {
    case kPictureKindPackedDIB: return QTLayerPackedDIBToDrawingPicture(description.value, -1);
    case kPictureKindGWorld: return PictureFromGWorld(static_cast<GWorldPtr>(description.value));
    default: return nullptr;
    }
}

}  // namespace

OSType StringToOSType(QZString string) {
    const int32_t length = HostStringLength(string);
    const int32_t count = length < 4 ? length : 4;
    const char *text = HostStringBytes(string);
    OSType code = 0x20202020;
    for (int32_t i = 0; i < count; ++i) {
        const int shift = 24 - 8 * i;
        code = (code & ~(OSType{0xFF} << shift)) | (OSType{static_cast<uint8_t>(text[i])} << shift);
    }
    return code;
}

QZString OSTypeToString(OSType code) {
    const char bytes[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                           static_cast<char>(code)};
    return HOSKBuildString(bytes, 4);
}

double TimeToSeconds(int32_t value, int32_t scale) { return static_cast<double>(value) / static_cast<double>(scale); }

void FrameRateToScale(double rate, int32_t *timeScale, int32_t *frameDuration) {
    const double product = rate * 1000.0;
    int32_t scale = 0;
    int32_t duration = 1;
    if (TruncatesToInt32(product)) {
        scale = static_cast<int32_t>(product);
        duration = 1000;
        while (scale % 10 == 0 && duration > 1) {
            scale /= 10;
            duration /= 10;
        }
    }
    if (timeScale != nullptr)
        *timeScale = scale;
    if (frameDuration != nullptr)
        *frameDuration = duration;
}

int32_t SecondsToTimeValue(double seconds, int32_t scale) {
    const double product = seconds * static_cast<double>(scale);
    return TruncatesToInt32(product) ? static_cast<int32_t>(product) : kInvalidTimeValue;
}

OSErr HostPathToFSSpec(QZString path, FSSpec *spec) {
    const char *text = path != nullptr ? StringGetCString(path) : nullptr;
    if (text == nullptr || std::strlen(text) != static_cast<size_t>(HostStringLength(path)))
        return bdNamErr;
    return NativePathNameToFSSpec(text, spec, 0);
}

void DrawHostPicture(QZObject picture, const Rect *destination) {
    if (picture == nullptr || destination == nullptr)
        return;
    PictureDescription description = {};
    lockPictureDescription(picture, &description);
    if (description.value != nullptr) {
        if (description.kind == kPictureKindQuickTimePicture) {
            DrawPicture(static_cast<PicHandle>(description.value), destination);
        } else if (PicHandle converted = PictureForCall(description)) {
            DrawPicture(converted, destination);
            KillPicture(converted);
        }
    }
    unlockPictureDescription(picture);
}

QZObject HostPictureFromQuickTimePicture(PicHandle picture) {
    if (picture == nullptr)
        return nullptr;
    QZObject result = nullptr;
    // A movie's frame keeps its pixels as the DIB a host picture takes: the host copies it as it is,
    // with no bottom-up copy first, and the picture frees it.
    if (const void *pixels = QTLayerPicturePackedDIB(picture, nullptr)) {
        result = HOSKBuildPictureFromDIB(const_cast<void *>(pixels), 1);
    } else if (void *dib = PictureToPackedDIB(picture, nullptr)) {
        result = HOSKBuildPictureFromDIB(dib, 1);
        DisposePackedDIB(dib);
    }
    KillPicture(picture);
    return result;
}

}  // namespace qzconvert
