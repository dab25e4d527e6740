#include "icm/decompress.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/pixel_depths.h"
#include "core/threads.h"
#include "icm/audio_config.h"
#include "icm/codec_table.h"
#include "icm/image_description.h"
#include "quickdraw/colortables.h"
#include "quickdraw/picture_internal.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace qticm {
namespace {

constexpr uint32_t kRawType = 0x72617720;  // 'raw '

// Conversions of a frame's pixels are bound by memory more than by the processors: past a few
// threads, more only add threads to wait for, while the decoder's threads want the processors.
constexpr int kConversionThreads = 8;
constexpr size_t kFixedVideoFields = 86;  // the entry up to and including the colour table ID

using qtcore::LoadU16;
using qtcore::LoadU32;
using qtcore::ThreadsFor;

// The payload of the first extension atom of that type in [at, size), or null.
const uint8_t *FindExtension(const uint8_t *data, size_t size, size_t at, uint32_t type, size_t *payloadSize) {
    while (size - at >= 8) {
        const uint32_t atomSize = LoadU32(data + at);
        if (atomSize < 8 || atomSize > size - at)
            return nullptr;
        if (LoadU32(data + at + 4) == type) {
            *payloadSize = atomSize - 8;
            return data + at + 8;
        }
        at += atomSize;
    }
    return nullptr;
}

// 'clap' holds the picture's size and its centre's offset from the frame's, as fractions. Only a
// whole-pixel rectangle inside the frame counts.
void ReadCleanAperture(const uint8_t *description, size_t size, size_t at, VideoFormat &format) {
    format.cleanX = format.cleanY = format.cleanWidth = format.cleanHeight = 0;
    size_t payloadSize = 0;
    const uint8_t *clap = FindExtension(description, size, at, 0x636C6170 /* 'clap' */, &payloadSize);
    if (clap == nullptr || payloadSize < 32)
        return;
    int64_t v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = int32_t(LoadU32(clap + 4 * i));
    if (v[1] <= 0 || v[3] <= 0 || v[5] <= 0 || v[7] <= 0 || v[0] % v[1] != 0 || v[2] % v[3] != 0)
        return;
    const int64_t w = v[0] / v[1], h = v[2] / v[3];
    // Left edge: (frame - picture) / 2 + offset, kept exact in halves.
    const int64_t left2 = (int64_t(format.width) - w) + 2 * v[4] / v[5];
    const int64_t top2 = (int64_t(format.height) - h) + 2 * v[6] / v[7];
    if ((2 * v[4]) % v[5] != 0 || (2 * v[6]) % v[7] != 0 || left2 % 2 != 0 || top2 % 2 != 0)
        return;
    const int64_t x = left2 / 2, y = top2 / 2;
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > format.width || y + h > format.height)
        return;
    format.cleanX = int32_t(x), format.cleanY = int32_t(y), format.cleanWidth = int32_t(w),
    format.cleanHeight = int32_t(h);
}

// Keeps the clean aperture of a decoded frame of the described size.
bool CropToCleanAperture(const VideoFormat &format, qtquickdraw::RgbImage &image) {
    if (format.cleanWidth == 0 || image.width != format.width || image.height != format.height)
        return true;
    qtquickdraw::RgbImage cropped;
    if (!qtquickdraw::ResizeRgbImage(cropped, format.cleanWidth, format.cleanHeight))
        return false;
    for (int32_t y = 0; y < format.cleanHeight; ++y)
        std::memcpy(cropped.pixels.data() + size_t(y) * size_t(format.cleanWidth) * 3,
                    image.pixels.data() + (size_t(y + format.cleanY) * size_t(image.width) + size_t(format.cleanX)) * 3,
                    size_t(format.cleanWidth) * 3);
    image = std::move(cropped);
    return true;
}

// YUV (or any decoded layout) to RGB rows through libswscale on the layer's threads, kept for the
// next frame of the same layout.
class Converter {
public:
    ~Converter() { sws_freeContext(scaler_); }

