// Frames per second of building a video track at 640x480 and 1920x1080, for 'raw ', 'jpeg' and 'png ',
// each measured in the same run as its peers:
//   AppendPicture  the plug-in's member, driven through the host's C API as a host program does;
//   layer          the Image Compression Manager's sequence loop alone (pixels into a world, one
//                  CompressSequenceFrame per frame);
//   ffmpeg         ffmpeg encoding the same pictures, piped in as raw frames, to a .mov with the same
//                  codec and settings (one encoder thread, like ours, and its default threading);
//   libavcodec     a bare encode loop with the same encoder and settings: the limit. 'jpeg' and 'png '
//                  frames are the layer's own writers', so for them that writer alone is the limit,
//                  and libavcodec's encoder stays as a reference row.
// Then AppendPicture, the 'jpeg' and 'png ' writers alone, and those writers appending each frame to a
// file, in turns of a few frames each, so that the shifting load of this shared machine weighs on all
// alike. Then the drawing path alone, which AppendPicture takes for pictures it cannot compress where
// they are, for a 24-bit DIB: the DIB to a picture, that picture drawn into a 24-bit world, and both
// with the erase as AppendPicture does them, against a plain copy of the frame into the world.
// Ends with tables of the ratios. Build and run:
//   cmake --build build/release --target bench && build/release/bin/compress_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_host.h"
#include "icm/jpeg_writer.h"
#include "icm/png_writer.h"
#include "qt/quicktime.h"
#include "qzhost/qzhost.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

using host_values::Dbl;
using host_values::Int;
using host_values::Obj;
using host_values::Str;

// The two sizes measured; fewer distinct pictures at 1080p keep the run's memory small.
struct FrameSize {
    int width, height, frames, distinct;
    std::string Label() const { return std::to_string(width) + "x" + std::to_string(height); }
};
const FrameSize kSizes[] = {{640, 480, 300, 30}, {1920, 1080, 90, 10}};
constexpr CodecQ kQuality = codecHighQuality;  // a new video track's default

struct Codec {
    const char *type;        // QuickTime codec type
    const char *label;       // benchmark name
    const char *encoder;     // libavcodec encoder
    AVPixelFormat format;    // its input, as the layer chooses it at the default quality
    const char *ffmpegArgs;  // the same encoder and settings on ffmpeg's command line
};

// The layer maps quality 768 onto mjpeg's quantiser 2 without chroma subsampling.
const Codec kCodecs[] = {
    {"raw ", "raw", "rawvideo", AV_PIX_FMT_RGB24, "-c:v rawvideo -pix_fmt rgb24"},
    {"jpeg", "jpeg", "mjpeg", AV_PIX_FMT_YUVJ444P, "-c:v mjpeg -q:v 2 -pix_fmt yuvj444p"},
    {"png ", "png", "png", AV_PIX_FMT_RGB24, "-c:v png -pix_fmt rgb24"},
};

uint32_t Code(const char *text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

// Moving shapes over a gradient with a little noise, so that every frame differs as in real footage.
const std::vector<std::vector<uint8_t>> &Pictures(const FrameSize &size) {
    static std::map<int, std::vector<std::vector<uint8_t>>> bySize;
    auto &pictures = bySize[size.width];
    if (pictures.empty()) {
        const int kWidth = size.width, kHeight = size.height;
        std::vector<std::vector<uint8_t>> &all = pictures;
        uint32_t seed = 12345;
        for (int f = 0; f < size.distinct; ++f) {
            std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
            const int cx = kWidth / 8 + f * 16, cy = kHeight / 2 + int(kHeight / 4 * std::sin(f * 0.3));
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    uint8_t *p = &rgb[(size_t(y) * kWidth + x) * 3];
                    seed = seed * 1103515245u + 12345u;
                    const int noise = int(seed >> 28) - 8;
                    const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < kHeight * kHeight / 64;
                    const bool bar = x > kWidth * 25 / 32 - f * 4 && x < kWidth * 27 / 32 - f * 4 && y > kHeight / 12 &&
                                     y < kHeight * 11 / 12;
                    p[0] = uint8_t(std::clamp(disc ? 230 : x * 255 / kWidth + noise, 0, 255));
                    p[1] = uint8_t(std::clamp(bar ? 200 : y * 255 / kHeight + noise, 0, 255));
                    p[2] = uint8_t(std::clamp(disc || bar ? 40 : 128 + noise, 0, 255));
                }
            all.push_back(std::move(rgb));
        }
    }
    return pictures;
}

