/* QuickDraw as the plug-in and the host use it: rectangles, graphics worlds with pixel maps at the
 * QuickTime depths, pictures held as PICT version 2 data, and packed Windows DIB conversions. */
#pragma once

#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ColorSpec {
    int16_t value;
    RGBColor rgb;
} ColorSpec;

typedef struct ColorTable {
    int32_t ctSeed;
    int16_t ctFlags;
    int16_t ctSize; /* entries - 1 */
    ColorSpec ctTable[1];
} ColorTable, *CTabPtr, **CTabHandle;

/* rowBytes is held without flag bits and wide enough for any width the layer accepts. */
typedef struct PixMap {
    Ptr baseAddr;
    int32_t rowBytes;
    Rect bounds;
    int16_t pmVersion;
    int16_t packType;
    int32_t packSize;
    Fixed hRes, vRes;
    int16_t pixelType;
    int16_t pixelSize; /* bits per pixel in memory: 1, 2, 4, 8, 16, 24, 32 */
    int16_t cmpCount;
    int16_t cmpSize;
    OSType pixelFormat; /* 1..32 for the classic depths, 34/36/40 for grays, or a code: '24BG' */
    CTabHandle pmTable; /* indexed depths only */
    int32_t pmExt;
} PixMap, *PixMapPtr, **PixMapHandle;

/* A picture handle holds PICT version 2 data as files store it, so these fields are big-endian;
 * QTLayerGetPictureFrame reads the frame in native order. */
typedef struct Picture {
    int16_t picSize; /* low 16 bits of the length; ignore for version 2 */
    Rect picFrame;
    /* opcodes follow */
} Picture, *PicPtr, **PicHandle;

enum { k24BGRPixelFormat = 0x32344247 /* '24BG' */, k32ARGBPixelFormat = 0x00000020 };

enum { /* GWorldFlags */
       pixPurge = 1,
       noNewDevice = 2,
       useTempMem = 4,
       keepLocal = 8,
       pixelsPurgeable = 0x40,
       pixelsLocked = 0x80
};

QT_API void MacSetRect(Rect *r, int16_t left, int16_t top, int16_t right, int16_t bottom);

/* pixelDepth: 1, 2, 4, 8, 16, 24, 32, or 34/36/40 for 4, 16 and 256 grays; 0 means 32. */
QT_API QDErr NewGWorld(GWorldPtr *offscreen, int16_t pixelDepth, const Rect *bounds, CTabHandle cTable, GDHandle device,
                       GWorldFlags flags);
/* pixelFormat: a classic depth code as above (k32ARGBPixelFormat is 32), or '24BG' (24 bits, bytes
 * B, G, R).
 * Pixel memory of every world: rows top to bottom, rowBytes a multiple of 4. 16-bit pixels are
 * native-endian uint16 x555 (red in bits 14-10); 24-bit pixels are bytes R, G, B; 32-bit pixels are
 * bytes A, R, G, B. New worlds are white. */
QT_API OSErr QTNewGWorld(GWorldPtr *offscreen, OSType pixelFormat, const Rect *bounds, CTabHandle cTable,
                         GDHandle device, GWorldFlags flags);
QT_API void DisposeGWorld(GWorldPtr offscreen);
QT_API void GetGWorld(CGrafPtr *port, GDHandle *device);
QT_API void SetGWorld(CGrafPtr port, GDHandle device);
QT_API PixMapHandle GetGWorldPixMap(GWorldPtr offscreen);
QT_API GDHandle GetGWorldDevice(GWorldPtr offscreen);
QT_API Boolean LockPixels(PixMapHandle pm);
QT_API void UnlockPixels(PixMapHandle pm);
QT_API GWorldFlags GetPixelsState(PixMapHandle pm);
QT_API Ptr GetPixBaseAddr(PixMapHandle pm);
QT_API int32_t GetPixRowBytes(PixMapHandle pm);
QT_API QDErr QDError(void);