    bool Convert(const AVFrame *frame, qtquickdraw::RgbImage &image) {
        if (!qtquickdraw::SpareRgbImage(image, frame->width, frame->height))
            return false;
        // The converters may write whole vector words past the end of a row and a row past the last
        // of an odd height: the rows are written into room for them, which is then given back.
        const size_t row = size_t(frame->width) * 3, bytes = row * size_t(frame->height);
        image.pixels.resize(bytes + row + 64);
        const bool converted = ConvertTo(frame, AV_PIX_FMT_RGB24, image.pixels.data(), row, image.pixels.size());
        image.pixels.resize(bytes);
        return converted;
    }

    // Into rows `stride` bytes apart in `size` bytes at `rows`.
    bool ConvertTo(const AVFrame *frame, AVPixelFormat layout, uint8_t *rows, size_t stride, size_t size) {
        if (!Ready(frame, layout) || size > size_t(INT32_MAX) || stride > size_t(INT32_MAX))
            return false;
        AVBufferRef *buffer = av_buffer_create(rows, int(size), NoFree, nullptr, 0);
        AVFrame *out = av_frame_alloc();
        bool converted = false;
        if (buffer != nullptr && out != nullptr) {
            out->buf[0] = buffer;
            buffer = nullptr;
            out->data[0] = rows;
            out->linesize[0] = int(stride);
            out->width = frame->width;
            out->height = frame->height;
            out->format = layout;
            converted = sws_scale_frame(scaler_, out, frame) >= 0;
        }
        av_buffer_unref(&buffer);
        av_frame_free(&out);
        return converted;
    }

private:
    static void NoFree(void *, uint8_t *) {}

    bool Ready(const AVFrame *frame, AVPixelFormat layout) {
        const int threads = ThreadsFor(int64_t(frame->width) * frame->height);
        if (scaler_ != nullptr && frame->width == width_ && frame->height == height_ && frame->format == format_ &&
            frame->colorspace == colorspace_ && frame->color_range == range_ && threads == threads_ &&
            layout == layout_)
            return true;
        sws_freeContext(scaler_);
        scaler_ = sws_alloc_context();
        if (scaler_ == nullptr)
            return false;
        // libswscale's fast YUV to RGB path converts whole groups of 8 pixels and leaves the rest of a
        // row unwritten; the exact path covers widths that are not a multiple of 8.
        const int flags = SWS_BICUBIC | (frame->width % 8 != 0 ? SWS_ACCURATE_RND : 0);
        av_opt_set_int(scaler_, "srcw", frame->width, 0);
        av_opt_set_int(scaler_, "srch", frame->height, 0);
        av_opt_set_int(scaler_, "src_format", frame->format, 0);
        av_opt_set_int(scaler_, "dstw", frame->width, 0);
        av_opt_set_int(scaler_, "dsth", frame->height, 0);
        av_opt_set_int(scaler_, "dst_format", layout, 0);
        av_opt_set_int(scaler_, "sws_flags", flags, 0);
        av_opt_set_int(scaler_, "threads", std::min(threads, kConversionThreads), 0);
        if (sws_init_context(scaler_, nullptr, nullptr) < 0) {
            sws_freeContext(scaler_);
            scaler_ = nullptr;
            return false;
        }
        // The matrix and range the frame says it was coded with (BT.709 for most HD sources), as other
        // players convert it; unsaid, the conversion's defaults for the pixel format stay.
        int *inverse = nullptr, *table = nullptr;
        int sourceRange = 0, range = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(scaler_, &inverse, &sourceRange, &table, &range, &brightness, &contrast,
                                     &saturation) >= 0) {
            const int *coefficients = frame->colorspace != AVCOL_SPC_UNSPECIFIED && frame->colorspace != AVCOL_SPC_RGB
                                          ? sws_getCoefficients(frame->colorspace)
                                          : inverse;
            if (frame->color_range != AVCOL_RANGE_UNSPECIFIED)
                sourceRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
            sws_setColorspaceDetails(scaler_, coefficients, sourceRange, table, range, brightness, contrast,
                                     saturation);
        }
        width_ = frame->width, height_ = frame->height, format_ = frame->format;
        colorspace_ = frame->colorspace, range_ = frame->color_range, threads_ = threads, layout_ = layout;
        return true;
    }

    SwsContext *scaler_ = nullptr;
    int width_ = 0, height_ = 0, format_ = -1, threads_ = 0;
    AVColorSpace colorspace_ = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range_ = AVCOL_RANGE_UNSPECIFIED;
    AVPixelFormat layout_ = AV_PIX_FMT_NONE;
};

