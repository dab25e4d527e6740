// The Image Compression Manager's compression side: the installed codec list, worst-case sizes,
// compression sequences over libavcodec encoders (and QuickTime's own 'raw ' layout), and the image
// descriptions they fill.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "atoms/atom.h"
#include "core/bytes.h"
#include "core/guard.h"
#include "core/sequences.h"
#include "core/threads.h"
#include "icm/bitstream.h"
#include "icm/encoders.h"
#include "icm/image_description.h"
#include "icm/jpeg_writer.h"
#include "icm/pixels.h"
#include "icm/png_writer.h"
#include "memory/memory_internal.h"
#include "qt/imagecompression.h"
#include "qt/memory.h"
#include "quickdraw/colortables.h"
#include "quickdraw/picture_internal.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace qticm {
namespace {

using qtquickdraw::Rgb8;

constexpr size_t kDescriptionSize = 86;
constexpr uint32_t kAvcC = 0x61766343, kEsds = 0x65736473;
constexpr uint8_t kKeyFrameSimilarity = 0, kDeltaFrameSimilarity = 128;
constexpr CodecType kPngCodecType = 0x706E6720;  // 'png '
constexpr int kPngLevel = 1;                     // zlib's fastest: the row filters leave little to search for

static_assert(sizeof(ImageDescription) == kDescriptionSize, "image description fields take 86 bytes");

// Encoders may keep no frame back: the answer to each frame must be that frame's data.
struct CompressionSequence {
    const Compressor *compressor = nullptr;
    int32_t depth = 24;  // described depth
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int32_t sourceWidth = 0, sourceHeight = 0;
    int32_t codedWidth = 0, codedHeight = 0;
    int32_t maxSize = 0;
    std::vector<Rgb8> palette;  // indexed 'raw ' and palette encoders
    bool allKeyFrames = true;
    int32_t keyFrameRate = 0;
    int frameQuality = 0;  // per-frame quality for encoders that read it
    int64_t frameNumber = 0;

    AVCodecContext *context = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *scaler = nullptr;
    AVPixelFormat scalerInput = AV_PIX_FMT_NONE;
    int scalerThreads = 1;
    AVFrame *sourceFrame = av_frame_alloc();  // borrows `source` for threaded conversions
    std::vector<uint8_t> staging;             // indices of palette encoders
    std::vector<uint8_t> source;              // the region's rows as libswscale reads them (see SourceRows)
    std::vector<uint8_t> reshaped;            // H.264 samples in length-prefixed form

    // 'jpeg' and 'mjpa': the layer's writer, made at the first frame it writes.
    int jpegQuantiser = 0;
    std::unique_ptr<JpegWriter> jpeg;