// A folder of this run's movies, removed when the run ends.
const std::string &ScratchFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/qzqt_bench_XXXXXX";
        return std::string(mkdtemp(pattern) ? pattern : "");
    }();
    return folder;
}

std::string ScratchPath(const char *name) { return (ScratchFolder().empty() ? "/tmp" : ScratchFolder()) + "/" + name; }

void SetFrames(benchmark::State &state, int64_t frames) { state.counters["frames"] = double(frames); }

// The layer's loop: the picture's pixels into a 24-bit world, then one compressed frame.
void LayerLoop(benchmark::State &state, const Codec &codec, const FrameSize &size) {
    const int kWidth = size.width, kHeight = size.height;
    GWorldPtr world = nullptr;
    Rect frame{0, 0, int16_t(kHeight), int16_t(kWidth)};
    if (QTNewGWorld(&world, 24, &frame, nullptr, nullptr, 0) != noErr)
        return state.SkipWithError("no graphics world");
    PixMapHandle pixels = GetGWorldPixMap(world);
    int32_t maxSize = 0;
    GetMaxCompressionSize(pixels, &frame, 24, kQuality, Code(codec.type), nullptr, &maxSize);
    Handle data = NewHandle(maxSize);
    Handle desc = NewHandle(86);
    ImageSequence sequence = 0;
    if (data == nullptr || desc == nullptr ||
        CompressSequenceBegin(&sequence, pixels, nullptr, &frame, nullptr, 24, Code(codec.type), nullptr, kQuality, 0,
                              30, nullptr, codecFlagUpdatePreviousComp, desc) != noErr) {
        state.SkipWithError("CompressSequenceBegin failed");
    } else {
        uint8_t *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pixels));
        const int32_t rowBytes = GetPixRowBytes(pixels);
        int64_t n = 0, bytes = 0;
        for (auto _ : state) {
            const std::vector<uint8_t> &picture = Pictures(size)[size_t(n++ % size.distinct)];
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(base + size_t(y) * rowBytes, &picture[size_t(y) * kWidth * 3], size_t(kWidth) * 3);
            int32_t frameBytes = 0;
            HLock(data);
            if (CompressSequenceFrame(sequence, pixels, &frame, codecFlagUpdatePreviousComp, *data, &frameBytes,
                                      nullptr, nullptr) != noErr)
                state.SkipWithError("CompressSequenceFrame failed");
            HUnlock(data);
            bytes += frameBytes;
        }
        SetFrames(state, n);
        state.counters["bytes_per_frame"] = n ? double(bytes) / double(n) : 0;
        CDSequenceEnd(sequence);
    }
    DisposeHandle(data);
    DisposeHandle(desc);
    DisposeGWorld(world);
}

