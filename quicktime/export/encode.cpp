// Pixels to file bytes: libavcodec's image encoders write whole files (their one packet is the file),
// PICT comes from QuickDraw's own picture writer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "export/exporter.h"
#include "quickdraw/picture_internal.h"

namespace qtexport {
namespace {

constexpr int kFinestQuantiser = 1;
constexpr int kCoarsestQuantiser = 31;

struct CodecContextDeleter {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct ScalerDeleter {
    void operator()(SwsContext *scaler) const { sws_freeContext(scaler); }
};

struct EncoderSetup {
    const char *encoder;
    AVPixelFormat pixelFormat;
    int quantiser = 0;  // 0: the encoder's own rate choice
    std::map<std::string, std::string> options;
};

// The RGB rows in the frame's pixel format: a plain reorder for the RGB layouts, swscale for YUV.
bool FillFrame(const qtquickdraw::RgbImage &image, AVFrame *frame) {
    const int width = image.width;
    const int height = image.height;
    const uint8_t *rgb = image.pixels.data();
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
    if (format == AV_PIX_FMT_RGB24 || format == AV_PIX_FMT_BGR24) {
        for (int y = 0; y < height; ++y) {
            const uint8_t *from = rgb + size_t(y) * width * 3;
            uint8_t *to = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
            if (format == AV_PIX_FMT_RGB24) {
                std::memcpy(to, from, size_t(width) * 3);
            } else {
                for (int x = 0; x < width; ++x) {
                    to[3 * x] = from[3 * x + 2];
                    to[3 * x + 1] = from[3 * x + 1];
                    to[3 * x + 2] = from[3 * x];
                }
            }
        }
        return true;
    }
    std::unique_ptr<SwsContext, ScalerDeleter> scaler(sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height,
                                                                     format, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                                                     nullptr, nullptr));
    if (!scaler)
        return false;
    // JFIF: BT.601 coefficients over the full 0-255 range on both sides.
    const int *coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(scaler.get(), coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
    const uint8_t *source[1] = {rgb};
    const int sourceStride[1] = {width * 3};
    return sws_scale(scaler.get(), source, sourceStride, 0, height, frame->data, frame->linesize) == height;
}

// A palette of the image's own colours when it has at most 256, otherwise a 6x7x6 colour cube; each
// pixel takes its colour's index or the nearest cube entry.
bool FillPalettedFrame(const qtquickdraw::RgbImage &image, AVFrame *frame) {
    auto *palette = reinterpret_cast<uint32_t *>(frame->data[1]);
    std::map<uint32_t, uint8_t> indices;
    const size_t count = size_t(image.width) * image.height;
    for (size_t i = 0; i < count && indices.size() <= 256; ++i) {
        const uint8_t *p = &image.pixels[3 * i];
        indices.emplace(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], 0);
    }
    const bool exact = indices.size() <= 256;
    std::fill(palette, palette + 256, 0xFF000000u);
    if (exact) {
        uint8_t next = 0;
        for (auto &[colour, index] : indices) {
            index = next;
            palette[next++] = 0xFF000000u | colour;
        }
    } else {
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    palette[(r * 7 + g) * 6 + b] =
                        0xFF000000u | uint32_t(r * 51) << 16 | uint32_t(g * 255 / 6) << 8 | uint32_t(b * 51);
    }
    for (int y = 0; y < image.height; ++y) {
        uint8_t *row = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
        for (int x = 0; x < image.width; ++x) {
            const uint8_t *p = &image.pixels[3 * (size_t(y) * image.width + x)];
            if (exact) {
                row[x] = indices[uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]];
            } else {
                const int r = (p[0] + 25) / 51, g = (p[1] * 6 + 127) / 255, b = (p[2] + 25) / 51;
                row[x] = static_cast<uint8_t>((r * 7 + g) * 6 + b);
            }
        }
    }
    return true;
}

OSErr Encode(const EncoderSetup &setup, const qtquickdraw::RgbImage &image, std::vector<uint8_t> &out) {
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec *codec = avcodec_find_encoder_by_name(setup.encoder);
    if (codec == nullptr)
        return codecErr;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> context(avcodec_alloc_context3(codec));
    if (!context)
        return memFullErr;
    context->width = image.width;
    context->height = image.height;
    context->pix_fmt = setup.pixelFormat;
    context->time_base = AVRational{1, 25};
    context->thread_count = 1;
    if (setup.pixelFormat == AV_PIX_FMT_YUVJ420P || setup.pixelFormat == AV_PIX_FMT_YUVJ444P)
        context->color_range = AVCOL_RANGE_JPEG;
    if (setup.quantiser > 0) {
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = setup.quantiser * FF_QP2LAMBDA;
        context->qmin = kFinestQuantiser;
        context->qmax = kCoarsestQuantiser;
    }
    for (const auto &[name, value] : setup.options)
        if (av_opt_set(context->priv_data, name.c_str(), value.c_str(), 0) < 0)
            return codecErr;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return codecErr;

    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!frame || !packet)
        return memFullErr;
    frame->format = setup.pixelFormat;
    frame->width = image.width;
    frame->height = image.height;
    frame->color_range = context->color_range;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return memFullErr;
    const bool filled =
        setup.pixelFormat == AV_PIX_FMT_PAL8 ? FillPalettedFrame(image, frame.get()) : FillFrame(image, frame.get());
    if (!filled)
        return codecErr;
    frame->pts = 0;
    if (setup.quantiser > 0)
        frame->quality = context->global_quality;