bool ToRgb(const AVFrame *frame, qtquickdraw::RgbImage &image) {
    Converter converter;
    return converter.Convert(frame, image);
}

struct DecoderState {
    AVCodecContext *context = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    AVFrame *best = nullptr;
    int64_t bestTime = 0;
    bool haveBest = false;

    ~DecoderState() {
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
        av_frame_free(&best);
    }
};

bool OpenDecoder(const VideoFormat &format, const CodecEntry &entry, DecoderState &state, int threadTypes) {
    const AVCodec *codec = avcodec_find_decoder(entry.decoder);
    if (codec == nullptr)
        return false;
    // Damaged frames are answered with a missing picture; libavcodec's own messages would only be noise.
    av_log_set_level(AV_LOG_QUIET);
    state.context = avcodec_alloc_context3(codec);
    state.packet = av_packet_alloc();
    state.frame = av_frame_alloc();
    state.best = av_frame_alloc();
    if (!state.context || !state.packet || !state.frame || !state.best)
        return false;
    AVCodecContext *context = state.context;
    context->width = format.width;
    context->height = format.height;
    context->bits_per_coded_sample = format.depth;
    // libavcodec keeps codec tags in little-endian order.
    const uint32_t t = format.codecType;
    context->codec_tag = (t >> 24) | (t >> 8 & 0xFF00) | (t << 8 & 0xFF0000) | (t << 24);
    // On the layer's threads; the pictures are the same whichever kinds of threads decode them.
    context->thread_type = threadTypes;
    context->thread_count = ThreadsFor(int64_t(format.width) * format.height);
    if (entry.rawFormat != AV_PIX_FMT_NONE)
        context->pix_fmt = entry.rawFormat;
    if (!format.setup.empty()) {
        context->extradata = static_cast<uint8_t *>(av_mallocz(format.setup.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (context->extradata == nullptr)
            return false;
        std::memcpy(context->extradata, format.setup.data(), format.setup.size());
        context->extradata_size = int(format.setup.size());
    }
    return avcodec_open2(context, codec, nullptr) == 0;
}

void Collect(DecoderState &state, const std::vector<int64_t> &sortedTimes, size_t &produced, int64_t targetTime) {
    while (avcodec_receive_frame(state.context, state.frame) == 0) {
        int64_t time = state.frame->pts;
        if (time == AV_NOPTS_VALUE)
            time = sortedTimes[std::min(produced, sortedTimes.size() - 1)];
        ++produced;
        const bool better =
            !state.haveBest || (time <= targetTime ? (state.bestTime > targetTime || time >= state.bestTime)
                                                   : (state.bestTime > targetTime && time < state.bestTime));
        if (better) {
            av_frame_unref(state.best);
            av_frame_move_ref(state.best, state.frame);
            state.bestTime = time;
            state.haveBest = true;
        } else {
            av_frame_unref(state.frame);
        }
    }
}

bool AttachPalette(AVPacket *packet, const std::vector<qtquickdraw::Rgb8> &palette) {
    uint8_t *side = av_packet_new_side_data(packet, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
    if (side == nullptr)
        return false;
    uint32_t colours[AVPALETTE_COUNT] = {};
    for (size_t i = 0; i < palette.size() && i < AVPALETTE_COUNT; ++i)
        colours[i] = 0xFF000000u | uint32_t(palette[i].r) << 16 | uint32_t(palette[i].g) << 8 | palette[i].b;
    std::memcpy(side, colours, sizeof colours);
    return true;
}

}  // namespace

namespace {

// Frames a read may feed past its target before giving up on it: what a decoder holds back for
// reordering, plus the frames in flight on its threads.
constexpr uint32_t kLookahead = 16;
}  // namespace

struct TrackDecoder {
    TrackDecoder() = default;
    TrackDecoder(const TrackDecoder &) = delete;
    TrackDecoder &operator=(const TrackDecoder &) = delete;
    ~TrackDecoder() {
        Clear();
        av_frame_free(&lastFrame);
    }

    void Clear() {
        if (lastFrame != nullptr)
            av_frame_unref(lastFrame);
    }

    std::unique_ptr<DecoderState> state;
    AVFrame *lastFrame = av_frame_alloc();  // the frame of the last read, for a read of the same time
    int64_t lastTime = 0;
    bool haveLast = false;
    uint64_t stream = 0;
    int threads = 0;
    uint32_t runStart = 0;  // the key frame the decoder started from
    uint32_t nextFeed = 0;  // the next sample to send
    uint64_t lastMark = 0;  // where the last sample sent lies
    bool sentAny = false;
    bool draining = false;            // the end of the stream was sent
    bool ended = false;               // and every frame has come out
    int64_t shownUpTo = INT64_MIN;    // display time of the latest frame that came out and went
    int64_t wanted = 0;               // display time of the frame the read asks for
    Converter converter;
};

std::shared_ptr<TrackDecoder> NewTrackDecoder() { return std::make_shared<TrackDecoder>(); }

namespace {

// Decoders for which a key frame owes nothing to the frames before it and a flush forgets them.
// Others may draw a frame marked as a key frame over the last picture: they are opened afresh to
// start over, and never go on over a key frame, so that a read gives what a fresh decoder gives.
bool StartsClean(AVCodecID codec) {
    const AVCodecDescriptor *descriptor = avcodec_descriptor_get(codec);
    if (descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY))
        return true;
    switch (codec) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1: return true;
    default: return false;
    }
}

// Decoders that can pass over frames no other frame refers to (B-frames, mostly), so that a read
// decoding its way to a frame spends nothing on the frames shown before it that nothing needs.
bool SkipsUnreferenced(AVCodecID codec) {
    return codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC || codec == AV_CODEC_ID_MPEG4 ||
           codec == AV_CODEC_ID_MPEG2VIDEO || codec == AV_CODEC_ID_MPEG1VIDEO;
}

// Starts the decoder over at key frame `key`: flushed when it is open for this stream, else opened.
bool Restart(TrackDecoder &decoder, const VideoFormat &format, uint64_t stream, uint32_t key) {
    decoder.Clear();
    decoder.haveLast = false;
    const int threads = ThreadsFor(int64_t(format.width) * format.height);
    if (decoder.state != nullptr && decoder.stream == stream && decoder.threads == threads &&
        StartsClean(decoder.state->context->codec_id)) {
        avcodec_flush_buffers(decoder.state->context);
    } else {
        const CodecEntry *entry = FindCodec(format.codecType);
        decoder.state = std::make_unique<DecoderState>();
        // Frame threads as well as slices: the frames the reader asks for next are decoded while it
        // converts this one.
        if (entry == nullptr || !OpenDecoder(format, *entry, *decoder.state, FF_THREAD_FRAME | FF_THREAD_SLICE)) {
            decoder.state.reset();
            return false;
        }
        decoder.stream = stream;
        decoder.threads = threads;
    }
    decoder.runStart = decoder.nextFeed = key;
    decoder.sentAny = decoder.draining = decoder.ended = false;
    decoder.shownUpTo = INT64_MIN;
    return true;
}

// Whether the decoder, as it stands, still has the frame showing at `displayTime` ahead of it.
bool GoesOn(TrackDecoder &decoder, const VideoFormat &format, uint64_t stream, uint32_t key, uint32_t target,
            int64_t displayTime, SampleFeed &feed) {
    if (decoder.state == nullptr || decoder.stream != stream ||
        decoder.threads != ThreadsFor(int64_t(format.width) * format.height))
        return false;
    // Samples fed are still where they were, the target is after the start, no key frame comes
    // between what was fed and the target, and its frame has not come out and gone.
    if (decoder.sentAny && feed.Mark(decoder.nextFeed - 1) != decoder.lastMark)
        return false;
    return target >= decoder.runStart && key <= decoder.nextFeed && displayTime > decoder.shownUpTo &&
           (key == decoder.runStart || StartsClean(decoder.state->context->codec_id));
}

// Sends the next sample of the stream, or its end; false when nothing more can be sent.
bool FeedNext(TrackDecoder &decoder, const VideoFormat &format, SampleFeed &feed) {
    DecoderState &state = *decoder.state;
    if (decoder.draining)
        return false;
    EncodedFrame frame{};
    while (true) {
        if (!feed.Sample(decoder.nextFeed, frame)) {
            decoder.draining = true;
            return avcodec_send_packet(state.context, nullptr) == 0;
        }
        decoder.lastMark = feed.Mark(decoder.nextFeed);
        ++decoder.nextFeed;
        if (frame.size != 0)
            break;  // an empty sample holds no picture, and an empty packet would end the stream
    }
    if (frame.size > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE ||
        av_new_packet(state.packet, int(frame.size)) != 0)
        return false;
    std::memcpy(state.packet->data, frame.data, frame.size);
    state.packet->pts = frame.displayTime;
    // A frame shown before the one asked for is never shown: unless others refer to it, it need not be
    // decoded (the reads after this one ask for later frames, or start over).
    if (SkipsUnreferenced(state.context->codec_id))
        state.context->skip_frame = frame.displayTime < decoder.wanted ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    if (frame.sync || !decoder.sentAny)
        state.packet->flags |= AV_PKT_FLAG_KEY;
    if (!decoder.sentAny) {
        if (!format.palette.empty() && !AttachPalette(state.packet, format.palette)) {
            av_packet_unref(state.packet);
            return false;
        }
    }
    decoder.sentAny = true;
    const int sent = avcodec_send_packet(state.context, state.packet);
    av_packet_unref(state.packet);
    // A damaged frame is passed over: the frames after it may still decode.
    return sent == 0 || sent == AVERROR_INVALIDDATA;
}

// Takes the frame that shows at `displayTime` out of the decoder into `lastFrame`.
bool TakeFrame(TrackDecoder &decoder, const VideoFormat &format, uint32_t target, int64_t displayTime,
               SampleFeed &feed) {
    DecoderState &state = *decoder.state;
    int errors = 0;
    while (true) {
        if (decoder.ended)
            return false;
        const int received = avcodec_receive_frame(state.context, state.frame);
        if (received == 0) {
            // Frames come out in display order: earlier ones are passed, a later one means the
            // frame asked for is missing (passed over as damaged).
            const int64_t time = state.frame->pts;
            if (time == AV_NOPTS_VALUE || time > displayTime) {
                av_frame_unref(state.frame);
                return false;
            }
            decoder.shownUpTo = time;
            if (time < displayTime) {
                av_frame_unref(state.frame);
                continue;
            }
            av_frame_unref(decoder.lastFrame);
            av_frame_move_ref(decoder.lastFrame, state.frame);
            return true;
        } else if (received == AVERROR_EOF) {
            decoder.ended = true;
        } else if (received == AVERROR(EAGAIN)) {
            if (decoder.nextFeed > uint64_t(target) + kLookahead + uint64_t(decoder.threads) ||
                !FeedNext(decoder, format, feed))
                return false;
        } else if (++errors > int(kLookahead)) {
            return false;
        }
    }
}

}  // namespace