// The bare loop: the same encoder and settings, RGB frames converted with libswscale as needed.
void BareLoop(benchmark::State &state, const Codec &codec, const FrameSize &size, int threads) {
    const int kWidth = size.width, kHeight = size.height;
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec *encoder = avcodec_find_encoder_by_name(codec.encoder);
    AVCodecContext *ctx = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    if (ctx == nullptr)
        return state.SkipWithError("no encoder");
    ctx->width = kWidth;
    ctx->height = kHeight;
    ctx->pix_fmt = codec.format;
    ctx->time_base = AVRational{1, 30};
    ctx->thread_count = threads;
    // Slices only: frame threads would hold frames back, which one frame in, one out forbids.
    ctx->thread_type = FF_THREAD_SLICE;
    ctx->gop_size = 1;
    if (std::strcmp(codec.encoder, "mjpeg") == 0) {
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->qmin = 1;
        ctx->global_quality = 2 * FF_QP2LAMBDA;
    }
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    SwsContext *scaler = sws_alloc_context();
    av_opt_set_int(scaler, "srcw", kWidth, 0);
    av_opt_set_int(scaler, "srch", kHeight, 0);
    av_opt_set_int(scaler, "src_format", AV_PIX_FMT_RGB24, 0);
    av_opt_set_int(scaler, "dstw", kWidth, 0);
    av_opt_set_int(scaler, "dsth", kHeight, 0);
    av_opt_set_int(scaler, "dst_format", codec.format, 0);
    av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND, 0);
    av_opt_set_int(scaler, "threads", threads, 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0)
        sws_freeContext(scaler), scaler = nullptr;
    AVFrame *source = av_frame_alloc();
    frame->format = codec.format;
    frame->width = kWidth;
    frame->height = kHeight;
    if (avcodec_open2(ctx, encoder, nullptr) != 0 || av_frame_get_buffer(frame, 0) != 0 || scaler == nullptr) {
        state.SkipWithError("encoder did not open");
    } else {
        int64_t n = 0, bytes = 0;
        for (auto _ : state) {
            std::vector<uint8_t> &rgb = const_cast<std::vector<uint8_t> &>(Pictures(size)[size_t(n % size.distinct)]);
            av_frame_make_writable(frame);
            // A frame borrowing the picture, so that libswscale's threads take it without a copy.
            source->format = AV_PIX_FMT_RGB24;
            source->width = kWidth;
            source->height = kHeight;
            source->data[0] = rgb.data();
            source->linesize[0] = kWidth * 3;
            source->buf[0] = av_buffer_create(
                rgb.data(), int(rgb.size()), [](void *, uint8_t *) {}, nullptr, 0);
            if (codec.format == AV_PIX_FMT_RGB24)
                av_image_copy_plane(frame->data[0], frame->linesize[0], rgb.data(), kWidth * 3, kWidth * 3, kHeight);
            else
                sws_scale_frame(scaler, frame, source);
            av_frame_unref(source);
            frame->pts = n++;
            frame->quality = ctx->global_quality;  // what the quantiser follows, as in the layer
            if (avcodec_send_frame(ctx, frame) != 0 || avcodec_receive_packet(ctx, packet) != 0)
                state.SkipWithError("encode failed");
            bytes += packet->size;
            av_packet_unref(packet);
        }
        SetFrames(state, n);
        state.counters["bytes_per_frame"] = n ? double(bytes) / double(n) : 0;
    }
    av_frame_free(&source);
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

// The layer's own writer of 'jpeg' or 'png ' alone on the RGB pictures, at the quantiser, sampling
// and zlib level the layer uses at the default quality; the frame's bytes.
class BareWriter {
public:
    BareWriter(const Codec &codec, const FrameSize &size, int threads)
        : jpeg_(std::strcmp(codec.type, "jpeg") == 0), size_(size), threads_(threads) {}

    size_t Write(size_t index) {
        const std::vector<uint8_t> &rgb = Pictures(size_)[index % size_t(size_.distinct)];
        if (jpeg_) {
            jpeg_writer_.Write(rgb.data(), size_.width * 3, qticm::kJpegRgb24, size_.width, size_.height, 2, false,
                               threads_, out_);
            return out_.size();
        }
        return qticm::WritePng(rgb.data(), ptrdiff_t(size_.width) * 3, size_.width, size_.height,
                               qticm::PngPixels::Rgb24, 1, threads_, out_)
                   ? out_.size()
                   : 0;
    }

    const uint8_t *Bytes() const { return out_.data(); }

private:
    bool jpeg_;
    FrameSize size_;
    int threads_;
    qticm::JpegWriter jpeg_writer_;
    std::vector<uint8_t> out_;
};