    ~CompressionSequence() {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
        av_frame_free(&sourceFrame);
    }
};

OSErr EndCompressionSequence(void *sequence) {
    delete static_cast<CompressionSequence *>(sequence);
    return noErr;
}

CompressionSequence *FindSequence(ImageSequence token) {
    return static_cast<CompressionSequence *>(qtcore::LookupSequence(token, EndCompressionSequence));
}

// Codecs that give back exactly the pixels they were given at their depth.
bool IsLossless(uint32_t type) {
    return type == kRawCodecType || type == 0x726C6520 /* 'rle ' */ || type == 0x706E6720 /* 'png ' */ ||
           type == 0x74696666 /* 'tiff' */ || type == 0x74676120 /* 'tga ' */;
}

bool IsJpeg(uint32_t type) { return type == 0x6A706567 /* 'jpeg' */ || type == 0x6D6A7061 /* 'mjpa' */; }

// Any codec (0) and QuickTime's best speed, fidelity and compression choices (-1, -2, -3), however
// wide the caller's reference field is.
bool IsGenericCodec(CompressorComponent codec) {
    const uint32_t value = uint32_t(reinterpret_cast<uintptr_t>(codec));
    return value == 0 || value >= 0xFFFFFFFDu;
}

// The compressor for a type and a component: a component of the list must be the type's own. Other
// references (a component found another way) leave the choice to the type.
OSErr ChooseCompressor(CodecType type, CompressorComponent codec, const Compressor **chosen) {
    *chosen = FindCompressor(type);
    if (*chosen == nullptr)
        return noCodecErr;
    if (!IsGenericCodec(codec)) {
        const Compressor *named = CompressorOfComponent(codec);
        if (named != nullptr && named != *chosen)
            return noCodecErr;
    }
    return noErr;
}

// Everything the settings fix before a frame is seen: depth, pixel format, coded size, worst case.
OSErr Plan(const Compressor &compressor, const Region &region, int16_t requestedDepth, CodecQ quality,
           CompressionSequence &plan) {
    const int16_t depth = requestedDepth == 0 ? DepthOfFormat(region.pixelFormat) : requestedDepth;
    if (BitsOfDepth(depth) == 0)
        return paramErr;
    plan.compressor = &compressor;
    plan.sourceWidth = region.width;
    plan.sourceHeight = region.height;
    int64_t worst;
    if (compressor.codecType == kRawCodecType) {
        plan.depth = depth;
        plan.codedWidth = region.width;
        plan.codedHeight = region.height;
        worst = int64_t(RawRowBytes(region.width, depth)) * region.height;
    } else {
        const DepthFormat format = FormatFor(compressor, depth);
        plan.depth = format.depth;
        plan.format = format.format;
        if (IsJpeg(compressor.codecType) && quality >= codecHighQuality)
            plan.format = AV_PIX_FMT_YUVJ444P;  // no chroma subsampling at high quality
        if (!CodedSize(compressor, region.width, region.height, &plan.codedWidth, &plan.codedHeight))
            return codecSizeErr;
        // Generous for every encoder here: run-length and deflate forms of noise stay below twice the
        // 32-bit picture, and headers below the constant.
        worst = int64_t(plan.codedWidth) * plan.codedHeight * 8 + 65536;
    }
    if (worst > INT32_MAX)
        return codecSizeErr;
    plan.maxSize = int32_t(worst);
    return noErr;
}

// 0..1024 onto a quantiser qmax..1, geometrically so each quality step changes the picture alike.
int QuantiserFor(CodecQ quality, int qmax) {
    const double q = std::min<double>(quality, codecLosslessQuality);
    return std::clamp(int(std::lround(std::pow(double(qmax), (1024.0 - q) / 1024.0))), 1, qmax);
}

// Pixel buffers for the frame's format and size. Some encoders (smc) read past the picture into the
// rows' padding, which starts as zeros so that their output is the same from run to run.
OSErr NewFrameBuffer(AVFrame *frame) {
    if (av_frame_get_buffer(frame, 0) != 0)
        return memFullErr;
    for (AVBufferRef *buffer : frame->buf)
        if (buffer != nullptr)
            std::memset(buffer->data, 0, buffer->size);
    return noErr;
}

// The frame ready to be filled: an encoder that keeps the last frame as its reference gets a new one.
OSErr MakeFrameWritable(AVFrame *frame) {
    if (av_frame_is_writable(frame))
        return noErr;
    const int format = frame->format, width = frame->width, height = frame->height;
    av_frame_unref(frame);
    frame->format = format;
    frame->width = width;
    frame->height = height;
    return NewFrameBuffer(frame);
}

OSErr OpenEncoder(CompressionSequence &s, CodecQ spatialQuality) {
    const Compressor &c = *s.compressor;
    const AVCodec *codec = avcodec_find_encoder_by_name(c.encoder);
    if (codec == nullptr)
        return noCodecErr;
    // Encoders explain refused settings on the console; the caller gets an error code instead.
    av_log_set_level(AV_LOG_QUIET);
    s.context = avcodec_alloc_context3(codec);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (!s.context || !s.frame || !s.packet)
        return memFullErr;
    AVCodecContext *ctx = s.context;
    ctx->width = s.codedWidth;
    ctx->height = s.codedHeight;
    ctx->pix_fmt = s.format;
    ctx->time_base = AVRational{1, 30};
    ctx->framerate = AVRational{30, 1};
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    ctx->gop_size = s.allKeyFrames ? 1 : s.keyFrameRate > 0 ? s.keyFrameRate : INT_MAX / 2;
    if (c.codecType == 0x79757632 /* 'yuv2' */)
        ctx->codec_tag = MKTAG('y', 'u', 'v', '2');
    if (c.setup != SetupAtom::None)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    switch (c.quality) {
    case QualityKind::None: break;
    case QualityKind::QScale:
    case QualityKind::Lambda: {
        // H.261 and H.263 clip coefficients at quantiser 1, which shows as blotches.
        const int qmin = c.size == SizeRule::H261 || c.size == SizeRule::H263 ? 2 : 1;
        const int q = std::max(QuantiserFor(spatialQuality, 31), qmin);
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->qmin = qmin;
        ctx->qmax = 31;
        ctx->global_quality = q * FF_QP2LAMBDA;
        s.frameQuality = ctx->global_quality;
        break;
    }
    case QualityKind::Crf:
        av_opt_set_double(ctx->priv_data, "crf", 51.0 * (1024.0 - std::min<double>(spatialQuality, 1024)) / 1024.0, 0);
        break;
    }
    if (c.quality == QualityKind::Crf) {
        av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
        av_opt_set_int(ctx->priv_data, "forced-idr", 1, 0);
    }
    if (avcodec_open2(ctx, codec, nullptr) != 0)
        return codecOpenErr;
    s.frame->format = s.format;
    s.frame->width = s.codedWidth;
    s.frame->height = s.codedHeight;
    return NewFrameBuffer(s.frame);
}

std::vector<uint8_t> AtomBytes(uint32_t type, std::vector<uint8_t> payload) {
    return qtatoms::AtomBytes(qtatoms::MakeLeaf(type, std::move(payload)));
}

// Codecs whose sizes come in steps get the picture at its own size, padded out to the next step by
// repeating its last row and column; codecs of fixed or least sizes (H.261, H.263, DV, tiny SVQ1 and
// 'rpza' pictures) scale it.
bool PadsToStep(const CompressionSequence &s) {
    switch (s.compressor->size) {
    case SizeRule::EvenWidth:
    case SizeRule::Even:
    case SizeRule::Multiple4:
        return s.codedWidth >= s.sourceWidth && s.codedHeight >= s.sourceHeight &&
               (s.codedWidth != s.sourceWidth || s.codedHeight != s.sourceHeight);
    default: return false;
    }
}

// 'clap': the picture's part of a padded frame, its top-left, as a size and an offset from the centre.
std::vector<uint8_t> CleanApertureAtom(const CompressionSequence &s) {
    std::vector<uint8_t> payload;
    auto put = [&payload](int32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            payload.push_back(uint8_t(uint32_t(value) >> shift));
    };
    put(s.sourceWidth), put(1), put(s.sourceHeight), put(1);
    put(s.sourceWidth - s.codedWidth), put(2), put(s.sourceHeight - s.codedHeight), put(2);
    return AtomBytes(0x636C6170 /* 'clap' */, std::move(payload));
}

OSErr FillDescription(const CompressionSequence &s, CodecQ spatialQuality, CodecQ temporalQuality,
                      ImageDescriptionHandle desc) {
    const Compressor &c = *s.compressor;
    std::vector<uint8_t> extra;
    int16_t clutID = -1;
    // Frames of indexed 'raw ' and 'smc ' carry no colours: the description holds their table. Grays
    // keep their standard table, and palette images (PNG, TIFF, Targa) hold their own.
    const bool table = (c.codecType == kRawCodecType && IsIndexedDepth(s.depth) && !IsGrayDepth(s.depth)) ||
                       c.codecType == 0x736D6320 /* 'smc ' */;
    if (table) {
        extra = ColourTableBytes(s.palette);
        clutID = 0;
    }
    if (c.setup != SetupAtom::None) {
        const uint8_t *setup = s.context ? s.context->extradata : nullptr;
        const size_t size = s.context ? size_t(s.context->extradata_size) : 0;
        if (setup == nullptr || size == 0)
            return codecErr;
        std::vector<uint8_t> atom;
        if (c.setup == SetupAtom::AvcC) {
            const std::vector<uint8_t> record = AvcConfiguration(setup, size);
            if (record.empty())
                return codecErr;
            atom = AtomBytes(kAvcC, record);
        } else {
            atom = AtomBytes(kEsds, EsdsPayload(setup, size));
        }
        extra.insert(extra.end(), atom.begin(), atom.end());
    }
    if (PadsToStep(s)) {
        const std::vector<uint8_t> clap = CleanApertureAtom(s);
        extra.insert(extra.end(), clap.begin(), clap.end());
    }
    ImageDescription d = DefaultImageDescription();
    d.cType = c.codecType;
    d.dataRefIndex = 0;
    d.version = c.descriptionVersion;
    d.temporalQuality = c.intraOnly ? 0 : std::min<CodecQ>(temporalQuality, codecLosslessQuality);
    d.spatialQuality =
        IsLossless(c.codecType) ? CodecQ(codecLosslessQuality) : std::min<CodecQ>(spatialQuality, codecLosslessQuality);
    d.width = int16_t(s.codedWidth);
    d.height = int16_t(s.codedHeight);
    const size_t nameLength = std::min<size_t>(std::strlen(c.typeName), 31);
    d.name[0] = uint8_t(nameLength);
    std::memcpy(d.name + 1, c.typeName, nameLength);
    d.depth = int16_t(s.depth);
    d.clutID = clutID;
    return BuildImageDescription(reinterpret_cast<Handle>(desc), d, extra);
}

// The swscale input for a direct-colour source, or NONE for indexed ones (expanded to RGB first).
AVPixelFormat DirectFormat(qtquickdraw::PixelLayout layout) {
    switch (layout) {
    case qtquickdraw::PixelLayout::Argb32: return AV_PIX_FMT_ARGB;
    case qtquickdraw::PixelLayout::Rgb24: return AV_PIX_FMT_RGB24;
    case qtquickdraw::PixelLayout::Bgr24: return AV_PIX_FMT_BGR24;
    case qtquickdraw::PixelLayout::Xrgb1555: return AV_PIX_FMT_RGB555;  // native-endian, like the world's pixels
    default: return AV_PIX_FMT_NONE;
    }
}

// libswscale's vector loads run up to a register's width past the end of a source row, and the
// last row of a graphics world ends its buffer: rows are copied into a buffer with room after each
// row and after the last, sized once for the sequence.
constexpr size_t kSourceRowAlignment = 64;
constexpr size_t kSourcePadding = 64;

const uint8_t *SourceRows(CompressionSequence &s, const Region &region, bool expand, int *stride) {
    const size_t pixelBytes = expand ? 3 : size_t(qtquickdraw::BitsPerPixel(region.surface->layout) / 8);
    const bool pad = PadsToStep(s);
    const int32_t width = pad ? s.codedWidth : region.width;
    const int32_t height = pad ? s.codedHeight : region.height;
    const size_t rowBytes = size_t(region.width) * pixelBytes;
    const size_t paddedRowBytes = size_t(width) * pixelBytes;
    const size_t step = (paddedRowBytes + kSourceRowAlignment - 1) / kSourceRowAlignment * kSourceRowAlignment;
    const size_t size = step * size_t(height) + kSourcePadding;
    if (s.source.size() < size)
        s.source.resize(size);
    const qtquickdraw::Surface &surface = *region.surface;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *out = s.source.data() + step * size_t(y);
        if (y >= region.height) {
            std::memcpy(out, out - step, paddedRowBytes);  // the last row again
            continue;
        }
        if (expand)
            RowToRgb(region, y, out);
        else
            std::memcpy(out,
                        surface.base + ptrdiff_t(region.y + y) * surface.rowBytes + ptrdiff_t(region.x) * pixelBytes,
                        rowBytes);
        for (size_t at = rowBytes; at < paddedRowBytes; at += pixelBytes)
            std::memcpy(out + at, out + rowBytes - pixelBytes, pixelBytes);  // the last column again
    }
    *stride = int(step);
    return s.source.data();
}