bool DecodeTrackPicture(TrackDecoder &decoder, const VideoFormat &format, uint64_t stream, uint32_t key,
                        uint32_t target, int64_t displayTime, SampleFeed &feed, qtquickdraw::RgbImage &image,
                        uint8_t **dib) {
    if (format.codecType == kRawType || decoder.lastFrame == nullptr)
        return false;
    const bool again = decoder.haveLast && decoder.lastTime == displayTime && decoder.state != nullptr &&
                       decoder.stream == stream &&
                       (!decoder.sentAny || feed.Mark(decoder.nextFeed - 1) == decoder.lastMark);
    if (!again) {
        decoder.haveLast = false;
        if (!GoesOn(decoder, format, stream, key, target, displayTime, feed) && !Restart(decoder, format, stream, key))
            return false;
        decoder.wanted = displayTime;
        if (!TakeFrame(decoder, format, target, displayTime, feed)) {
            decoder.state.reset();  // the next read starts afresh
            decoder.Clear();
            return false;
        }
        decoder.haveLast = true;
        decoder.lastTime = displayTime;
    }
    const AVFrame *frame = decoder.lastFrame;
    // Straight into a DIB's rows when asked, for a frame that is all picture and whose rows the fast
    // converters fill exactly (whole groups of 8 pixels).
    if (dib != nullptr && format.cleanWidth == 0 && frame->width % 8 == 0) {
        uint8_t *rows = nullptr;
        size_t stride = 0;
        const size_t slack = size_t(frame->width) * 3 + 64;  // as Convert: a row past the last
        uint8_t *block = qtquickdraw::NewRowsDib(frame->width, frame->height, slack, &rows, &stride);
        if (block != nullptr && decoder.converter.ConvertTo(frame, AV_PIX_FMT_BGR24, rows, stride,
                                                            stride * size_t(frame->height) + slack)) {
            *dib = block;
            return true;
        }
        DisposePackedDIB(block);
        decoder.state.reset();
        return false;
    }
    return (decoder.converter.Convert(frame, image) && CropToCleanAperture(format, image)) ||
           (decoder.state.reset(), false);
}