// A scratch file that frames are appended to with plain writes, removed when it goes.
class AppendedFile {
public:
    explicit AppendedFile(const std::string &path)
        : path_(path), fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {}
    ~AppendedFile() {
        if (fd_ >= 0)
            close(fd_);
        std::remove(path_.c_str());
    }
    bool Append(const uint8_t *bytes, size_t size) {
        const bool whole = fd_ >= 0 && pwrite(fd_, bytes, size, off_t(end_)) == ssize_t(size);
        end_ += size;
        return whole;
    }

private:
    std::string path_;
    int fd_;
    uint64_t end_ = 0;
};

void WriterLoop(benchmark::State &state, const Codec &codec, const FrameSize &size, int threads) {
    BareWriter writer(codec, size, threads);
    int64_t n = 0, bytes = 0;
    for (auto _ : state) {
        const size_t frameBytes = writer.Write(size_t(n++));
        if (frameBytes == 0)
            state.SkipWithError("the writer failed");
        bytes += int64_t(frameBytes);
    }
    SetFrames(state, n);
    state.counters["bytes_per_frame"] = n ? double(bytes) / double(n) : 0;
}

// ffmpeg writing a .mov of kFrames pictures piped in as raw RGB; start-up included, as a user sees it.
void FfmpegRun(benchmark::State &state, const Codec &codec, const FrameSize &size, bool oneThread) {
    const std::string out = ScratchPath((std::string("ffmpeg_") + codec.label + size.Label() + ".mov").c_str());
    const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgb24 -s " + size.Label() +
                                " -r 30 -i - " + codec.ffmpegArgs + (oneThread ? " -threads 1 " : " ") + "'" + out +
                                "'";
    int64_t frames = 0;
    for (auto _ : state) {
        FILE *pipe = popen(command.c_str(), "w");
        if (pipe == nullptr)
            return state.SkipWithError("ffmpeg did not start");
        for (int i = 0; i < size.frames; ++i)
            fwrite(Pictures(size)[size_t(i % size.distinct)].data(), 1, size_t(size.width) * size.height * 3, pipe);
        if (pclose(pipe) != 0)
            return state.SkipWithError("ffmpeg failed");
        frames += size.frames;
    }
    SetFrames(state, frames);
    std::error_code error;
    const auto fileBytes = std::filesystem::file_size(out, error);
    state.counters["bytes_per_frame"] = error || frames == 0 ? 0 : double(fileBytes) / double(size.frames);
    std::remove(out.c_str());
}

// The frame's RGB pictures as the packed DIBs a host hands over (24 bits, bottom-up).
struct Dib {
    void *bytes = nullptr;
    int32_t size = 0;
};
const std::vector<Dib> &Dibs() {
    static const std::vector<Dib> dibs = [] {
        std::vector<Dib> all;
        for (const std::vector<uint8_t> &rgb : Pictures(kSizes[0])) {
            Dib dib;
            dib.bytes = QTLayerPackedDIBFromRGB(kSizes[0].width, kSizes[0].height, rgb.data(), &dib.size);
            all.push_back(dib);
        }
        return all;
    }();
    return dibs;
}

enum class DrawingStep { ToPicture, Draw, Both, Copy };