/* Fills the rectangle of the current graphics world with white. */
QT_API void EraseRect(const Rect *r);

/* Draws a picture into the current graphics world, scaled to the rectangle. */
QT_API void DrawPicture(PicHandle picture, const Rect *destination);
QT_API void KillPicture(PicHandle picture);

/* A new picture (PICT version 2) of the graphics world's pixels; null on failure. */
QT_API PicHandle PictureFromGWorld(GWorldPtr source);

/* Packed Windows DIB (BITMAPINFOHEADER, colour table or masks, bits) to a new picture showing the
 * same pixels at the same size; null on failure. `byteCount` bounds what is read (-1: trust the
 * header). Takes BI_RGB 1/4/8/16/24/32 and BI_BITFIELDS 16/32 bits in either row order, at most
 * 16384 pixels a side and 2^25 pixels; RLE forms are refused. */
QT_API PicHandle PackedDIBToPicture(const void *dib, int32_t byteCount);
/* As PackedDIBToPicture, for a picture the caller draws and kills: a direct-colour picture keeps its
 * pixels unpacked and draws from them, and makes its PICT data on the first Memory Manager call on the
 * handle that may read it (GetHandleSize, HLock, ...). Until then the handle shows picSize and picFrame only. */
QT_API PicHandle QTLayerPackedDIBToDrawingPicture(const void *dib, int32_t byteCount);
/* A picture to a new packed DIB block (bottom-up, 24 or 32 bits), released with DisposePackedDIB;
 * null on failure. The block's size goes to *byteCount when it is not null. */
QT_API void *PictureToPackedDIB(PicHandle picture, int32_t *byteCount);
QT_API void DisposePackedDIB(void *dib);

/* Layer extensions (not QuickTime calls) for the host and tests. RGB buffers are top-down rows of
 * R, G, B bytes without padding, allocated with malloc and released with free by the caller. */

/* The picture's frame in native byte order (the handle itself holds big-endian PICT data). */
QT_API OSErr QTLayerGetPictureFrame(PicHandle picture, Rect *frame);
/* The picture rendered at its frame size over white. */
QT_API OSErr QTLayerPictureToRGB(PicHandle picture, int32_t *width, int32_t *height, uint8_t **rgb);
/* The world's pixels as RGB. */
QT_API OSErr QTLayerGWorldToRGB(GWorldPtr world, int32_t *width, int32_t *height, uint8_t **rgb);
/* A new 24-bit bottom-up packed DIB of the pixels, released with DisposePackedDIB; null on failure. */
QT_API void *QTLayerPackedDIBFromRGB(int32_t width, int32_t height, const uint8_t *rgbTopDown, int32_t *byteCount);
/* The size of the packed DIB at `dib` (header, table or masks and bits), or 0 when it is no form
 * PackedDIBToPicture takes; `byteCount` as there. */
QT_API int32_t QTLayerPackedDIBSize(const void *dib, int32_t byteCount);
/* The packed DIB a picture keeps its pixels in (movie frames made to become host pictures: 24 bits,
 * top-down), valid until the picture is killed or its PICT data is made; null for other pictures. */
QT_API const void *QTLayerPicturePackedDIB(PicHandle picture, int32_t *byteCount);
/* A copy of the packed DIB (any form PackedDIBToPicture takes; `byteCount` as there) in a block
 * released with DisposePackedDIB, its size in `copiedBytes`; null when it is none of them.
 * Frame-sized blocks are copied on the layer's threads. */
QT_API void *QTLayerCopyPackedDIB(const void *dib, int32_t byteCount, int32_t *copiedBytes);
/* The pixels of a packed DIB (any form PackedDIBToPicture takes); `byteCount` as there. Fields
 * narrower than 8 bits widen by bit replication (5 bits: (v << 3) | (v >> 2)). */
QT_API OSErr QTLayerPackedDIBToRGB(const void *dib, int32_t byteCount, int32_t *width, int32_t *height, uint8_t **rgb);

#ifdef __cplusplus
}
#endif