    out.clear();
    if (avcodec_send_frame(context.get(), frame.get()) < 0 || avcodec_send_frame(context.get(), nullptr) < 0)
        return codecErr;
    for (;;) {
        const int received = avcodec_receive_packet(context.get(), packet.get());
        if (received == AVERROR_EOF)
            break;
        if (received < 0)
            return codecErr;
        out.insert(out.end(), packet->data, packet->data + packet->size);
        av_packet_unref(packet.get());
    }
    return out.empty() ? OSErr(codecErr) : OSErr(noErr);
}

// Codec quality to libavcodec's quantiser: 1024 the finest, 0 the coarsest, steeper toward the low
// end, so that codecNormalQuality (512) still reads well and codecHighQuality (768) is near-transparent.
int QuantiserFor(CodecQ quality) {
    const double coarseness = 1.0 - std::min<double>(quality, codecLosslessQuality) / codecLosslessQuality;
    const double span = kCoarsestQuantiser - kFinestQuantiser;
    return kFinestQuantiser + static_cast<int>(std::lround(span * coarseness * coarseness));
}

EncoderSetup JpegSetup(int quantiser, bool subsampleChroma) {
    return {"mjpeg", subsampleChroma ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUVJ444P, quantiser, {}};
}

// JPEG at the exporter's quality, without chroma subsampling from codecHighQuality up (saturated
// edges lose too much otherwise). With a target size: the finest quantiser from the quality's own
// down whose file fits, first at the quality's chroma and then subsampled; file size falls as the
// quantiser grows, so a binary search finds it.
OSErr EncodeJpeg(const ExporterState &exporter, const qtquickdraw::RgbImage &image, std::vector<uint8_t> &out) {
    const int start = QuantiserFor(exporter.quality);
    const bool fullChroma = exporter.quality >= codecHighQuality;
    OSErr result = Encode(JpegSetup(start, !fullChroma), image, out);
    const size_t target = exporter.targetDataSize;
    if (result != noErr || target == 0 || out.size() <= target)
        return result;
    struct Range {
        bool subsampled;
        int finest;
    };
    const Range ranges[] = {{!fullChroma, start + 1}, {true, fullChroma ? start : kCoarsestQuantiser + 1}};
    std::vector<uint8_t> best, trial;
    for (const Range &range : ranges) {
        int low = range.finest, high = kCoarsestQuantiser;
        while (low <= high) {
            const int middle = (low + high) / 2;
            if ((result = Encode(JpegSetup(middle, range.subsampled), image, trial)) != noErr)
                return result;
            if (trial.size() <= target) {
                best.swap(trial);
                high = middle - 1;
            } else {
                low = middle + 1;
            }
        }
        if (!best.empty()) {
            out.swap(best);
            return noErr;
        }
    }
    return codecErr;
}