// One step of the drawing path per frame, into a 24-bit world (a new video track's depth).
void DrawingRun(benchmark::State &state, DrawingStep step) {
    const int kWidth = kSizes[0].width, kHeight = kSizes[0].height;
    Rect frame{0, 0, int16_t(kHeight), int16_t(kWidth)};
    GWorldPtr world = nullptr;
    if (QTNewGWorld(&world, 24, &frame, nullptr, nullptr, 0) != noErr)
        return state.SkipWithError("no graphics world");
    const std::vector<Dib> &dibs = Dibs();  // made before the clock starts
    std::vector<PicHandle> pictures;
    if (step == DrawingStep::Draw)
        for (const Dib &dib : dibs)
            pictures.push_back(QTLayerPackedDIBToDrawingPicture(dib.bytes, dib.size));
    PixMapHandle pixels = GetGWorldPixMap(world);
    LockPixels(pixels);
    uint8_t *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pixels));
    const int32_t rowBytes = GetPixRowBytes(pixels);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    int64_t n = 0;
    for (auto _ : state) {
        const size_t index = size_t(n++ % kSizes[0].distinct);
        const Dib &dib = dibs[index];
        switch (step) {
        case DrawingStep::ToPicture: KillPicture(QTLayerPackedDIBToDrawingPicture(dib.bytes, dib.size)); break;
        case DrawingStep::Draw: DrawPicture(pictures[index], &frame); break;
        case DrawingStep::Both:
            if (PicHandle picture = QTLayerPackedDIBToDrawingPicture(dib.bytes, dib.size)) {
                EraseRect(&frame);
                DrawPicture(picture, &frame);
                KillPicture(picture);
            }
            break;
        case DrawingStep::Copy: {
            const std::vector<uint8_t> &rgb = Pictures(kSizes[0])[index];
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(base + size_t(y) * rowBytes, &rgb[size_t(y) * kWidth * 3], size_t(kWidth) * 3);
            break;
        }
        }
        if (QDError() != noErr)
            state.SkipWithError("drawing failed");
        benchmark::DoNotOptimize(base);
        benchmark::ClobberMemory();
    }
    SetFrames(state, n);
    SetGWorld(savedPort, savedDevice);
    UnlockPixels(pixels);
    for (PicHandle picture : pictures)
        KillPicture(picture);
    DisposeGWorld(world);
}

// The typical request: a new track of the codec, one AppendPicture per frame.
void AppendPictureRun(benchmark::State &state, const Codec &codec, const FrameSize &size) {
    bench::AppendingTrack track(ScratchPath((std::string("append_") + codec.label + size.Label() + ".mov").c_str()),
                                codec.type, size.width, size.height, Pictures(size));
    if (!track.Error().empty())
        return state.SkipWithError(track.Error().c_str());
    int64_t n = 0;
    for (auto _ : state)
        if (!track.Append(size_t(n++)))
            state.SkipWithError(track.Error().c_str());
    SetFrames(state, n);
    const uint64_t fileBytes = track.Finish();
    state.counters["bytes_per_frame"] = n == 0 ? 0 : double(fileBytes) / double(n);
}

// AppendPicture, the layer's writer alone on the layer's threads, and that writer with each frame
// appended to a file as AppendPicture's samples are, in turns of a few frames each, so that the
// machine's load, which shifts from second to second here, weighs on all alike.
constexpr int kTurnFrames = 10;
void TurnsRun(benchmark::State &state, const Codec &codec, const FrameSize &size) {
    bench::AppendingTrack track(ScratchPath((std::string("turns_") + codec.label + size.Label() + ".mov").c_str()),
                                codec.type, size.width, size.height, Pictures(size));
    if (!track.Error().empty())
        return state.SkipWithError(track.Error().c_str());
    BareWriter writer(codec, size, int(QTLayerGetThreads()));
    AppendedFile file(ScratchPath((std::string("turns_") + codec.label + size.Label() + ".bin").c_str()));
    using Clock = std::chrono::steady_clock;
    Clock::duration appending{}, writing{}, filing{};
    size_t n = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kTurnFrames; ++i)
            if (!track.Append(n + size_t(i)))
                state.SkipWithError(track.Error().c_str());
        const Clock::time_point appended = Clock::now();
        for (int i = 0; i < kTurnFrames; ++i)
            writer.Write(n + size_t(i));
        const Clock::time_point written = Clock::now();
        for (int i = 0; i < kTurnFrames; ++i) {
            const size_t bytes = writer.Write(n + size_t(i));
            if (!file.Append(writer.Bytes(), bytes))
                state.SkipWithError("the scratch file refused a frame");
        }
        filing += Clock::now() - written;
        writing += written - appended;
        appending += appended - start;
        n += kTurnFrames;
    }
    const double frames = double(n);
    state.counters["append_fps"] = frames / std::chrono::duration<double>(appending).count();
    state.counters["writer_fps"] = frames / std::chrono::duration<double>(writing).count();
    state.counters["filed_fps"] = frames / std::chrono::duration<double>(filing).count();
}