// The conversion of whole frames, on `threads` threads of its own when above one; the same pixels
// either way.
SwsContext *NewScaler(int width, int height, AVPixelFormat input, int codedWidth, int codedHeight, AVPixelFormat output,
                      int threads) {
    SwsContext *scaler = sws_alloc_context();
    if (scaler == nullptr)
        return nullptr;
    av_opt_set_int(scaler, "srcw", width, 0);
    av_opt_set_int(scaler, "srch", height, 0);
    av_opt_set_int(scaler, "src_format", input, 0);
    av_opt_set_int(scaler, "dstw", codedWidth, 0);
    av_opt_set_int(scaler, "dsth", codedHeight, 0);
    av_opt_set_int(scaler, "dst_format", output, 0);
    av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND, 0);
    av_opt_set_int(scaler, "threads", threads, 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
        sws_freeContext(scaler);
        return nullptr;
    }
    return scaler;
}

// The region's pixels into the encoder's frame: palette indices, grays, or converted and scaled.
OSErr FillFrame(CompressionSequence &s, const Region &region) {
    AVFrame *frame = s.frame;
    if (const OSErr writable = MakeFrameWritable(frame); writable != noErr)
        return writable;
    if (s.format == AV_PIX_FMT_PAL8 || s.format == AV_PIX_FMT_GRAY8) {
        // Palette and gray encoders take any size, so the coded size is the region's.
        const std::vector<Rgb8> &palette = s.palette;
        RegionIndices(region, palette, s.staging);
        for (int32_t y = 0; y < region.height; ++y) {
            const uint8_t *in = s.staging.data() + size_t(y) * size_t(region.width);
            uint8_t *out = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
            if (s.format == AV_PIX_FMT_PAL8)
                std::memcpy(out, in, size_t(region.width));
            else
                for (int32_t x = 0; x < region.width; ++x)
                    out[x] = palette[in[x]].r;
        }
        if (s.format == AV_PIX_FMT_PAL8) {
            uint32_t *colours = reinterpret_cast<uint32_t *>(frame->data[1]);
            for (size_t i = 0; i < 256; ++i) {
                const Rgb8 c = i < palette.size() ? palette[i] : Rgb8{0, 0, 0};
                colours[i] = 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
            }
        }
        return noErr;
    }
    // Indexed sources are expanded to RGB.
    AVPixelFormat input = DirectFormat(region.surface->layout);
    const bool expand = input == AV_PIX_FMT_NONE;
    if (expand)
        input = AV_PIX_FMT_RGB24;
    const uint8_t *planes[4] = {};
    int strides[4] = {};
    planes[0] = SourceRows(s, region, expand, &strides[0]);
    // A frame padded to the codec's size step is read whole: SourceRows repeats the edges into it.
    const bool pad = PadsToStep(s);
    const int sourceWidth = pad ? s.codedWidth : region.width, sourceHeight = pad ? s.codedHeight : region.height;
    const int threads = qtcore::ThreadsFor(int64_t(region.width) * region.height);
    if (s.scaler == nullptr || s.scalerInput != input || s.scalerThreads != threads) {
        sws_freeContext(s.scaler);
        s.scaler = NewScaler(sourceWidth, sourceHeight, input, s.codedWidth, s.codedHeight, s.format, threads);
        s.scalerInput = input;
        s.scalerThreads = threads;
        if (s.scaler == nullptr)
            return codecErr;
    }
    if (threads == 1) {
        const int rows = sws_scale(s.scaler, planes, strides, 0, sourceHeight, frame->data, frame->linesize);
        return rows == s.codedHeight ? OSErr(noErr) : OSErr(codecErr);
    }
    // libswscale threads only whole frames, and copies a source frame that owns no buffer: this
    // one borrows the rows.
    AVFrame *source = s.sourceFrame;
    av_frame_unref(source);
    source->format = input;
    source->width = sourceWidth;
    source->height = sourceHeight;
    source->data[0] = const_cast<uint8_t *>(planes[0]);
    source->linesize[0] = strides[0];
    source->buf[0] = av_buffer_create(
        source->data[0], int(s.source.size()), [](void *, uint8_t *) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    if (source->buf[0] == nullptr)
        return memFullErr;
    const int scaled = sws_scale_frame(s.scaler, frame, source);
    av_frame_unref(source);
    return scaled >= 0 ? OSErr(noErr) : OSErr(codecErr);
}

// A 'jpeg' or 'mjpa' frame of the layer's own writer, which takes the rows of 24- and 32-bit worlds
// as they are and indexed ones expanded; other sources (16-bit) go to libavcodec (`*written` false).
OSErr WriteJpegFrame(CompressionSequence &s, const Region &region, uint8_t *out, int32_t *size, bool *written) {
    *written = false;
    const qtquickdraw::Surface &surface = *region.surface;
    JpegPixels layout = kJpegRgb24;
    const uint8_t *rows = nullptr;
    int stride = 0;
    switch (surface.layout) {
    case qtquickdraw::PixelLayout::Rgb24: layout = kJpegRgb24; break;
    case qtquickdraw::PixelLayout::Bgr24: layout = kJpegBgr24; break;
    case qtquickdraw::PixelLayout::Argb32: layout = kJpegArgb32; break;
    case qtquickdraw::PixelLayout::Xrgb1555: return noErr;
    default: rows = SourceRows(s, region, true, &stride); break;
    }
    if (rows == nullptr) {
        rows = surface.base + ptrdiff_t(region.y) * surface.rowBytes + ptrdiff_t(region.x) * layout.bytes;
        stride = surface.rowBytes;
    }
    if (s.jpeg == nullptr)
        s.jpeg = std::make_unique<JpegWriter>();
    const size_t bytes = s.jpeg->Write(rows, stride, layout, region.width, region.height, s.jpegQuantiser,
                                       s.format == AV_PIX_FMT_YUVJ420P,
                                       qtcore::ThreadsFor(int64_t(region.width) * region.height), out, size_t(s.maxSize));
    *written = true;
    if (bytes == 0)
        return codecErr;
    *size = int32_t(bytes);
    ++s.frameNumber;
    return noErr;
}

// A 'png ' frame of the layer's own writer: filtered and deflated on several threads, where
// libavcodec's encoder has one a frame.
OSErr WritePngFrame(CompressionSequence &s, const uint8_t *rows, ptrdiff_t stride, PngPixels pixels, uint8_t *out,
                    int32_t *size) {
    const int threads = qtcore::ThreadsFor(int64_t(s.codedWidth) * s.codedHeight);
    const size_t bytes =
        WritePng(rows, stride, s.codedWidth, s.codedHeight, pixels, kPngLevel, threads, out, size_t(s.maxSize));
    if (bytes == 0)
        return codecErr;
    *size = int32_t(bytes);
    ++s.frameNumber;
    return noErr;
}

// Compresses one frame; `out` has room for s.maxSize bytes.
OSErr EncodeFrame(CompressionSequence &s, const Region &region, uint8_t *out, int32_t *size, bool *key) {
    if (s.compressor->codecType == kRawCodecType) {
        WriteRawFrame(region, s.depth, s.palette, out);
        *size = RawRowBytes(region.width, s.depth) * region.height;
        *key = true;
        return noErr;
    }
    if (IsJpeg(s.compressor->codecType) && s.codedWidth == region.width && s.codedHeight == region.height) {
        bool written = false;
        const OSErr result = WriteJpegFrame(s, region, out, size, &written);
        if (written) {
            *key = true;
            return result;
        }
    }
    const bool png = s.compressor->codecType == kPngCodecType;
    const qtquickdraw::Surface &surface = *region.surface;
    const bool rgbRows = surface.layout == qtquickdraw::PixelLayout::Rgb24,
               bgrRows = surface.layout == qtquickdraw::PixelLayout::Bgr24;
    if (png && s.format == AV_PIX_FMT_RGB24 && (rgbRows || bgrRows) && s.codedWidth == region.width &&
        s.codedHeight == region.height) {
        // The source's rows are the PNG's pixels already, at most in the other byte order.
        *key = true;
        return WritePngFrame(s, surface.base + ptrdiff_t(region.y) * surface.rowBytes + ptrdiff_t(region.x) * 3,
                             surface.rowBytes, rgbRows ? PngPixels::Rgb24 : PngPixels::Bgr24, out, size);
    }
    const OSErr filled = FillFrame(s, region);
    if (filled != noErr)
        return filled;
    AVFrame *frame = s.frame;
    if (png && (s.format == AV_PIX_FMT_RGB24 || s.format == AV_PIX_FMT_RGBA)) {
        *key = true;
        return WritePngFrame(s, frame->data[0], frame->linesize[0],
                             s.format == AV_PIX_FMT_RGBA ? PngPixels::Rgba32 : PngPixels::Rgb24, out, size);
    }
    frame->pts = s.frameNumber;
    const bool forceKey =
        s.allKeyFrames || s.frameNumber == 0 || (s.keyFrameRate > 0 && s.frameNumber % s.keyFrameRate == 0);
    frame->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    frame->key_frame = forceKey ? 1 : 0;
    frame->quality = s.frameQuality;
    if (avcodec_send_frame(s.context, frame) != 0)
        return codecErr;
    if (avcodec_receive_packet(s.context, s.packet) != 0)
        return codecErr;  // an encoder holding frames back would break one frame in, one sample out
    ++s.frameNumber;
    const uint8_t *data = s.packet->data;
    size_t bytes = size_t(s.packet->size);
    if (s.compressor->setup == SetupAtom::AvcC) {
        s.reshaped.clear();
        AppendLengthPrefixed(SplitAnnexB(data, bytes), s.reshaped);
        data = s.reshaped.data();
        bytes = s.reshaped.size();
    }
    *key = (s.packet->flags & AV_PKT_FLAG_KEY) != 0;
    const OSErr result = bytes == 0 || bytes > size_t(s.maxSize) ? OSErr(codecErr) : OSErr(noErr);
    if (result == noErr) {
        std::memcpy(out, data, bytes);
        *size = int32_t(bytes);
    }
    av_packet_unref(s.packet);
    return result;
}

// A handle the caller may hand over for resizing.
bool IsUsableHandle(Handle h) { return h != nullptr && qtmemory::IsLiveHandle(h); }

OSErr BeginSequence(ImageSequence *seqID, PixMapHandle src, const Rect *srcRect, int16_t colorDepth, CodecType cType,
                    CompressorComponent codec, CodecQ spatialQuality, CodecQ temporalQuality, int32_t keyFrameRate,
                    CTabHandle ctable, ImageDescriptionHandle desc) {
    if (seqID == nullptr)
        return paramErr;
    *seqID = 0;
    if (!IsUsableHandle(reinterpret_cast<Handle>(desc)))
        return nilHandleErr;
    const Compressor *compressor = nullptr;
    if (const OSErr chosen = ChooseCompressor(cType, codec, &compressor); chosen != noErr)
        return chosen;
    Region region;
    if (const OSErr resolved = ResolveRegion(src, srcRect, region); resolved != noErr)
        return resolved;
    auto sequence = std::make_unique<CompressionSequence>();
    if (const OSErr planned = Plan(*compressor, region, colorDepth, spatialQuality, *sequence); planned != noErr)
        return planned;
    sequence->allKeyFrames = compressor->intraOnly || temporalQuality == 0;
    sequence->jpegQuantiser = QuantiserFor(spatialQuality, 31);  // as libavcodec's mjpeg gets it
    sequence->keyFrameRate = keyFrameRate;
    if (IsIndexedDepth(sequence->depth) && compressor->codecType == kRawCodecType)
        sequence->palette = PaletteFor(region, sequence->depth, ctable);
    else if (sequence->format == AV_PIX_FMT_PAL8)
        sequence->palette = PaletteFor(region, 8, ctable);
    else if (sequence->format == AV_PIX_FMT_GRAY8)
        sequence->palette = qtquickdraw::DefaultPalette(40);
    if (compressor->codecType != kRawCodecType)
        if (const OSErr opened = OpenEncoder(*sequence, spatialQuality); opened != noErr)
            return opened;
    if (const OSErr filled = FillDescription(*sequence, spatialQuality, temporalQuality, desc); filled != noErr)
        return filled;
    const ImageSequence token = qtcore::RegisterSequence(sequence.get(), EndCompressionSequence);
    if (token == 0)
        return memFullErr;
    sequence.release();
    *seqID = token;
    return noErr;
}

// The next frame of the sequence from `region`, which must have the size the sequence began with.
OSErr CompressRegion(CompressionSequence &sequence, const Region &region, Ptr data, int32_t *dataSize,
                     uint8_t *similarity) {
    if (region.width != sequence.sourceWidth || region.height != sequence.sourceHeight)
        return codecSizeErr;
    bool key = true;
    int32_t size = 0;
    const OSErr result = EncodeFrame(sequence, region, reinterpret_cast<uint8_t *>(data), &size, &key);
    if (result != noErr)
        return result;
    *dataSize = size;
    if (similarity != nullptr)
        *similarity = key ? kKeyFrameSimilarity : kDeltaFrameSimilarity;
    return noErr;
}

OSErr CompressFrame(ImageSequence seqID, PixMapHandle src, const Rect *srcRect, Ptr data, int32_t *dataSize,
                    uint8_t *similarity) {
    CompressionSequence *sequence = FindSequence(seqID);
    if (sequence == nullptr || data == nullptr || dataSize == nullptr)
        return paramErr;
    Region region;
    if (const OSErr resolved = ResolveRegion(src, srcRect, region); resolved != noErr)
        return resolved;
    return CompressRegion(*sequence, region, data, dataSize, similarity);
}

// A DIB's rows are read where they are, as a 24-bit world holding the DIB drawn unscaled would be.
OSErr CompressDib(ImageSequence seqID, const void *dib, int32_t byteCount, Ptr data, int32_t *dataSize,
                  uint8_t *similarity) {
    CompressionSequence *sequence = FindSequence(seqID);
    if (sequence == nullptr || data == nullptr || dataSize == nullptr)
        return paramErr;
    qtquickdraw::Surface surface;
    if (!qtquickdraw::DibRowsSurface(dib, byteCount, surface))
        return paramErr;
    Region region;
    region.surface = &surface;
    region.pixelFormat = k24BGRPixelFormat;
    region.width = qtquickdraw::RectWidth(surface.bounds);
    region.height = qtquickdraw::RectHeight(surface.bounds);
    return CompressRegion(*sequence, region, data, dataSize, similarity);
}

// Lists handed out and not yet disposed, so that disposing anything else is refused.
std::vector<CodecNameSpecList *> &LiveNameLists() {
    static auto *const lists = new std::vector<CodecNameSpecList *>;
    return *lists;
}

OSErr NameList(CodecNameSpecListPtr *list) {
    if (list == nullptr)
        return paramErr;
    *list = nullptr;
    const Compressor *available[64];
    const int count = std::min(AvailableCompressors(available, 64), 64);
    const size_t bytes = offsetof(CodecNameSpecList, list) + sizeof(CodecNameSpec) * size_t(std::max(count, 1));
    auto *names = static_cast<CodecNameSpecList *>(::operator new(bytes, std::nothrow));
    if (names == nullptr)
        return memFullErr;
    std::memset(names, 0, bytes);
    names->count = int16_t(count);
    for (int i = 0; i < count; ++i) {
        CodecNameSpec &entry = names->list[i];
        entry.codec = ComponentOf(*available[i]);
        entry.cType = available[i]->codecType;
        const size_t length = std::min<size_t>(std::strlen(available[i]->typeName), 31);
        entry.typeName[0] = uint8_t(length);
        std::memcpy(entry.typeName + 1, available[i]->typeName, length);
        entry.name = nullptr;
    }
    try {
        LiveNameLists().push_back(names);
    } catch (...) {
        ::operator delete(names);
        throw;
    }
    *list = names;
    return noErr;
}

OSErr DisposeNameList(CodecNameSpecListPtr list) {
    std::vector<CodecNameSpecList *> &live = LiveNameLists();
    const auto found = std::find(live.begin(), live.end(), list);
    if (list == nullptr || found == live.end())
        return paramErr;
    live.erase(found);
    ::operator delete(list);
    return noErr;
}

}  // namespace
}  // namespace qticm

