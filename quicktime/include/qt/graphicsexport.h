/* Graphics exporters: components of type 'grex', one per file format subtype, that write a picture
 * or a graphics world to a file.
 *
 *   subtype  extension  file type  format                     settings dialog
 *   'PNGf'   'png '     'PNGf'     PNG, 24-bit RGB            -
 *   'JPEG'   'jpg '     'JPEG'     baseline JFIF              quality, target size
 *   'BMPf'   'bmp '     'BMPf'     Windows bitmap, 24-bit     -
 *   'TIFF'   'tif '     'TIFF'     TIFF, 24-bit RGB           compression
 *   'TPIC'   'tga '     'TPIC'     Targa, 24-bit              run-length
 *   'SGI '   'sgi '     '.SGI'     SGI image, 24-bit          run-length
 *   'JP2 '   'jp2 '     'jp2 '     JPEG 2000 (JP2 file)       quality
 *   'PICT'   'pct '     'PICT'     PICT version 2 file        -
 *   'GIFf'   'gif '     'GIFf'     GIF (see below)            -
 *
 * GIF keeps the picture's own colours when it has at most 256 and maps larger sets onto a fixed
 * 252-colour palette. PICT files hold the input picture as it is; pictures from worlds, and pictures
 * one or two pixels wide (whose short rows readers take differently), are written anew.
 *
 * Every exporter's output creator is 'qzqt' until it is set. Quality is QuickTime's codec quality,
 * 0 to codecLosslessQuality (1024); JPEG and JPEG 2000 map it onto their quantiser (JPEG keeps full
 * chroma from codecHighQuality up; 1024 is lossless for JPEG 2000); the other formats are lossless and
 * only keep the value. A target data size (bytes, 0: none) makes the JPEG exporter
 * lower the quality until the file fits; a size no quality meets fails the export. */
#pragma once

#include "qt/components.h"
#include "qt/files.h"
#include "qt/imagecompression.h"
#include "qt/quickdraw.h"
#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef ComponentInstance GraphicsExportComponent;
typedef void *ModalFilterYDUPP; /* not called by the layer's dialogs */

enum { GraphicsExporterComponentType = 0x67726578 /* 'grex' */ };

/* Selectors, for ComponentFunctionImplemented. */
enum {
    kGraphicsExportDoExportSelect = 0x0001,
    kGraphicsExportGetDefaultFileTypeAndCreatorSelect = 0x0007,
    kGraphicsExportGetDefaultFileNameExtensionSelect = 0x0008,
    kGraphicsExportRequestSettingsSelect = 0x000B,
    kGraphicsExportSetTargetDataSizeSelect = 0x0015,
    kGraphicsExportGetTargetDataSizeSelect = 0x0016,
    kGraphicsExportSetCompressionQualitySelect = 0x0019,
    kGraphicsExportGetCompressionQualitySelect = 0x001A,
    kGraphicsExportSetInputPictureSelect = 0x002F,
    kGraphicsExportGetInputPictureSelect = 0x0030,
    kGraphicsExportSetInputGWorldSelect = 0x0031,
    kGraphicsExportGetInputGWorldSelect = 0x0032,
    kGraphicsExportSetOutputFileSelect = 0x0042,
    kGraphicsExportGetOutputFileSelect = 0x0043,
    kGraphicsExportSetOutputFileTypeAndCreatorSelect = 0x004C,
    kGraphicsExportGetOutputFileTypeAndCreatorSelect = 0x004D
};

/* Result codes besides the Component Manager's: no input set, or an input that no longer exists. */
enum { noInputErr = -9451 /* layer code: the exporter has no input */ };

/* Writes the input to the output file; *actualSizeWritten (when not null) receives the byte count.
 * The file is replaced as a whole: on failure an existing file keeps its old contents. Errors: the
 * input or output is not set (noInputErr, paramErr), the input picture or world was disposed
 * (nilHandleErr), the picture cannot be decoded (codecBadDataErr), the encoder fails (codecErr), the
 * target data size cannot be met (codecErr), the file cannot be written (ioErr and the like). */
QT_API ComponentResult GraphicsExportDoExport(GraphicsExportComponent ci, uint32_t *actualSizeWritten);

QT_API ComponentResult GraphicsExportGetDefaultFileTypeAndCreator(GraphicsExportComponent ci, OSType *fileType,
                                                                  OSType *fileCreator);
/* The extension as a code: its characters first, blanks after ('jpg '). */
QT_API ComponentResult GraphicsExportGetDefaultFileNameExtension(GraphicsExportComponent ci, OSType *fileNameExtension);

/* Shows the exporter's settings dialog through the layer's dialogs (qt/ui.h); the form's id is the
 * subtype in lower case without blanks ("jpeg", "tiff", "sgi"). noErr when the settings were
 * accepted, userCanceledErr when the dialog was cancelled, badComponentSelector for an exporter that
 * has no settings. */
QT_API ComponentResult GraphicsExportRequestSettings(GraphicsExportComponent ci, ModalFilterYDUPP filterProc,
                                                     void *yourDataProc);

QT_API ComponentResult GraphicsExportSetTargetDataSize(GraphicsExportComponent ci, uint32_t targetDataSize);
QT_API ComponentResult GraphicsExportGetTargetDataSize(GraphicsExportComponent ci, uint32_t *targetDataSize);
/* Values above codecLosslessQuality are taken as codecLosslessQuality. */
QT_API ComponentResult GraphicsExportSetCompressionQuality(GraphicsExportComponent ci, CodecQ spatialQuality);
QT_API ComponentResult GraphicsExportGetCompressionQuality(GraphicsExportComponent ci, CodecQ *spatialQuality);

/* The input: a picture or a graphics world, borrowed until the export (setting one clears the
 * other; a refused one, paramErr, leaves no input). Pixels are read when DoExport runs. */
QT_API ComponentResult GraphicsExportSetInputPicture(GraphicsExportComponent ci, PicHandle picture);
QT_API ComponentResult GraphicsExportGetInputPicture(GraphicsExportComponent ci, PicHandle *picture);
QT_API ComponentResult GraphicsExportSetInputGWorld(GraphicsExportComponent ci, GWorldPtr gworld);
QT_API ComponentResult GraphicsExportGetInputGWorld(GraphicsExportComponent ci, GWorldPtr *gworld);

/* The output file. Refused (nothing is created) with paramErr for an invalid specification, with
 * dirNFErr when its folder is missing, with bdNamErr when the path names a folder, and with
 * wrPermErr when the file or its folder cannot be written. */
QT_API ComponentResult GraphicsExportSetOutputFile(GraphicsExportComponent ci, const FSSpec *theFile);
QT_API ComponentResult GraphicsExportGetOutputFile(GraphicsExportComponent ci, FSSpec *theFile);

/* The type and creator that go with the file. The layer keeps them with the exporter for callers
 * that ask; Linux files carry no type or creator of their own. */
QT_API ComponentResult GraphicsExportSetOutputFileTypeAndCreator(GraphicsExportComponent ci, OSType fileType,
                                                                 OSType fileCreator);
QT_API ComponentResult GraphicsExportGetOutputFileTypeAndCreator(GraphicsExportComponent ci, OSType *fileType,
                                                                 OSType *fileCreator);

#ifdef __cplusplus
}
#endif
