/*
 * Reads PNG, JPEG and BMP files into packed RGB images and writes such images as PNG, using
 * libavcodec for the formats and libswscale for the pixels. Decoding loads the whole file, picks a
 * decoder from its first bytes, decodes one frame and converts it to RGB24 at the same size.
 * Encoding copies the rows into a frame, finishes the PNG in memory and only then opens the target
 * file. Both directions open files through OpenRegular and report failure with false and an error
 * text.
 */
#include "imagefiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace qzruntime {

namespace {

// The FFmpeg free functions for contexts, frames and packets take the address of a pointer and
// null it; here that is the deleter's own parameter.
struct CodecContextFree {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct ScalerFree {
    void operator()(SwsContext *scaler) const { sws_freeContext(scaler); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Scaler = std::unique_ptr<SwsContext, ScalerFree>;

// 256 MiB, or 268435456 bytes, which also keeps the file size within the int that a packet's size
// uses.
constexpr size_t kMaxImageFileSize = size_t(256) << 20;

// Only regular files, opened without waiting on a FIFO or a device.
FILE *OpenRegular(const std::string &path, int flags, const char *mode) {
    struct stat info;
    // Checked before opening because merely opening a device can have effects. A path that does
    // not exist passes, so that writing can create it.
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return nullptr;
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    // The path may have come to name something else since the stat, so the opened descriptor
    // itself is checked too.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    // O_NONBLOCK was wanted only for the open; reads and writes through the stream should block as
    // usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *file = fdopen(fd, mode);
    // A failed fdopen does not take over the descriptor, so it is still ours to close.
    if (!file)
        close(fd);
    return file;
}

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &bytes) {
    FILE *file = OpenRegular(path, O_RDONLY, "rb");
    if (!file)
        return false;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // The limit is tested after each append, so bytes can pass it by at most one 65536-byte
        // chunk before reading stops. The test after the loop then turns that into a failure.
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > kMaxImageFileSize)
            break;
    }
    bool ok = !std::ferror(file) && bytes.size() <= kMaxImageFileSize;
    std::fclose(file);
    return ok;
}

// Goes by the leading bytes, not the file name. Each size test precedes the reads, so an empty or
// very short file ends as AV_CODEC_ID_NONE.
AVCodecID CodecOfFile(const std::vector<uint8_t> &bytes) {
    static const uint8_t kPNG[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= sizeof kPNG && std::memcmp(bytes.data(), kPNG, sizeof kPNG) == 0)
        return AV_CODEC_ID_PNG;
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return AV_CODEC_ID_MJPEG;
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return AV_CODEC_ID_BMP;
    return AV_CODEC_ID_NONE;
}

// The whole file is one packet; single-picture decoders give their frame at once or on flush.
bool DecodeOne(AVCodecID id, std::vector<uint8_t> &bytes, AVFrame *frame) {
    // A damaged file is reported through the error text, as the layer's codecs report theirs.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec *codec = avcodec_find_decoder(id);
    if (!codec)
        return false;
    CodecContext context(avcodec_alloc_context3(codec));
    Packet packet(av_packet_alloc());
    if (!context || !packet || avcodec_open2(context.get(), codec, nullptr) < 0)
        return false;
    // libavcodec may read past the end of its input, so zeroed padding is added. The size is saved
    // first because the packet must count only the file's own bytes.
    size_t size = bytes.size();
    bytes.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    // The packet only borrows this memory, so bytes must not be resized or freed while the packet
    // is in use.
    packet->data = bytes.data();
    packet->size = static_cast<int>(size);
    if (avcodec_send_packet(context.get(), packet.get()) < 0)
        return false;
    int status = avcodec_receive_frame(context.get(), frame);
    // The decoder is holding its frame back for more input; a null packet signals the end and
    // makes it give the frame up.
    if (status == AVERROR(EAGAIN)) {
        avcodec_send_packet(context.get(), nullptr);
        status = avcodec_receive_frame(context.get(), frame);
    }
    return status >= 0;
}

// JPEG decoders give the full-range YUV formats; swscale takes them as their plain forms with the
// range set apart.
bool FullRangeFormat(AVPixelFormat &format) {
    static const AVPixelFormat kPairs[][2] = {{AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
                                              {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
                                              {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P},
                                              {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P},
                                              {AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P}};
    for (const auto &pair : kPairs)
        if (format == pair[0]) {
            // YUVJ420P becomes YUV420P, for instance. The true result is then the only sign of
            // full range left, and losing it would shift the contrast of the picture.
            format = pair[1];
            return true;
        }
    return false;
}

}  // namespace

bool DecodeImageFile(const std::string &path, RGBImage &image, std::string &error) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        error = "cannot read " + path;
        return false;
    }
    AVCodecID id = CodecOfFile(bytes);
    if (id == AV_CODEC_ID_NONE) {
        error = path + " is not a PNG, JPEG or BMP file";
        return false;
    }
    Frame frame(av_frame_alloc());
    if (!frame || !DecodeOne(id, bytes, frame.get())) {
        error = "cannot decode " + path;
        return false;
    }
    int width = frame->width, height = frame->height;
    // Tested before anything is sized from the width and height the file claims.
    if (!PictureSizeIsAcceptable(width, height)) {
        error = path + " has an unusable size";
        return false;
    }
    auto format = static_cast<AVPixelFormat>(frame->format);
    bool fullRange = FullRangeFormat(format);
    // A frame can also be marked full range while using a plain format, so either sign counts.
    fullRange = fullRange || frame->color_range == AVCOL_RANGE_JPEG;
    Scaler scaler(sws_getContext(width, height, format, width, height, AV_PIX_FMT_RGB24,
                                 SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT, nullptr, nullptr,
                                 nullptr));
    const int *coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    // The 1 asks for full-range output; 0, 1 << 16 and 1 << 16 are neutral brightness, contrast
    // and saturation, the last two being 1.0 in 16.16 fixed point.
    if (!scaler ||
        sws_setColorspaceDetails(scaler.get(), coefficients, fullRange, coefficients, 1, 0, 1 << 16, 1 << 16) < 0) {
        error = "cannot convert the pixels of " + path;
        return false;
    }
    // The caller's image is untouched by failures up to here; if the scaling below fails, it
    // already has the new size.
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * size_t(height) * 3, 0);
    uint8_t *destination[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
    // Rows are packed without padding, so a picture 5 pixels wide has a stride of 15 bytes.
    // EncodePNGFile relies on the same layout.
    int strides[4] = {width * 3, 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, height, destination, strides) != height) {
        error = "cannot convert the pixels of " + path;
        return false;
    }
    return true;
}

