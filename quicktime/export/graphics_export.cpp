// The graphics-export calls. The exporter reads its input when it exports and replaces the output
// file as a whole: the bytes go to a temporary file in the same folder, which then takes the name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/guard.h"
#include "export/exporter.h"
#include "quickdraw/gworld_internal.h"
#include "quickdraw/picture_internal.h"

namespace qtexport {
namespace {

constexpr ComponentResult kBadInstance = badComponentInstance;
constexpr OSErr kDiskFull = -34;  // dskFulErr

// Each exported call runs its body through here, so a body receives a resolved exporter and never
// checks `ci` itself. An unknown instance returns badComponentInstance before the body looks at
// its arguments.
template <class Body>
ComponentResult WithExporter(GraphicsExportComponent ci, Body &&body) {
    return qtcore::Guarded(ComponentResult(memFullErr), [&]() -> ComponentResult {
        ExporterState *exporter = ExporterOf(ci);
        if (exporter == nullptr)
            return kBadInstance;
        return body(*exporter);
    });
}

// "/a/b.png" gives "/a". "/b.png" has its slash at 0, where substr would yield an empty string, so
// the root is returned by name. A bare "b.png" gives the current folder.
std::string FolderOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Goes from the form of the path to its folder and then to the file. `*path` is already filled
// when the later checks fail, so a caller should use it only after noErr.
OSErr CheckOutputPath(const FSSpec &spec, std::string *path) {
    // A terminator must lie inside the array before it is read as a C string; otherwise the
    // assignment below would run past its end.
    const void *end = std::memchr(spec.path, '\0', sizeof spec.path);
    if (end == nullptr || spec.path[0] != '/')
        return paramErr;
    *path = spec.path;
    if (path->back() == '/')
        return bdNamErr;
    struct stat status {};
    const std::string folder = FolderOf(*path);
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return dirNFErr;
    // Creating the temporary file and renaming it both need write and search permission on the
    // folder.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return wrPermErr;
    // A missing file is acceptable, as the export creates it. An existing one must be writable,
    // although rename itself asks only for rights on the folder; without this check a
    // write-protected file would be replaced.
    if (stat(path->c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return bdNamErr;
        if (!S_ISREG(status.st_mode) || access(path->c_str(), W_OK) != 0)
            return wrPermErr;
    }
    return noErr;
}

// The pixels of the input, read now.
OSErr ReadInput(const ExporterState &exporter, qtquickdraw::RgbImage &image) {
    // The input setters leave at most one of the two inputs set, so the order of these branches
    // does not decide between rivals.
    if (exporter.inputPicture != nullptr) {
        const uint8_t *data = nullptr;
        size_t size = 0;
        // The picture was checked when it was set, but is looked up again because it may have been
        // disposed of since. The bytes themselves are not used here; the lookup separates a dead
        // handle from a picture that fails to render.
        if (!qtquickdraw::PictureBytes(exporter.inputPicture, &data, &size))
            return nilHandleErr;
        return qtquickdraw::RenderPicture(exporter.inputPicture, image) ? OSErr(noErr) : OSErr(codecBadDataErr);
    }
    if (exporter.inputWorld != nullptr) {
        // Looked up anew for the same reason as a picture: the stored pointer may no longer name a
        // live GWorld.
        qtquickdraw::GWorldRecord *world = qtquickdraw::FindGWorld(exporter.inputWorld);
        if (world == nullptr)
            return nilHandleErr;
        return qtquickdraw::SurfaceToRgb(world->surface, image) ? OSErr(noErr) : OSErr(memFullErr);
    }
    return noInputErr;
}

// Needs a picture as input, which FileBytes tests first. Widths up to 2 are narrow and 3 is not.
// If the frame cannot be read the answer is false, which sends the picture down the copying route
// with its own checks.
bool IsNarrow(const ExporterState &exporter) {
    Rect frame{};
    return QTLayerGetPictureFrame(exporter.inputPicture, &frame) == noErr &&
           qtquickdraw::RectWidth(frame) <= kNarrowPictureWidth;
}

// Produces the complete file in memory by one of two routes: a picture bound for a PICT file is
// copied as it stands, while other input is rendered to pixels and passed to EncodeImage.
OSErr FileBytes(const ExporterState &exporter, std::vector<uint8_t> &bytes) {
    // A picture going to a PICT file keeps every opcode it has, not only its pixels; narrow ones are
    // written anew (see WriteNarrowPicture).
    if (exporter.format->encoding == Encoding::Pict && exporter.inputPicture != nullptr && !IsNarrow(exporter)) {
        const uint8_t *data = nullptr;
        size_t size = 0;
        if (!qtquickdraw::PictureBytes(exporter.inputPicture, &data, &size))
            return nilHandleErr;
        Rect frame{};
        // Parses the picture only to learn whether it is well formed, hence the callback that
        // drops each image. Without this a damaged picture would be copied into the file
        // unnoticed.
        if (!qtquickdraw::ReadPicture(data, size, &frame, [](const qtquickdraw::PictureImage &) {}))
            return codecBadDataErr;
        // A PICT file starts with a 512-byte header that precedes the picture data, so a 1000-byte
        // picture makes a file of 1512 bytes.
        bytes.assign(512, 0);
        bytes.insert(bytes.end(), data, data + size);
        return noErr;
    }
    qtquickdraw::RgbImage image;
    const OSErr read = ReadInput(exporter, image);
    if (read != noErr)
        return read;
    // Keeps empty images away from the encoders, which therefore receive a width and height of at
    // least 1.
    if (image.width <= 0 || image.height <= 0)
        return codecBadDataErr;
    return EncodeImage(exporter, image, bytes);
}

// write may accept fewer bytes than asked, so the loop resumes at `written`: of 10 bytes, a first
// call taking 4 leaves 6 for the next. An interrupted call is repeated, and an empty vector
// succeeds without writing.
OSErr WriteAll(int descriptor, const std::vector<uint8_t> &bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t now = write(descriptor, bytes.data() + written, bytes.size() - written);
        if (now < 0 && errno == EINTR)
            continue;
        if (now <= 0)
            return errno == ENOSPC ? kDiskFull : OSErr(ioErr);
        written += size_t(now);
    }
    return noErr;
}

// Writes a temporary file, sets its permissions, flushes and closes it, and only then renames it.
// The target stays untouched until the rename, so a failure in an earlier step keeps the old
// contents.
OSErr ReplaceFile(const std::string &requested, const std::vector<uint8_t> &bytes) {
    // A symbolic link is followed to its file, which is replaced; what is no regular file is left alone.
    std::string path = requested;
    char resolved[PATH_MAX];
    struct stat info;
    // For a link whose target is missing realpath fails, `path` stays the link, and the rename
    // then replaces the link itself.
    if (lstat(requested.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && realpath(requested.c_str(), resolved))
        path = resolved;
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return wrPermErr;
    // The temporary file sits beside the target because rename cannot move a file across file
    // systems. mkstemp overwrites the X characters in place, so the string must be modifiable.
    std::string temporary = path + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0)
        return errno == EACCES || errno == EROFS ? OSErr(wrPermErr) : OSErr(ioErr);
    // mkstemp makes the file private; an exported picture gets the usual permissions.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old value is put back at once.
    umask(mask);
    // With a mask of 022 the mode becomes 0666 & ~022 = 0644. Nothing is written if the mode
    // cannot be set.
    OSErr result = fchmod(descriptor, 0666 & ~mask) == 0 ? WriteAll(descriptor, bytes) : OSErr(ioErr);
    // On disk before it takes the name: a crash then leaves the old file or the whole new one.
    if (result == noErr && fsync(descriptor) != 0)
        result = ioErr;
    // Closes the descriptor even after a failure, but a close error never hides an earlier one: a
    // full disk is still reported as kDiskFull.
    if (close(descriptor) != 0 && result == noErr)
        result = ioErr;
    if (result == noErr && rename(temporary.c_str(), path.c_str()) != 0)
        result = ioErr;
    // Removes the temporary file after a failure in any of the steps above, so none is left in the
    // user's folder.
    if (result != noErr)
        unlink(temporary.c_str());
    return result;
}

}  // namespace
}  // namespace qtexport