bool ReadVideoFormat(const uint8_t *description, size_t size, VideoFormat &format) {
    if (description == nullptr || size < kFixedVideoFields || LoadU32(description) < kFixedVideoFields)
        return false;
    size = std::min<size_t>(size, LoadU32(description));
    format.codecType = LoadU32(description + 4);
    format.width = LoadU16(description + 32);
    format.height = LoadU16(description + 34);
    format.depth = LoadU16(description + 82);
    const int16_t tableId = int16_t(LoadU16(description + 84));
    size_t extensions = kFixedVideoFields;
    format.palette.clear();
    format.setup.clear();
    if (qtcore::IsIndexedDepth(format.depth)) {
        if (tableId != 0 || !ReadColourTable(description, size, kFixedVideoFields, format.palette, &extensions))
            format.palette = qtquickdraw::DefaultPalette(format.depth);
    }
    size_t setupSize = 0;
    const uint8_t *setup = nullptr;
    // The codec's configuration record, where its binding to the format names one.
    static const struct {
        uint32_t codecType, extension;
    } kConfigurations[] = {
        {0x61766331, 0x61766343},  // 'avc1' 'avcC'
        {0x68766331, 0x68766343},  // 'hvc1' 'hvcC'
        {0x68657631, 0x68766343},  // 'hev1' 'hvcC'
        {0x61763031, 0x61763143},  // 'av01' 'av1C'
    };
    bool configured = false;
    for (const auto &configuration : kConfigurations)
        if (format.codecType == configuration.codecType) {
            setup = FindExtension(description, size, extensions, configuration.extension, &setupSize);
            configured = true;
        }
    if (!configured && format.codecType == 0x6D703476 /* 'mp4v' */) {
        if (const uint8_t *esds = FindExtension(description, size, extensions, 0x65736473 /* 'esds' */, &setupSize))
            format.setup = EsdsDecoderConfig(esds, setupSize);
    } else if (!configured)
        setup = FindExtension(description, size, extensions, 0x676C626C /* 'glbl' */, &setupSize);
    if (setup != nullptr)
        format.setup.assign(setup, setup + setupSize);
    ReadCleanAperture(description, size, extensions, format);
    return true;
}