// image.pixels must hold width * height * 3 bytes, as the row copy trusts the two dimensions.
bool EncodePNGFile(const std::string &path, const RGBImage &image, std::string &error) {
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) {
        error = "no PNG encoder";
        return false;
    }
    CodecContext context(avcodec_alloc_context3(codec));
    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    if (!context || !frame || !packet) {
        error = "out of memory";
        return false;
    }
    context->width = image.width;
    context->height = image.height;
    context->pix_fmt = AV_PIX_FMT_RGB24;
    // The encoder needs a time base to open, though a single still has no timing.
    context->time_base = AVRational{1, 1};
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = image.width;
    frame->height = image.height;
    // The frame's format and size must be set before its buffer is allocated, since they determine
    // how large it is.
    if (avcodec_open2(context.get(), codec, nullptr) < 0 || av_frame_get_buffer(frame.get(), 0) < 0) {
        error = "cannot start the PNG encoder";
        return false;
    }
    // Copied row by row because the frame's linesize may include alignment padding that the packed
    // image lacks.
    for (int32_t y = 0; y < image.height; ++y)
        std::memcpy(frame->data[0] + size_t(y) * frame->linesize[0], &image.pixels[size_t(y) * image.width * 3],
                    size_t(image.width) * 3);
    // The null frame marks the end of input, so the encoder delivers the picture's packet without
    // waiting for more.
    if (avcodec_send_frame(context.get(), frame.get()) < 0 || avcodec_send_frame(context.get(), nullptr) < 0 ||
        avcodec_receive_packet(context.get(), packet.get()) < 0) {
        error = "cannot encode PNG";
        return false;
    }
    // Opening truncates an existing file, so it happens only once the whole PNG is in memory; a
    // failed encode leaves the old file as it was.
    FILE *file = OpenRegular(path, O_WRONLY | O_CREAT | O_TRUNC, "wb");
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    bool ok = std::fwrite(packet->data, 1, size_t(packet->size), file) == size_t(packet->size);
    // fclose writes out what is still buffered, so its result counts too. It stands first in the
    // condition so that the file is closed even after a short write.
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

}  // namespace qzruntime
