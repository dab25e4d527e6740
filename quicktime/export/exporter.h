// Graphics exporters: the per-format table, the state of one exporter instance, and the encoders
// that turn pixels into file bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/component_instance.h"
#include "qt/graphicsexport.h"
#include "quickdraw/surface.h"

namespace qtexport {

enum class Encoding { Png, Jpeg, Bmp, Tiff, Targa, Sgi, Jpeg2000, Pict, Gif };

// Which settings the format's dialog offers.
enum Setting : uint32_t {
    kQualitySetting = 1,
    kTargetSizeSetting = 2,
    kTiffCompressionSetting = 4,
    kRunLengthSetting = 8,
};

struct Format {
    OSType subType;
    OSType extension;
    OSType fileType;
    Encoding encoding;
    CodecQ defaultQuality;
    uint32_t settings;
    qtcomponents::ComponentClass klass;
};

// TIFF compressions offered, in the dialog's order.
enum class TiffCompression { None, PackBits, Lzw, Deflate };

struct ExporterState : qtcomponents::InstanceState {
    const Format *format = nullptr;
    CodecQ quality = 0;
    uint32_t targetDataSize = 0;
    OSType fileType = 0;
    OSType fileCreator = 0;
    TiffCompression tiffCompression = TiffCompression::PackBits;
    bool runLength = true;
    PicHandle inputPicture = nullptr;
    GWorldPtr inputWorld = nullptr;
    bool hasOutputFile = false;
    std::string outputPath;
};

constexpr OSType kDefaultCreator = qtcomponents::Code("qzqt");

// PICT files of pictures this narrow are written anew as indexed pictures (encode.cpp).
constexpr int32_t kNarrowPictureWidth = 2;

// The exporter behind an instance, or null when `ci` is no live graphics exporter.
ExporterState *ExporterOf(GraphicsExportComponent ci);

// The file bytes of `image` in the exporter's format with its settings; an OSErr on failure.
OSErr EncodeImage(const ExporterState &exporter, const qtquickdraw::RgbImage &image, std::vector<uint8_t> &out);

// The settings dialog; noErr, userCanceledErr or badComponentSelector.
ComponentResult RequestSettings(ExporterState &exporter);

}  // namespace qtexport