bool CanDecode(uint32_t codecType) {
    if (codecType == kRawType)
        return true;
    const CodecEntry *entry = FindCodec(codecType);
    return entry != nullptr && avcodec_find_decoder(entry->decoder) != nullptr;
}

int64_t RawFrameBytes(int32_t width, int32_t height, int32_t depth) {
    return int64_t(qtcore::RawRowBytes(width, depth)) * height;
}

bool DecodeRawFrame(const VideoFormat &format, const uint8_t *data, size_t size, qtquickdraw::RgbImage &image) {
    const int32_t bits = qtcore::BitsOfDepth(format.depth);
    if (bits == 0 || data == nullptr || int64_t(size) < RawFrameBytes(format.width, format.height, format.depth) ||
        !qtquickdraw::ResizeRgbImage(image, format.width, format.height))
        return false;
    const size_t rowBytes = size_t(qtcore::RawRowBytes(format.width, format.depth));
    for (int32_t y = 0; y < format.height; ++y) {
        const uint8_t *row = data + rowBytes * size_t(y);
        uint8_t *out = image.pixels.data() + size_t(y) * size_t(format.width) * 3;
        if (bits <= 8) {
            qtquickdraw::IndexedRowToRgb(row, format.width, bits, format.palette, out);
            continue;
        }
        for (int32_t x = 0; x < format.width; ++x, out += 3) {
            if (bits == 16) {
                const uint16_t v = LoadU16(row + x * 2);
                const uint8_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                out[0] = uint8_t(r << 3 | r >> 2);
                out[1] = uint8_t(g << 3 | g >> 2);
                out[2] = uint8_t(b << 3 | b >> 2);
            } else {
                const uint8_t *pixel = row + x * (bits / 8) + (bits == 32 ? 1 : 0);
                out[0] = pixel[0];
                out[1] = pixel[1];
                out[2] = pixel[2];
            }
        }
    }
    return true;
}