using namespace qticm;

extern "C" {

OSErr GetCodecNameList(CodecNameSpecListPtr *list, int16_t showAll) {
    return qtcore::Guarded<OSErr>(memFullErr, [&] { return NameList(list); });
}

OSErr DisposeCodecNameList(CodecNameSpecListPtr list) {
    return qtcore::Guarded<OSErr>(paramErr, [&] { return DisposeNameList(list); });
}

OSErr GetMaxCompressionSize(PixMapHandle src, const Rect *srcRect, int16_t colorDepth, CodecQ quality, CodecType cType,
                            CompressorComponent codec, int32_t *size) {
    return qtcore::Guarded<OSErr>(memFullErr, [&]() -> OSErr {
        if (size == nullptr)
            return paramErr;
        *size = 0;
        const Compressor *compressor = nullptr;
        if (const OSErr chosen = ChooseCompressor(cType, codec, &compressor); chosen != noErr)
            return chosen;
        Region region;
        if (const OSErr resolved = ResolveRegion(src, srcRect, region); resolved != noErr)
            return resolved;
        CompressionSequence plan;
        if (const OSErr planned = Plan(*compressor, region, colorDepth, quality, plan); planned != noErr)
            return planned;
        *size = plan.maxSize;
        return noErr;
    });
}

OSErr CompressSequenceBegin(ImageSequence *seqID, PixMapHandle src, PixMapHandle prev, const Rect *srcRect,
                            const Rect *prevRect, int16_t colorDepth, CodecType cType, CompressorComponent codec,
                            CodecQ spatialQuality, CodecQ temporalQuality, int32_t keyFrameRate, CTabHandle ctable,
                            CodecFlags flags, ImageDescriptionHandle desc) {
    return qtcore::Guarded<OSErr>(memFullErr, [&] {
        return BeginSequence(seqID, src, srcRect, colorDepth, cType, codec, spatialQuality, temporalQuality,
                             keyFrameRate, ctable, desc);
    });
}

OSErr CompressSequenceFrame(ImageSequence seqID, PixMapHandle src, const Rect *srcRect, CodecFlags flags, Ptr data,
                            int32_t *dataSize, uint8_t *similarity, void *asyncCompletionProc) {
    return qtcore::Guarded<OSErr>(memFullErr,
                                  [&] { return CompressFrame(seqID, src, srcRect, data, dataSize, similarity); });
}

OSErr QTLayerCompressSequencePackedDIB(ImageSequence seqID, const void *dib, int32_t byteCount, Ptr data,
                                       int32_t *dataSize, uint8_t *similarity) {
    return qtcore::Guarded<OSErr>(memFullErr,
                                  [&] { return CompressDib(seqID, dib, byteCount, data, dataSize, similarity); });
}

OSErr CDSequenceEnd(ImageSequence seqID) {
    return qtcore::Guarded<OSErr>(paramErr, [&] { return qtcore::EndSequence(seqID); });
}

}  // extern "C"