using namespace qtexport;

extern "C" {

// The size is zeroed before the instance is resolved, so every failure, a bad instance included,
// reports 0 bytes. The argument may be null.
ComponentResult GraphicsExportDoExport(GraphicsExportComponent ci, uint32_t *actualSizeWritten) {
    if (actualSizeWritten != nullptr)
        *actualSizeWritten = 0;
    return WithExporter(ci, [&](ExporterState &exporter) -> ComponentResult {
        if (!exporter.hasOutputFile)
            return paramErr;
        std::vector<uint8_t> bytes;
        // Encoding finishes before the output file is touched, so unreadable input cannot damage
        // an existing file.
        OSErr result = FileBytes(exporter, bytes);
        if (result == noErr)
            result = ReplaceFile(exporter.outputPath, bytes);
        if (result == noErr && actualSizeWritten != nullptr)
            *actualSizeWritten = static_cast<uint32_t>(bytes.size());
        return result;
    });
}

// Answers from the format table, so values stored by GraphicsExportSetOutputFileTypeAndCreator do
// not show here. Both pointers are required, and neither is written if one is null.
ComponentResult GraphicsExportGetDefaultFileTypeAndCreator(GraphicsExportComponent ci, OSType *fileType,
                                                           OSType *fileCreator) {
    return WithExporter(ci, [&](ExporterState &exporter) -> ComponentResult {
        if (fileType == nullptr || fileCreator == nullptr)
            return paramErr;
        *fileType = exporter.format->fileType;
        *fileCreator = kDefaultCreator;
        return noErr;
    });
}

// The extension is a four-character code padded with a space, such as 'png ', not a C string.
ComponentResult GraphicsExportGetDefaultFileNameExtension(GraphicsExportComponent ci, OSType *fileNameExtension) {
    return WithExporter(ci, [&](ExporterState &exporter) -> ComponentResult {
        if (fileNameExtension == nullptr)
            return paramErr;
        *fileNameExtension = exporter.format->extension;
        return noErr;
    });
}

// The filter and the last argument are ignored. A format without settings returns
// badComponentSelector.
ComponentResult GraphicsExportRequestSettings(GraphicsExportComponent ci, ModalFilterYDUPP, void *) {
    return WithExporter(ci, [&](ExporterState &exporter) -> ComponentResult { return RequestSettings(exporter); });
}

// Stored for every format, including those whose dialog has no such field. 0 means no limit.
ComponentResult GraphicsExportSetTargetDataSize(GraphicsExportComponent ci, uint32_t targetDataSize) {
    return WithExporter(ci, [&](ExporterState &exporter) -> ComponentResult {
        exporter.targetDataSize = targetDataSize;
        return noErr;
    });
}

ComponentResult GraphicsExportGetTargetDataSize(GraphicsExportComponent ci, uint32_t *targetDataSize) {
    return WithExporter(ci, [&](ExporterState &exporter) -> ComponentResult {
        if (targetDataSize == nullptr)
            return paramErr;
        *targetDataSize = exporter.targetDataSize;
        return noErr;
    });
}

// Values above codecLosslessQuality are lowered to it, which is also the upper bound of the
// dialog's field; anything else is stored as given.
ComponentResult GraphicsExportSetCompressionQuality(GraphicsExportComponent ci, CodecQ spatialQuality) {
    return WithExporter(ci, [&](ExporterState &exporter) -> ComponentResult {
        exporter.quality = spatialQuality > codecLosslessQuality ? CodecQ(codecLosslessQuality) : spatialQuality;
        return noErr;
    });
}

ComponentResult GraphicsExportGetCompressionQuality(GraphicsExportComponent ci, CodecQ *spatialQuality) {
    return WithExporter(ci, [&](ExporterState &exporter) -> ComponentResult {
        if (spatialQuality == nullptr)
            return paramErr;
        *spatialQuality = exporter.quality;
        return noErr;
    });
}

// Keeps the handle and not the bytes, so the picture must stay alive until the export. `data` and
// `size` serve only to check the handle.
ComponentResult GraphicsExportSetInputPicture(GraphicsExportComponent ci, PicHandle picture) {
    return WithExporter(ci, [&](ExporterState &exporter) -> ComponentResult {
        const uint8_t *data = nullptr;
        size_t size = 0;
        // A refused input clears the last one, so that the next export cannot write a picture the
        // caller meant to replace.
        exporter.inputWorld = nullptr;
        exporter.inputPicture = nullptr;
        if (!qtquickdraw::PictureBytes(picture, &data, &size))
            return paramErr;
        exporter.inputPicture = picture;
        return noErr;
    });
}

// Succeeds with a null picture when the input is a GWorld or has not been set.
ComponentResult GraphicsExportGetInputPicture(GraphicsExportComponent ci, PicHandle *picture) {
    return WithExporter(ci, [&](ExporterState &exporter) -> ComponentResult {
        if (picture == nullptr)
            return paramErr;
        *picture = exporter.inputPicture;
        return noErr;
    });
}

// Both inputs are cleared before the check, as for a picture: a refused GWorld leaves no input,
// and an accepted one displaces an earlier picture.
ComponentResult GraphicsExportSetInputGWorld(GraphicsExportComponent ci, GWorldPtr gworld) {
    return WithExporter(ci, [&](ExporterState &exporter) -> ComponentResult {
        exporter.inputWorld = nullptr;
        exporter.inputPicture = nullptr;
        if (qtquickdraw::FindGWorld(gworld) == nullptr)
            return paramErr;
        exporter.inputWorld = gworld;
        return noErr;
    });
}

ComponentResult GraphicsExportGetInputGWorld(GraphicsExportComponent ci, GWorldPtr *gworld) {
    return WithExporter(ci, [&](ExporterState &exporter) -> ComponentResult {
        if (gworld == nullptr)
            return paramErr;
        *gworld = exporter.inputWorld;
        return noErr;
    });
}

// The path is checked in a local string and stored only on success. A refused file therefore
// leaves the earlier output file in force, unlike a refused input, which clears the last one.
ComponentResult GraphicsExportSetOutputFile(GraphicsExportComponent ci, const FSSpec *theFile) {
    return WithExporter(ci, [&](ExporterState &exporter) -> ComponentResult {
        if (theFile == nullptr)
            return paramErr;
        std::string path;
        const OSErr checked = CheckOutputPath(*theFile, &path);
        if (checked != noErr)
            return checked;
        exporter.outputPath = path;
        exporter.hasOutputFile = true;
        return noErr;
    });
}

ComponentResult GraphicsExportGetOutputFile(GraphicsExportComponent ci, FSSpec *theFile) {
    return WithExporter(ci, [&](ExporterState &exporter) -> ComponentResult {
        if (theFile == nullptr)
            return paramErr;
        if (!exporter.hasOutputFile)
            return paramErr;
        // Zeroing the whole array supplies the terminator. The path fits with at least one byte to
        // spare, because CheckOutputPath found a terminator inside an array of this same size.
        std::memset(theFile->path, 0, sizeof theFile->path);
        std::memcpy(theFile->path, exporter.outputPath.data(), exporter.outputPath.size());
        return noErr;
    });
}

ComponentResult GraphicsExportSetOutputFileTypeAndCreator(GraphicsExportComponent ci, OSType fileType,
                                                          OSType fileCreator) {
    return WithExporter(ci, [&](ExporterState &exporter) -> ComponentResult {
        exporter.fileType = fileType;
        exporter.fileCreator = fileCreator;
        return noErr;
    });
}

// Until the setter is called these are the values from OpenExporter: the format's file type and
// kDefaultCreator.
ComponentResult GraphicsExportGetOutputFileTypeAndCreator(GraphicsExportComponent ci, OSType *fileType,
                                                          OSType *fileCreator) {
    return WithExporter(ci, [&](ExporterState &exporter) -> ComponentResult {
        if (fileType == nullptr || fileCreator == nullptr)
            return paramErr;
        *fileType = exporter.fileType;
        *fileCreator = exporter.fileCreator;
        return noErr;
    });
}

}  // extern "C"