bool DecodeFrames(const VideoFormat &format, const std::vector<EncodedFrame> &frames, int64_t targetTime,
                  qtquickdraw::RgbImage &image) {
    if (frames.empty())
        return false;
    if (format.codecType == kRawType) {
        // Every raw frame stands alone: only the one that shows matters.
        const EncodedFrame *shown = &frames.front();
        for (const EncodedFrame &frame : frames)
            if (frame.displayTime <= targetTime &&
                (shown->displayTime > targetTime || frame.displayTime >= shown->displayTime))
                shown = &frame;
        return DecodeRawFrame(format, shown->data, shown->size, image);
    }
    const CodecEntry *entry = FindCodec(format.codecType);
    DecoderState state;
    if (entry == nullptr || !OpenDecoder(format, *entry, state, FF_THREAD_SLICE))
        return false;
    std::vector<int64_t> sortedTimes;
    for (const EncodedFrame &frame : frames)
        sortedTimes.push_back(frame.displayTime);
    std::sort(sortedTimes.begin(), sortedTimes.end());
    size_t produced = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const EncodedFrame &frame = frames[i];
        if (frame.size > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE ||
            av_new_packet(state.packet, int(frame.size)) != 0)
            return false;
        std::memcpy(state.packet->data, frame.data, frame.size);
        state.packet->pts = frame.displayTime;
        if (i == 0) {
            state.packet->flags |= AV_PKT_FLAG_KEY;
            if (!format.palette.empty() && !AttachPalette(state.packet, format.palette))
                return false;
        }
        const int sent = avcodec_send_packet(state.context, state.packet);
        av_packet_unref(state.packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
            break;
        Collect(state, sortedTimes, produced, targetTime);
    }
    avcodec_send_packet(state.context, nullptr);
    Collect(state, sortedTimes, produced, targetTime);
    return state.haveBest && ToRgb(state.best, image) && CropToCleanAperture(format, image);
}

}  // namespace qticm