// Direct-colour PICT rows of under 8 bytes are stored unpacked, and readers disagree on where that
// starts (rowBytes, or 3 bytes a pixel) and on the form (planar RGB or xRGB pixels), so images one or
// two pixels wide are written as an indexed picture, which reads alike everywhere. Images that narrow
// have few colours; false when they still have more than 256.
bool WriteNarrowPicture(const qtquickdraw::RgbImage &image, const Rect &frame, std::vector<uint8_t> &out) {
    qtquickdraw::IndexedView view;
    view.width = image.width;
    view.height = image.height;
    view.bitsPerPixel = 8;
    std::map<uint32_t, uint8_t> indices;
    std::vector<uint8_t> rows(size_t(image.width) * image.height);
    for (size_t i = 0; i < rows.size(); ++i) {
        const uint8_t *p = &image.pixels[3 * i];
        const uint32_t colour = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        auto found = indices.find(colour);
        if (found == indices.end()) {
            if (indices.size() == 256)
                return false;
            found = indices.emplace(colour, static_cast<uint8_t>(indices.size())).first;
            view.palette.push_back(qtquickdraw::Rgb8{p[0], p[1], p[2]});
        }
        rows[i] = found->second;
    }
    view.topRow = rows.data();
    view.stride = image.width;
    return qtquickdraw::WriteIndexedPicture(view, frame, out);
}

const char *TiffCompressionName(TiffCompression compression) {
    switch (compression) {
    case TiffCompression::None: return "raw";
    case TiffCompression::Lzw: return "lzw";
    case TiffCompression::Deflate: return "deflate";
    case TiffCompression::PackBits: break;
    }
    return "packbits";
}

}  // namespace

OSErr EncodeImage(const ExporterState &exporter, const qtquickdraw::RgbImage &image, std::vector<uint8_t> &out) {
    const char *runLength = exporter.runLength ? "1" : "0";
    switch (exporter.format->encoding) {
    case Encoding::Png: return Encode({"png", AV_PIX_FMT_RGB24, 0, {}}, image, out);
    case Encoding::Jpeg: return EncodeJpeg(exporter, image, out);
    case Encoding::Bmp: return Encode({"bmp", AV_PIX_FMT_BGR24, 0, {}}, image, out);
    case Encoding::Tiff:
        return Encode(
            {"tiff", AV_PIX_FMT_RGB24, 0, {{"compression_algo", TiffCompressionName(exporter.tiffCompression)}}}, image,
            out);
    case Encoding::Targa: return Encode({"targa", AV_PIX_FMT_BGR24, 0, {{"rle", runLength}}}, image, out);
    case Encoding::Sgi: return Encode({"sgi", AV_PIX_FMT_RGB24, 0, {{"rle", runLength}}}, image, out);
    case Encoding::Jpeg2000:
        // The reversible 5/3 wavelet without quantisation is lossless; below that, the 9/7 one with a
        // quantiser.
        if (exporter.quality >= codecLosslessQuality)
            return Encode({"jpeg2000", AV_PIX_FMT_RGB24, 0, {{"format", "jp2"}, {"pred", "dwt53"}}}, image, out);
        return Encode(
            {"jpeg2000", AV_PIX_FMT_RGB24, QuantiserFor(exporter.quality), {{"format", "jp2"}, {"pred", "dwt97int"}}},
            image, out);
    case Encoding::Gif: return Encode({"gif", AV_PIX_FMT_PAL8, 0, {}}, image, out);
    case Encoding::Pict: {
        // A PICT file is 512 bytes that readers skip, then the picture.
        std::vector<uint8_t> picture;
        Rect frame{0, 0, static_cast<int16_t>(image.height), static_cast<int16_t>(image.width)};
        const bool narrow = image.width <= kNarrowPictureWidth;
        if (!(narrow && WriteNarrowPicture(image, frame, picture)) &&
            !qtquickdraw::WriteDirectPicture(image, frame, picture))
            return memFullErr;
        out.assign(512, 0);
        out.insert(out.end(), picture.begin(), picture.end());
        return noErr;
    }
    }
    return codecErr;
}

}  // namespace qtexport