// Collects frames per second and bytes per frame by codec, size and peer, and prints the ratios after
// the usual report.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.real_accumulated_time <= 0)
                continue;
            const std::string &name = run.run_name.function_name;  // "peer/codec@size" as registered
            const size_t slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            const std::string key = name.substr(slash + 1), peer = name.substr(0, slash);
            if (peer == "turns") {
                turns_[key] = {run.counters.at("append_fps").value, run.counters.at("writer_fps").value,
                               run.counters.at("filed_fps").value};
                continue;
            }
            const auto frames = run.counters.find("frames");
            if (frames == run.counters.end())
                continue;
            fps_[key][peer] = frames->second.value / run.real_accumulated_time;
            const auto bytes = run.counters.find("bytes_per_frame");
            if (bytes != run.counters.end())
                bytes_[key][peer] = bytes->second.value;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        auto value = [](const std::map<std::string, double> &row, const char *key) {
            const auto found = row.find(key);
            return found == row.end() ? 0.0 : found->second;
        };
        auto ratio = [](double a, double b) {
            char text[32];
            if (a > 0 && b > 0)
                std::snprintf(text, sizeof text, "%8.2f", a / b);
            else
                std::snprintf(text, sizeof text, "%8s", "-");
            return std::string(text);
        };
        std::printf(
            "\nlayer threads: %d. fps = frames per second; ratios are ours over the peer's (higher is better,\n"
            "bytes: lower is better). lib = a bare libavcodec loop on one thread, libN on the layer's threads;\n"
            "for jpeg and png they are the layer's own writer alone, and the -lavc rows have libavcodec's encoder.\n",
            int(QTLayerGetThreads()));
        for (const FrameSize &size : kSizes) {
            std::printf("\n%s\n%-6s %8s %8s %8s %8s %8s %8s | %8s %8s %8s %8s | %8s %8s %8s | %8s %8s\n",
                        size.Label().c_str(), "codec", "append", "layer", "ff-1t", "ffmpeg", "lib", "libN", "app/ff1t",
                        "app/ff", "app/lib", "app/libN", "lay/ff1t", "lay/ff", "lay/libN", "B app/ff", "B app/lib");
            for (const Codec &codec : kCodecs) {
                const std::string key = std::string(codec.label) + "@" + size.Label();
                const auto &row = fps_[key];
                const auto &bytes = bytes_[key];
                const bool writer = row.count("writer") != 0;
                const char *bare = writer ? "writer" : "libavcodec",
                           *bareN = writer ? "writer_threads" : "libavcodec_threads";
                const double append = value(row, "AppendPicture"), layer = value(row, "layer"),
                             ff1 = value(row, "ffmpeg_1thread"), ff = value(row, "ffmpeg"), lib = value(row, bare),
                             libN = value(row, bareN);
                std::printf("%-6s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f | %s %s %s %s | %s %s %s | %s %s\n", codec.label,
                            append, layer, ff1, ff, lib, libN, ratio(append, ff1).c_str(), ratio(append, ff).c_str(),
                            ratio(append, lib).c_str(), ratio(append, libN).c_str(), ratio(layer, ff1).c_str(),
                            ratio(layer, ff).c_str(), ratio(layer, libN).c_str(),
                            ratio(value(bytes, "AppendPicture"), value(bytes, "ffmpeg")).c_str(),
                            ratio(value(bytes, "layer"), value(bytes, bare)).c_str());
                if (writer) {
                    // libavcodec's encoder for reference, against the same AppendPicture and layer figures.
                    const double lavc = value(row, "libavcodec"), lavcN = value(row, "libavcodec_threads");
                    std::printf("%-9s %5s %8s %8s %8s %8.1f %8.1f | %8s %8s %s %s | %8s %8s %s | %8s %s\n",
                                (std::string(codec.label) + "-lavc").c_str(), "", "", "", "", lavc, lavcN, "", "",
                                ratio(append, lavc).c_str(), ratio(append, lavcN).c_str(), "", "",
                                ratio(layer, lavcN).c_str(), "",
                                ratio(value(bytes, "layer"), value(bytes, "libavcodec")).c_str());
                }
            }
        }
        if (!turns_.empty()) {
            std::printf(
                "\nAppendPicture against the layer's writer alone on %d threads, and that writer with its\n"
                "frames appended to a file (+file), in turns of %d frames\n",
                int(QTLayerGetThreads()), kTurnFrames);
            std::printf("%-16s %10s %10s %10s | %10s %10s\n", "codec@size", "append", "writer", "+file", "app/writer",
                        "app/+file");
            for (const auto &[key, fps] : turns_)
                std::printf("%-16s %10.1f %10.1f %10.1f | %s %s\n", key.c_str(), fps.append, fps.writer, fps.filed,
                            ratio(fps.append, fps.writer).c_str(), ratio(fps.append, fps.filed).c_str());
        }
        const auto &drawing = fps_["dib"];
        if (!drawing.empty()) {
            const double toPicture = value(drawing, "dib_to_picture"), draw = value(drawing, "draw_picture"),
                         both = value(drawing, "drawing_path"), copy = value(drawing, "memcpy");
            std::printf("\ndrawing path at %s into a 24-bit world, frames per second\n", kSizes[0].Label().c_str());
            std::printf("%14s %14s %14s %14s | %12s\n", "DIB->picture", "DrawPicture", "both+erase", "memcpy",
                        "both/memcpy");
            std::printf("%14.1f %14.1f %14.1f %14.1f | %s\n", toPicture, draw, both, copy, ratio(both, copy).c_str());
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, std::map<std::string, double>> fps_;    // codec@size -> peer -> fps
    std::map<std::string, std::map<std::string, double>> bytes_;  // codec@size -> peer -> bytes per frame
    struct Turns {
        double append, writer, filed;  // frames per second
    };
    std::map<std::string, Turns> turns_;  // codec@size -> each loop's fps
};

}  // namespace

