// QTGraphicsExporter and GetQTGraphicsExporter: a thin skin over one graphics exporter component,
// which holds every setting; the object holds only the instance.
#include "export/export_classes.h"

#include "class/describe.h"
#include "convert/convert.h"
#include "export/exporter_record.h"
#include "host/host.h"
#include "qt/components.h"
#include "qt/files.h"
#include "qt/graphicsexport.h"

namespace qzexport {

using namespace qzclass;
using namespace qzconvert;
using namespace qzhost;

namespace {

// Lets host code pick a QuickTime graphics exporter by format code, set it up and write a picture
// through it. GetQTGraphicsExporter opens the component and hands it to a new object; later calls
// find the record with ExporterOf, take the component from it and pass the request on. Where a
// call has a result, a QuickTime error comes back as a null string, 0 or false. Settings have to
// be made before SavePicture, since the export runs with what the component holds at that moment.
// The tables at the end tie these functions to the names the host sees.
QTGraphicsExporterRecord *ExporterOf(QZObject instance) {
    return static_cast<QTGraphicsExporterRecord *>(ClassData(instance, &gQTGraphicsExporterClass));
}

ComponentInstance ComponentOf(QZObject instance) {
    const QTGraphicsExporterRecord *record = ExporterOf(instance);
    return record != nullptr ? record->component : nullptr;
}

// The component is opened before the object is made, so a format without an exporter costs no
// object. Both failures give null; otherwise the caller gets an object whose record owns the open
// component.
QZObject GetQTGraphicsExporter(QZString format) noexcept {
    ComponentInstance component = nullptr;
    if (OpenADefaultComponent(GraphicsExporterComponentType, StringToOSType(format), &component) != noErr)
        return nullptr;
    QZObject object = PluginNewInstance("QTGraphicsExporter");
    QTGraphicsExporterRecord *record = ExporterOf(object);
    if (record == nullptr) {
        // No object to own the instance: it goes at once.
        CloseComponent(component);
        return nullptr;
    }
    // From here the object owns the component, and DestroyGraphicsExporter is what closes it.
    record->component = component;
    return object;
}

void DestroyGraphicsExporter(QZObject instance) noexcept {
    if (QTGraphicsExporterRecord *record = ExporterOf(instance)) {
        CloseComponent(record->component);
        // Cleared so that ComponentOf yields null from now on and not an instance that is already
        // closed.
        record->component = nullptr;
    }
}

Boolean GetHasSettingsDialog(QZObject instance, int32_t) noexcept {
    // Asks whether the component implements the settings call, without opening the dialog, and
    // reduces the answer to the 1 or 0 of a Boolean.
    return ComponentFunctionImplemented(ComponentOf(instance), kGraphicsExportRequestSettingsSelect) != 0 ? 1 : 0;
}

// The code's characters in reading order up to the first zero byte; blanks stay.
QZString GetDefaultExtension(QZObject instance, int32_t) noexcept {
    OSType extension = 0;
    if (GraphicsExportGetDefaultFileNameExtension(ComponentOf(instance), &extension) != noErr)
        return nullptr;
    char text[4];
    int32_t length = 0;
    // Takes the high byte first. 0x706E6720 gives 'p', 'n', 'g' and a blank, so length is 4;
    // 0x706E6700 stops at the zero byte with length 3. The text has no terminator, so the length
    // must go along with it.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((extension >> shift) & 0xFF);
        if (c == '\0')
            break;
        text[length++] = c;
    }
    return HOSKBuildString(text, length);
}

QZString GetSettingsDescription(QZObject, int32_t) noexcept { return nullptr; }

int32_t GetDesiredTargetDataSize(QZObject instance, int32_t) noexcept {
    uint32_t size = 0;
    if (GraphicsExportGetTargetDataSize(ComponentOf(instance), &size) != noErr)
        return 0;
    // The host's Integer is signed: a size of 3000000000 reads as -1294967296, and the setter's
    // cast turns that back into the same bits.
    return static_cast<int32_t>(size);
}

void SetDesiredTargetDataSize(QZObject instance, int32_t, int32_t size) noexcept {
    GraphicsExportSetTargetDataSize(ComponentOf(instance), static_cast<uint32_t>(size));
}

int32_t GetCompressionQuality(QZObject instance, int32_t) noexcept {
    CodecQ quality = 0;
    if (GraphicsExportGetCompressionQuality(ComponentOf(instance), &quality) != noErr)
        return 0;
    // This is QuickTime's own CodecQ number and not a percentage; codecNormalQuality, for example,
    // is 512.
    return static_cast<int32_t>(quality);
}

void SetCompressionQuality(QZObject instance, int32_t, int32_t quality) noexcept {
    GraphicsExportSetCompressionQuality(ComponentOf(instance), static_cast<CodecQ>(quality));
}

// Both codes, or false when the exporter has no answer (the getters then give the empty string).
bool ReadTypeAndCreator(QZObject instance, OSType *type, OSType *creator) {
    *type = 0;
    *creator = 0;
    return GraphicsExportGetOutputFileTypeAndCreator(ComponentOf(instance), type, creator) == noErr;
}

QZString GetOutputFileType(QZObject instance, int32_t) noexcept {
    OSType type, creator;
    return ReadTypeAndCreator(instance, &type, &creator) ? OSTypeToString(type) : nullptr;
}

QZString GetOutputFileCreator(QZObject instance, int32_t) noexcept {
    OSType type, creator;
    return ReadTypeAndCreator(instance, &type, &creator) ? OSTypeToString(creator) : nullptr;
}

// QuickTime takes type and creator in one call, so the current pair is read first and the creator
// is written back as it was. With 'PNGf' and 'ogle' in place, setting "JPEG" sends 'JPEG' and
// 'ogle'.
void SetOutputFileType(QZObject instance, int32_t, QZString value) noexcept {
    OSType type, creator;
    ReadTypeAndCreator(instance, &type, &creator);
    GraphicsExportSetOutputFileTypeAndCreator(ComponentOf(instance), StringToOSType(value), creator);
}

void SetOutputFileCreator(QZObject instance, int32_t, QZString value) noexcept {
    OSType type, creator;
    // The result may be ignored because ReadTypeAndCreator zeroes both codes before it asks, so
    // type has a defined value even if the exporter gives no answer.
    ReadTypeAndCreator(instance, &type, &creator);
    GraphicsExportSetOutputFileTypeAndCreator(ComponentOf(instance), type, StringToOSType(value));
}

Boolean RequestSettings(QZObject instance) noexcept {
    return GraphicsExportRequestSettings(ComponentOf(instance), nullptr, nullptr) == noErr ? 1 : 0;
}

// The folder item's path as QuickTime takes it, in the host's own text encoding.
bool OutputSpec(QZObject location, FSSpec *spec) {
    QZString path = HOSKpathFromFolderItem(location);
    if (path == nullptr)
        return false;
    // The result is kept in a variable so that the path is unlocked on success and on failure
    // alike; the path must stay valid until the conversion is done.
    const OSErr result = HostPathToFSSpec(path, spec);
    HOSKUnlockString(path);
    return result == noErr;
}

// Works in a fixed order: output file, input picture, export, release. The early returns all come
// before the picture is locked, so they have nothing to undo.
Boolean SavePicture(QZObject instance, QZObject location, QZObject image) noexcept {
    ComponentInstance component = ComponentOf(instance);
    FSSpec spec{};
    if (!OutputSpec(location, &spec))
        return 0;
    if (GraphicsExportSetOutputFile(component, &spec) != noErr)
        return 0;
    if (image == nullptr)
        return 0;
    PictureDescription description = {};
    // From here on there must be no early return, or the unlock at the end would be skipped and
    // the image would stay locked.
    lockPictureDescription(image, &description);
    PicHandle converted = nullptr;
    bool inputSet = true;
    switch (description.kind) {
    case kPictureKindQuickTimePicture:
        GraphicsExportSetInputPicture(component, static_cast<PicHandle>(description.value));
        break;
    case kPictureKindGWorld: GraphicsExportSetInputGWorld(component, static_cast<GWorldPtr>(description.value)); break;
    case kPictureKindPackedDIB:
        // A DIB has to become a PicHandle before the exporter can take it. That handle belongs to
        // this function, unlike the picture and GWorld of the other cases, which stay with the
        // image.
        converted = description.value != nullptr ? PackedDIBToPicture(description.value, -1) : nullptr;
        GraphicsExportSetInputPicture(component, converted);
        break;
    default: inputSet = false; break;
    }
    // The export reads the input only now, so the converted picture and the lock must both last
    // until this call returns. A picture of another kind skips the export and gives false.
    const bool written = inputSet && GraphicsExportDoExport(component, nullptr) == noErr;
    if (converted != nullptr)
        KillPicture(converted);
    unlockPictureDescription(image);
    return written ? 1 : 0;
}

// A null in the setter's place makes a property read-only. Getters take the instance and an
// integer they ignore; setters take the new value after these.
PropertyDescription kProperties[] = {
    {0, "HasSettingsDialog", "Boolean", 0, AsHandler(&GetHasSettingsDialog), nullptr, 0, {}},
    {0, "DefaultExtension", "String", 0, AsHandler(&GetDefaultExtension), nullptr, 0, {}},
    {0, "SettingsDescription", "String", 0, AsHandler(&GetSettingsDescription), nullptr, 0, {}},
    {0,
     "DesiredTargetDataSize",
     "Integer",
     0,
     AsHandler(&GetDesiredTargetDataSize),
     AsHandler(&SetDesiredTargetDataSize),
     0,
     {}},
    {0,
     "CompressionQuality",
     "Integer",
     0,
     AsHandler(&GetCompressionQuality),
     AsHandler(&SetCompressionQuality),
     0,
     {}},
    {0, "OutputFileType", "String", 0, AsHandler(&GetOutputFileType), AsHandler(&SetOutputFileType), 0, {}},
    {0, "OutputFileCreator", "String", 0, AsHandler(&GetOutputFileCreator), AsHandler(&SetOutputFileCreator), 0, {}},
};

MethodDescription kMethods[] = {
    {AsHandler(&RequestSettings), 0, "RequestSettings As Boolean", 0},
    {AsHandler(&SavePicture), 0, "SavePicture(location As FolderItem, image As Picture) As Boolean", 0},
};

ClassDescription DescribeQTGraphicsExporter() {
    ClassDescription description =
        DescribeClass("QTGraphicsExporter", nullptr, sizeof(QTGraphicsExporterRecord), kProperties, kMethods);
    description.destructor = &DestroyGraphicsExporter;
    return description;
}

}  // namespace

ClassDescription gQTGraphicsExporterClass = DescribeQTGraphicsExporter();

MethodDescription gGetQTGraphicsExporterMethod = {AsHandler(GetQTGraphicsExporter), 0,
                                                  "GetQTGraphicsExporter(format as string) As QTGraphicsExporter", 0};

}  // namespace qzexport
