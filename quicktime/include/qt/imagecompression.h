/* Image Compression Manager: the installed codecs, compression sequences over libavcodec encoders,
 * and image descriptions. Decompression sequences serve the effect decompressors (qt/effects.h). */
#pragma once

#include "qt/quickdraw.h"
#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef OSType CodecType;
typedef Component CompressorComponent;
typedef Component CodecComponent;
typedef uint32_t CodecQ;
typedef uint32_t CodecFlags;

/* QuickTime's codec quality scale. */
enum {
    codecMinQuality = 0x000,
    codecLowQuality = 0x100,
    codecNormalQuality = 0x200,
    codecHighQuality = 0x300,
    codecMaxQuality = 0x3FF,
    codecLosslessQuality = 0x400
};

/* Compression flags. */
enum { codecFlagUpdatePrevious = 0x0001, codecFlagWasCompressed = 0x0002, codecFlagUpdatePreviousComp = 0x0040 };

/* Result codes of the Image Compression Manager. */
enum {
    codecErr = -8960,
    noCodecErr = -8961,
    codecUnimpErr = -8962,
    codecSizeErr = -8963,
    codecBadDataErr = -8969,
    codecConditionErr = -8972,
    codecOpenErr = -8973
};

#pragma pack(push, 2)
/* Image description: the sample description of a video media. In its handle the fields below are
 * native-endian (AddMediaSample stores them big-endian in the file); what follows them is stored as
 * files store it: the colour table when clutID is 0 (seed, flags 0x8000, size, then index and 16-bit
 * R, G, B per entry, big-endian), then extension atoms such as 'avcC' or 'esds'. idSize counts it all.
 * dataRefIndex is left 0 for the media to fill. */
typedef struct ImageDescription {
    int32_t idSize;
    CodecType cType;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
    int16_t version;
    int16_t revisionLevel;
    int32_t vendor;
    CodecQ temporalQuality;
    CodecQ spatialQuality;
    int16_t width;
    int16_t height;
    Fixed hRes;
    Fixed vRes;
    int32_t dataSize;
    int16_t frameCount;
    uint8_t name[32]; /* Pascal string */
    int16_t depth;
    int16_t clutID; /* -1: no colour table follows */
} ImageDescription, *ImageDescriptionPtr;
#pragma pack(pop)
/* ImageDescriptionHandle is declared in qt/types.h. The record is 86 bytes on every build. */

/* GetCodecNameList: a count followed by the entries (44 bytes each on a 32-bit build). codec is a
 * compressor component reference that CompressSequenceBegin and GetMaxCompressionSize accept for
 * that type; name is null. */
typedef struct CodecNameSpec {
    CodecComponent codec;
    CodecType cType;
    uint8_t typeName[32]; /* Pascal string */
    Handle name;
} CodecNameSpec;

typedef struct CodecNameSpecList {
    int16_t count;
    CodecNameSpec list[1];
} CodecNameSpecList, *CodecNameSpecListPtr;

#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(CodecNameSpec) == 44, "codec name entries are 44 bytes");
static_assert(sizeof(ImageDescription) == 86, "image descriptions are 86 bytes");
#endif

/* The codec types whose encoder this machine has, in the order of QuickTime's codec constants
 * ('raw ' first); showAll is ignored. The list is freed with DisposeCodecNameList, which refuses
 * (paramErr) anything GetCodecNameList did not hand out. */
QT_API OSErr GetCodecNameList(CodecNameSpecListPtr *list, int16_t showAll);
QT_API OSErr DisposeCodecNameList(CodecNameSpecListPtr list);

/* Worst-case byte size of one compressed frame of srcRect of src at colorDepth (0: the pixel map's
 * own). noCodecErr for a type no encoder writes, paramErr for a pixel map of no live graphics world
 * or a rectangle outside it. */
QT_API OSErr GetMaxCompressionSize(PixMapHandle src, const Rect *srcRect, int16_t colorDepth, CodecQ quality,
                                   CodecType cType, CompressorComponent codec, int32_t *size);

/* Begins a compression sequence; desc (a live handle) is resized and filled with the image
 * description of the frames. temporalQuality 0: every frame is a key frame; otherwise a key frame
 * every keyFrameRate frames (0: the first only). No frame is held back or reordered. Codecs with
 * fixed frame sizes (H.261, H.263, DV) or size steps (Cinepak, H.264) get the picture scaled to
 * the nearest size they take, which the description gives. Depths a codec has no form for fall back
 * to its usual one (24 bits for most); the description gives the depth written. prev, prevRect and
 * flags are not needed: encoders keep their own reference frames. ctable, when given, is the
 * colour table of indexed 'raw ' and palette codecs. spatialQuality 0..1024 goes onto each
 * encoder's own scale (quantiser 31..1 geometrically, or H.264's rate factor 51..0); lossless and
 * fixed-rate codecs ignore it, and JPEG keeps full colour resolution from codecHighQuality up. */
QT_API OSErr CompressSequenceBegin(ImageSequence *seqID, PixMapHandle src, PixMapHandle prev, const Rect *srcRect,
                                   const Rect *prevRect, int16_t colorDepth, CodecType cType, CompressorComponent codec,
                                   CodecQ spatialQuality, CodecQ temporalQuality, int32_t keyFrameRate,
                                   CTabHandle ctable, CodecFlags flags, ImageDescriptionHandle desc);
/* Compresses the current pixels of src into data (at most the size GetMaxCompressionSize gave);
 * dataSize receives the byte count, similarity (when not null) 0 for a key frame and 128 otherwise.
 * srcRect must have the size the sequence began with (codecSizeErr otherwise). */
QT_API OSErr CompressSequenceFrame(ImageSequence seqID, PixMapHandle src, const Rect *srcRect, CodecFlags flags,
                                   Ptr data, int32_t *dataSize, uint8_t *similarity, void *asyncCompletionProc);
/* Layer extension: the next frame of a sequence compressed straight from a packed DIB (byteCount as
 * for PackedDIBToPicture), as CompressSequenceFrame compresses a 24-bit world of the sequence's size
 * into which the DIB was drawn unscaled; the DIB's rows are read where they are. paramErr for any DIB
 * but an uncompressed 24-bit one, codecSizeErr for one of another size: nothing is compressed, and
 * the caller draws the DIB instead. */
QT_API OSErr QTLayerCompressSequencePackedDIB(ImageSequence seqID, const void *dib, int32_t byteCount, Ptr data,
                                              int32_t *dataSize, uint8_t *similarity);
/* Ends a compression or decompression sequence; paramErr for a token that is not live. */
QT_API OSErr CDSequenceEnd(ImageSequence seqID);

#ifdef __cplusplus
}
#endif