int main(int argc, char **argv) {
    std::signal(SIGPIPE, SIG_IGN);  // an ffmpeg that ends early fails its run instead of ending the bench
    for (const FrameSize &size : kSizes) {
        Pictures(size);
        for (const Codec &codec : kCodecs) {
            const std::string key = std::string(codec.label) + "@" + size.Label();
            auto timed = [&](const std::string &name, auto run, int iterations, auto... args) {
                benchmark::RegisterBenchmark((name + "/" + key).c_str(), run, args...)
                    ->Iterations(iterations)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            };
            timed("AppendPicture", AppendPictureRun, size.frames, codec, size);
            timed("layer", LayerLoop, size.frames, codec, size);
            timed("ffmpeg_1thread", FfmpegRun, 1, codec, size, true);
            timed("ffmpeg", FfmpegRun, 1, codec, size, false);
            timed("libavcodec", BareLoop, size.frames, codec, size, 1);
            timed("libavcodec_threads", BareLoop, size.frames, codec, size, int(QTLayerGetThreads()));
            if (std::strcmp(codec.type, "raw ") != 0) {
                timed("writer", WriterLoop, size.frames, codec, size, 1);
                timed("writer_threads", WriterLoop, size.frames, codec, size, int(QTLayerGetThreads()));
                timed("turns", TurnsRun, size.frames / kTurnFrames, codec, size);
            }
        }
    }
    const std::pair<const char *, DrawingStep> steps[] = {{"dib_to_picture/dib", DrawingStep::ToPicture},
                                                          {"draw_picture/dib", DrawingStep::Draw},
                                                          {"drawing_path/dib", DrawingStep::Both},
                                                          {"memcpy/dib", DrawingStep::Copy}};
    for (const auto &[name, step] : steps)
        benchmark::RegisterBenchmark(name, DrawingRun, step)
            ->Iterations(kSizes[0].frames)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!ScratchFolder().empty())
        std::filesystem::remove_all(ScratchFolder());
    return 0;
}
