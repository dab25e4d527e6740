// The graphics exporter components, one per format, and their settings dialog.
#include <algorithm>
#include <iterator>

#include "export/exporter.h"
#include "ui/form.h"

namespace qtexport {
namespace {

using qtcomponents::Code;

// Declared ahead of their bodies because the format table below stores the addresses of both
// functions through Exporter().
std::unique_ptr<qtcomponents::InstanceState> OpenExporter(const qtcomponents::ComponentClass &klass);
bool Implements(const qtcomponents::ComponentClass &klass, int16_t selector);

// Builds the class without a link to its table row. Registrar stores the row's address in `detail`
// once the table exists, and FormatOf depends on that.
constexpr qtcomponents::ComponentClass Exporter(OSType subType) {
    return {GraphicsExporterComponentType, subType, &OpenExporter, &Implements, nullptr};
}

// Quality defaults: the lossy formats start at codecHighQuality, which keeps photographs and
// drawings well above 30 dB; the lossless formats report codecLosslessQuality.
Format gFormats[] = {
    {Code("PNGf"), Code("png "), Code("PNGf"), Encoding::Png, codecLosslessQuality, 0, Exporter(Code("PNGf"))},
    {Code("JPEG"), Code("jpg "), Code("JPEG"), Encoding::Jpeg, codecHighQuality, kQualitySetting | kTargetSizeSetting,
     Exporter(Code("JPEG"))},
    {Code("BMPf"), Code("bmp "), Code("BMPf"), Encoding::Bmp, codecLosslessQuality, 0, Exporter(Code("BMPf"))},
    {Code("TIFF"), Code("tif "), Code("TIFF"), Encoding::Tiff, codecLosslessQuality, kTiffCompressionSetting,
     Exporter(Code("TIFF"))},
    {Code("TPIC"), Code("tga "), Code("TPIC"), Encoding::Targa, codecLosslessQuality, kRunLengthSetting,
     Exporter(Code("TPIC"))},
    {Code("SGI "), Code("sgi "), Code(".SGI"), Encoding::Sgi, codecLosslessQuality, kRunLengthSetting,
     Exporter(Code("SGI "))},
    {Code("JP2 "), Code("jp2 "), Code("jp2 "), Encoding::Jpeg2000, codecHighQuality, kQualitySetting,
     Exporter(Code("JP2 "))},
    {Code("PICT"), Code("pct "), Code("PICT"), Encoding::Pict, codecLosslessQuality, 0, Exporter(Code("PICT"))},
    {Code("GIFf"), Code("gif "), Code("GIFf"), Encoding::Gif, codecLosslessQuality, 0, Exporter(Code("GIFf"))},
};

// Selectors that each format supports alike. The settings dialog is left out because its support
// depends on the format, so Implements decides it separately.
const int16_t kCommonSelectors[] = {
    kGraphicsExportDoExportSelect,
    kGraphicsExportGetDefaultFileTypeAndCreatorSelect,
    kGraphicsExportGetDefaultFileNameExtensionSelect,
    kGraphicsExportSetTargetDataSizeSelect,
    kGraphicsExportGetTargetDataSizeSelect,
    kGraphicsExportSetCompressionQualitySelect,
    kGraphicsExportGetCompressionQualitySelect,
    kGraphicsExportSetInputPictureSelect,
    kGraphicsExportGetInputPictureSelect,
    kGraphicsExportSetInputGWorldSelect,
    kGraphicsExportGetInputGWorldSelect,
    kGraphicsExportSetOutputFileSelect,
    kGraphicsExportGetOutputFileSelect,
    kGraphicsExportSetOutputFileTypeAndCreatorSelect,
    kGraphicsExportGetOutputFileTypeAndCreatorSelect,
};

// Valid only after Registrar has set `detail`. There is no null check, and the cast relies on
// `detail` pointing at a Format.
const Format &FormatOf(const qtcomponents::ComponentClass &klass) { return *static_cast<const Format *>(klass.detail); }

// Quality and file type start from the table row; what is not set here keeps its initializer in
// ExporterState, such as PackBits and run-length compression switched on.
std::unique_ptr<qtcomponents::InstanceState> OpenExporter(const qtcomponents::ComponentClass &klass) {
    const Format &format = FormatOf(klass);
    auto state = std::make_unique<ExporterState>();
    // Points into gFormats, which has static storage, so the instance neither owns nor outlives
    // the row.
    state->format = &format;
    state->quality = format.defaultQuality;
    state->fileType = format.fileType;
    state->fileCreator = kDefaultCreator;
    return state;
}

bool Implements(const qtcomponents::ComponentClass &klass, int16_t selector) {
    // JPEG has the bits 1 | 2 = 3 and supports the dialog; PNGf has 0 and does not. This agrees
    // with RequestSettings, which returns badComponentSelector for 0.
    if (selector == kGraphicsExportRequestSettingsSelect)
        return FormatOf(klass).settings != 0;
    return std::find(std::begin(kCommonSelectors), std::end(kCommonSelectors), selector) != std::end(kCommonSelectors);
}

// Registration happens in the constructor of a global. It must stay below gFormats in this file,
// since globals of one file are initialized in order of definition.
struct Registrar {
    Registrar() {
        // Iterates by reference because the address kept in `detail` must be that of the array
        // element; a copy would be gone after its turn of the loop.
        for (Format &format : gFormats) {
            format.klass.detail = &format;
            qtcomponents::RegisterComponentClass(format.klass);
        }
    }
} gRegistrar;

// The order must match TiffCompression, since the dialog uses the enum value as an index here and
// casts the index back.
const char *const kTiffCompressionNames[] = {"none", "packbits", "lzw", "deflate"};

// "jpeg" for 'JPEG', "sgi" for 'SGI ': the subtype as a scripted answer names it.
std::string FormId(OSType subType) {
    std::string id;
    // Walks the four characters from the highest byte down. 'JP2 ' gives 'j', 'p', an unchanged
    // '2' and a dropped space, so "jp2".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((subType >> shift) & 0xFF);
        if (c != ' ' && c != '\0')
            id += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return id;
}

}  // namespace

ExporterState *ExporterOf(GraphicsExportComponent ci) {
    return qtcomponents::StateOf<ExporterState>(ci, GraphicsExporterComponentType);
}

// Builds one field per settings bit, asks, then copies the answers back by key. The exporter is
// written only after acceptance, so a cancelled dialog leaves its settings as they were.
ComponentResult RequestSettings(ExporterState &exporter) {
    const uint32_t settings = exporter.format->settings;
    if (settings == 0)
        return badComponentSelector;
    qtui::Form form;
    form.id = FormId(exporter.format->subType);
    form.title = "Export settings (" + form.id + ")";
    if (settings & kQualitySetting) {
        qtui::Field field;
        field.key = "quality";
        field.label = "Quality";
        field.minimum = codecMinQuality;
        field.maximum = codecLosslessQuality;
        field.value = exporter.quality;
        form.fields.push_back(field);
    }
    if (settings & kTargetSizeSetting) {
        qtui::Field field;
        field.key = "targetsize";
        field.label = "Largest file size in bytes, 0 for any";
        field.maximum = INT32_MAX;
        field.value = exporter.targetDataSize;
        form.fields.push_back(field);
    }
    if (settings & kTiffCompressionSetting) {
        qtui::Field field;
        field.key = "compression";
        field.label = "Compression";
        field.kind = qtui::Field::Kind::Choice;
        field.choices.assign(std::begin(kTiffCompressionNames), std::end(kTiffCompressionNames));
        // The value is an index into the choices: Lzw is 2, which selects "lzw".
        field.value = static_cast<int64_t>(exporter.tiffCompression);
        form.fields.push_back(field);
    }
    if (settings & kRunLengthSetting) {
        qtui::Field field;
        field.key = "rle";
        field.label = "Run-length compression";
        field.kind = qtui::Field::Kind::Flag;
        field.value = exporter.runLength ? 1 : 0;
        form.fields.push_back(field);
    }
    if (qtui::Ask(form) != qtui::Answer::Accepted)
        return userCanceledErr;
    // The keys must equal those given above, as an unmatched one is silently ignored. A setting
    // the format does not offer has no field and so keeps its value.
    for (const qtui::Field &field : form.fields) {
        if (field.key == "quality")
            exporter.quality = static_cast<CodecQ>(field.value);
        else if (field.key == "targetsize")
            exporter.targetDataSize = static_cast<uint32_t>(field.value);
        else if (field.key == "compression")
            exporter.tiffCompression = static_cast<TiffCompression>(field.value);
        else if (field.key == "rle")
            exporter.runLength = field.value != 0;
    }
    return noErr;
}

}  // namespace qtexport
