// Frames per second of building a 640x480 video track, for 'raw ', 'jpeg' and 'png ', each measured
// in the same run as its peers:
//   AppendPicture  the plug-in's member, driven through the host's C API as a host program does;
//   layer          the Image Compression Manager's sequence loop alone (pixels into a world, one
//                  CompressSequenceFrame per frame);
//   ffmpeg         ffmpeg encoding the same pictures, piped in as raw frames, to a .mov with the same
//                  codec and settings (one encoder thread, like ours, and its default threading);
//   libavcodec     a bare encode loop with the same encoder and settings: the limit.
// Then AppendPicture's drawing path alone, for a host picture held as a 24-bit DIB: the DIB to a
// picture, that picture drawn into a 24-bit world, and both with the erase as AppendPicture does them,
// against a plain copy of the frame into the world, its limit.
// Ends with tables of the ratios. Build and run:
//   cmake --build build/release --target bench && build/release/bin/compress_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "qt/quicktime.h"
#include "qzhost/qzhost.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 300, kDistinct = 30;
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
const std::vector<std::vector<uint8_t>> &Pictures() {
    static const std::vector<std::vector<uint8_t>> pictures = [] {
        std::vector<std::vector<uint8_t>> all;
        uint32_t seed = 12345;
        for (int f = 0; f < kDistinct; ++f) {
            std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
            const int cx = 80 + f * 16, cy = 240 + int(120 * std::sin(f * 0.3));
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    uint8_t *p = &rgb[(size_t(y) * kWidth + x) * 3];
                    seed = seed * 1103515245u + 12345u;
                    const int noise = int(seed >> 28) - 8;
                    const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < 60 * 60;
                    const bool bar = x > 500 - f * 4 && x < 540 - f * 4 && y > 40 && y < 440;
                    p[0] = uint8_t(std::clamp(disc ? 230 : x * 255 / kWidth + noise, 0, 255));
                    p[1] = uint8_t(std::clamp(bar ? 200 : y * 255 / kHeight + noise, 0, 255));
                    p[2] = uint8_t(std::clamp(disc || bar ? 40 : 128 + noise, 0, 255));
                }
            all.push_back(std::move(rgb));
        }
        return all;
    }();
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
void LayerLoop(benchmark::State &state, const Codec &codec) {
    GWorldPtr world = nullptr;
    Rect frame{0, 0, kHeight, kWidth};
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
            const std::vector<uint8_t> &picture = Pictures()[size_t(n++ % kDistinct)];
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(base + size_t(y) * rowBytes, &picture[size_t(y) * kWidth * 3], size_t(kWidth) * 3);
            int32_t size = 0;
            HLock(data);
            if (CompressSequenceFrame(sequence, pixels, &frame, codecFlagUpdatePreviousComp, *data, &size, nullptr,
                                      nullptr) != noErr)
                state.SkipWithError("CompressSequenceFrame failed");
            HUnlock(data);
            bytes += size;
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
void BareLoop(benchmark::State &state, const Codec &codec) {
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec *encoder = avcodec_find_encoder_by_name(codec.encoder);
    AVCodecContext *ctx = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    if (ctx == nullptr)
        return state.SkipWithError("no encoder");
    ctx->width = kWidth;
    ctx->height = kHeight;
    ctx->pix_fmt = codec.format;
    ctx->time_base = AVRational{1, 30};
    ctx->thread_count = 1;
    ctx->gop_size = 1;
    if (std::strcmp(codec.encoder, "mjpeg") == 0) {
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->qmin = 1;
        ctx->global_quality = 2 * FF_QP2LAMBDA;
    }
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    SwsContext *scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGB24, kWidth, kHeight, codec.format,
                                        SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    frame->format = codec.format;
    frame->width = kWidth;
    frame->height = kHeight;
    if (avcodec_open2(ctx, encoder, nullptr) != 0 || av_frame_get_buffer(frame, 0) != 0 || scaler == nullptr) {
        state.SkipWithError("encoder did not open");
    } else {
        int64_t n = 0;
        for (auto _ : state) {
            const uint8_t *planes[1] = {Pictures()[size_t(n % kDistinct)].data()};
            const int strides[1] = {kWidth * 3};
            av_frame_make_writable(frame);
            sws_scale(scaler, planes, strides, 0, kHeight, frame->data, frame->linesize);
            frame->pts = n++;
            frame->quality = ctx->global_quality;  // what the quantiser follows, as in the layer
            if (avcodec_send_frame(ctx, frame) != 0 || avcodec_receive_packet(ctx, packet) != 0)
                state.SkipWithError("encode failed");
            av_packet_unref(packet);
        }
        SetFrames(state, n);
    }
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

// ffmpeg writing a .mov of kFrames pictures piped in as raw RGB; start-up included, as a user sees it.
void FfmpegRun(benchmark::State &state, const Codec &codec, bool oneThread) {
    const std::string out = ScratchPath((std::string("ffmpeg_") + codec.label + ".mov").c_str());
    const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgb24 -s " + std::to_string(kWidth) +
                                "x" + std::to_string(kHeight) + " -r 30 -i - " + codec.ffmpegArgs +
                                (oneThread ? " -threads 1 " : " ") + "'" + out + "'";
    int64_t frames = 0;
    for (auto _ : state) {
        FILE *pipe = popen(command.c_str(), "w");
        if (pipe == nullptr)
            return state.SkipWithError("ffmpeg did not start");
        for (int i = 0; i < kFrames; ++i)
            fwrite(Pictures()[size_t(i % kDistinct)].data(), 1, size_t(kWidth) * kHeight * 3, pipe);
        if (pclose(pipe) != 0)
            return state.SkipWithError("ffmpeg failed");
        frames += kFrames;
    }
    SetFrames(state, frames);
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
        for (const std::vector<uint8_t> &rgb : Pictures()) {
            Dib dib;
            dib.bytes = QTLayerPackedDIBFromRGB(kWidth, kHeight, rgb.data(), &dib.size);
            all.push_back(dib);
        }
        return all;
    }();
    return dibs;
}

enum class DrawingStep { ToPicture, Draw, Both, Copy };

// One step of the drawing path per frame, into a 24-bit world (a new video track's depth).
void DrawingRun(benchmark::State &state, DrawingStep step) {
    Rect frame{0, 0, kHeight, kWidth};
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
        const size_t index = size_t(n++ % kDistinct);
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
            const std::vector<uint8_t> &rgb = Pictures()[index];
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

qzh_value Integer(int32_t v) {
    qzh_value value{};
    value.kind = QZH_INTEGER;
    value.integer = v;
    return value;
}
qzh_value Double(double v) {
    qzh_value value{};
    value.kind = QZH_DOUBLE;
    value.number = v;
    return value;
}
qzh_value String(const char *text) {
    qzh_value value{};
    value.kind = QZH_STRING;
    value.bytes = const_cast<char *>(text);
    value.length = int32_t(std::strlen(text));
    return value;
}
qzh_value Object(qzh_object *object) {
    qzh_value value{};
    value.kind = QZH_OBJECT;
    value.object = object;
    return value;
}

// The typical request at 640x480: a new track of the codec, one AppendPicture per frame.
void AppendPictureRun(benchmark::State &state, const Codec &codec) {
    qzh_options options;
    qzh_options_init(&options);
    options.plugin_path = QZQT_PLUGIN_PATH;
    char error[512] = "";
    qzh_host *host = qzh_host_new(&options, error, sizeof error);
    if (host == nullptr)
        return state.SkipWithError(error);
    const std::string path = ScratchPath((std::string("append_") + codec.label + ".mov").c_str());
    std::vector<qzh_object *> pictures;
    for (const std::vector<uint8_t> &rgb : Pictures())
        pictures.push_back(qzh_picture_from_rgb(host, kWidth, kHeight, rgb.data()));
    qzh_value folderArgs[] = {String(path.c_str())};
    qzh_value folder{}, movie{}, track{};
    qzh_value trackArgs[] = {Integer(kWidth), Integer(kHeight), Double(30.0)};
    const qzh_value type = String(codec.type);
    const bool ready = qzh_new(host, "FolderItem", folderArgs, 1, &folder) == QZH_OK &&
                       qzh_call(host, folder.object, "CreateMovie", nullptr, 0, &movie) == QZH_OK && movie.object &&
                       qzh_call(host, movie.object, "NewVideoTrack", trackArgs, 3, &track) == QZH_OK && track.object &&
                       qzh_set(host, track.object, "CompressionType", &type) == QZH_OK;
    if (!ready) {
        state.SkipWithError((std::string("no video track: ") + qzh_error(host)).c_str());
    } else {
        int64_t n = 0;
        for (auto _ : state) {
            qzh_value args[] = {Object(pictures[size_t(n++ % kDistinct)])};
            qzh_value result{};
            if (qzh_call(host, track.object, "AppendPicture", args, 1, &result) != QZH_OK)
                state.SkipWithError((std::string("AppendPicture: ") + qzh_error(host)).c_str());
            qzh_value_clear(&result);
        }
        SetFrames(state, n);
    }
    qzh_value_clear(&track);  // the destructor puts the frames into the track
    qzh_value_clear(&movie);
    qzh_value_clear(&folder);
    for (qzh_object *picture : pictures)
        if (picture)
            qzh_release(picture);
    qzh_host_free(host);
    std::remove(path.c_str());
}

// Collects frames per second by codec and peer, and prints the ratios after the usual report.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.real_accumulated_time <= 0)
                continue;
            const auto frames = run.counters.find("frames");
            if (frames == run.counters.end())
                continue;
            const std::string &name = run.run_name.function_name;  // "peer/codec" as registered
            const size_t slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            fps_[name.substr(slash + 1)][name.substr(0, slash)] = frames->second.value / run.real_accumulated_time;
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
                std::snprintf(text, sizeof text, "%9.2f", a / b);
            else
                std::snprintf(text, sizeof text, "%9s", "-");
            return std::string(text);
        };
        std::printf("\nframes per second at %dx%d, and ratios (higher is better for us)\n", kWidth, kHeight);
        std::printf("%-6s %10s %10s %10s %10s %10s | %9s %9s %9s | %9s %9s %9s\n", "codec", "append", "layer",
                    "ffmpeg-1t", "ffmpeg", "libavcodec", "app/ff1t", "app/ff", "app/lib", "lay/ff1t", "lay/ff",
                    "lay/lib");
        for (const Codec &codec : kCodecs) {
            const auto &row = fps_[codec.label];
            const double append = value(row, "AppendPicture"), layer = value(row, "layer"),
                         ff1 = value(row, "ffmpeg_1thread"), ff = value(row, "ffmpeg"), lib = value(row, "libavcodec");
            std::printf("%-6s %10.1f %10.1f %10.1f %10.1f %10.1f | %s %s %s | %s %s %s\n", codec.label, append, layer,
                        ff1, ff, lib, ratio(append, ff1).c_str(), ratio(append, ff).c_str(), ratio(append, lib).c_str(),
                        ratio(layer, ff1).c_str(), ratio(layer, ff).c_str(), ratio(layer, lib).c_str());
        }
        const auto &drawing = fps_["dib"];
        if (!drawing.empty()) {
            const double toPicture = value(drawing, "dib_to_picture"), draw = value(drawing, "draw_picture"),
                         both = value(drawing, "drawing_path"), copy = value(drawing, "memcpy");
            std::printf("\ndrawing path at %dx%d into a 24-bit world, frames per second\n", kWidth, kHeight);
            std::printf("%14s %14s %14s %14s | %12s\n", "DIB->picture", "DrawPicture", "both+erase", "memcpy",
                        "both/memcpy");
            std::printf("%14.1f %14.1f %14.1f %14.1f | %s\n", toPicture, draw, both, copy, ratio(both, copy).c_str());
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, std::map<std::string, double>> fps_;  // codec -> peer -> fps
};

}  // namespace

int main(int argc, char **argv) {
    Pictures();
    for (const Codec &codec : kCodecs) {
        const std::string label = codec.label;
        benchmark::RegisterBenchmark(("AppendPicture/" + label).c_str(), AppendPictureRun, codec)
            ->Iterations(kFrames)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("layer/" + label).c_str(), LayerLoop, codec)
            ->Iterations(kFrames)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ffmpeg_1thread/" + label).c_str(), FfmpegRun, codec, true)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ffmpeg/" + label).c_str(), FfmpegRun, codec, false)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libavcodec/" + label).c_str(), BareLoop, codec)
            ->Iterations(kFrames)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    const std::pair<const char *, DrawingStep> steps[] = {{"dib_to_picture/dib", DrawingStep::ToPicture},
                                                          {"draw_picture/dib", DrawingStep::Draw},
                                                          {"drawing_path/dib", DrawingStep::Both},
                                                          {"memcpy/dib", DrawingStep::Copy}};
    for (const auto &[name, step] : steps)
        benchmark::RegisterBenchmark(name, DrawingRun, step)
            ->Iterations(kFrames)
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
