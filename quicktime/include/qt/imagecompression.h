/* Image Compression Manager: the installed codecs, compression sequences over libavcodec encoders,
 * and image descriptions. Decompression sequences serve the effect decompressors (qt/effects.h). */
#ifndef QT_IMAGECOMPRESSION_H
#define QT_IMAGECOMPRESSION_H

#include "qt/types.h"
#include "qt/quickdraw.h"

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
enum {
    codecFlagUpdatePrevious = 0x0001,
    codecFlagWasCompressed = 0x0002,
    codecFlagUpdatePreviousComp = 0x0040
};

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
/* Image description: the sample description of a video media, held native-endian in its handle
 * (AddMediaSample stores it big-endian in the file). idSize covers any extension atoms that follow. */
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

/* GetCodecNameList: a count followed by the entries. */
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

/* The codec types whose encoder this machine has; showAll 0. The list is freed with
 * DisposeCodecNameList. */
QT_API OSErr GetCodecNameList(CodecNameSpecListPtr *list, int16_t showAll);
QT_API OSErr DisposeCodecNameList(CodecNameSpecListPtr list);

/* Worst-case byte size of one compressed frame of srcRect of src. */
QT_API OSErr GetMaxCompressionSize(PixMapHandle src, const Rect *srcRect, int16_t colorDepth, CodecQ quality,
                                   CodecType cType, CompressorComponent codec, int32_t *size);

/* Begins a compression sequence; desc (a handle of at least 86 bytes) is resized and filled with the
 * image description of the frames. temporalQuality 0: every frame is a key frame; otherwise a key
 * frame every keyFrameRate frames. */
QT_API OSErr CompressSequenceBegin(ImageSequence *seqID, PixMapHandle src, PixMapHandle prev, const Rect *srcRect,
                                   const Rect *prevRect, int16_t colorDepth, CodecType cType,
                                   CompressorComponent codec, CodecQ spatialQuality, CodecQ temporalQuality,
                                   int32_t keyFrameRate, CTabHandle ctable, CodecFlags flags,
                                   ImageDescriptionHandle desc);
/* Compresses the current pixels of src into data (at most the size GetMaxCompressionSize gave);
 * dataSize receives the byte count, similarity (when not null) 0 for a key frame. */
QT_API OSErr CompressSequenceFrame(ImageSequence seqID, PixMapHandle src, const Rect *srcRect, CodecFlags flags,
                                   Ptr data, int32_t *dataSize, uint8_t *similarity, void *asyncCompletionProc);
/* Ends a compression or decompression sequence. */
QT_API OSErr CDSequenceEnd(ImageSequence seqID);

#ifdef __cplusplus
}
#endif

#endif
