// Frames per second of reading a 1920x1080 H.264 movie, each figure against its peer measured in the
// same run, through EditableMovie's Picture as a host program reads it (the host's C API: Position
// set, Picture got, the picture let go) and through the layer's GetMoviePict:
//   in order   every frame, first to last, against `ffmpeg -i F -f null -` (start-up included) with
//              its default threads;
//   at random  50 positions, against seeking and decoding with libavformat and libavcodec in this
//              process with their default threads.
// Two movies: one without B-frames and one with them (frames decoded in another order than shown).
// Build and run:
//   cmake --build --preset release --target bench && build/release/bin/read_bench
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_host.h"
#include "qt/quicktime.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

using host_values::Dbl;
using host_values::Str;

constexpr int kFrames = 150, kRate = 30, kRandomReads = 50;

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Opened {
    int16_t refNum = 0;
    Movie movie = nullptr;
};

Opened Open(const std::string &path) {
    Opened opened;
    FSSpec spec;
    int16_t resId = 0;
    if (NativePathNameToFSSpec(path.c_str(), &spec, 0) != noErr ||
        OpenMovieFile(&spec, &opened.refNum, fsRdPerm) != noErr ||
        NewMovieFromFile(&opened.movie, opened.refNum, &resId, nullptr, newMovieActive, nullptr) != noErr)
        opened.movie = nullptr;
    return opened;
}

void Close(Opened &opened) {
    DisposeMovie(opened.movie);
    CloseMovieFile(opened.refNum);
}

// Frames per second of GetMoviePict at the middle of each frame, in the order given.
double OursAt(const std::string &path, const std::vector<int> &frames) {
    Opened opened = Open(path);
    if (opened.movie == nullptr)
        return 0;
    const TimeValue scale = GetMovieTimeScale(opened.movie);
    const auto start = Clock::now();
    for (int frame : frames) {
        PicHandle picture = GetMoviePict(opened.movie, TimeValue((2 * int64_t(frame) + 1) * scale / (2 * kRate)));
        if (picture == nullptr) {
            Close(opened);
            return 0;
        }
        KillPicture(picture);
    }
    const double elapsed = Seconds(start);
    Close(opened);
    return double(frames.size()) / elapsed;
}

// Frames per second of the Picture property at the middle of each frame, in the order given, on a
// movie opened as a host program opens it.
double PictureAt(const std::string &path, const std::vector<int> &frames) {
    std::string error;
    qzh_host *host = bench::NewHost(error);
    if (host == nullptr) {
        std::fprintf(stderr, "no host: %s\n", error.c_str());
        return 0;
    }
    qzh_value folderArgs[] = {Str(path)};
    qzh_value folder{}, movie{};
    double fps = 0;
    if (qzh_new(host, "FolderItem", folderArgs, 1, &folder) == QZH_OK &&
        qzh_call(host, folder.object, "OpenEditableMovie", nullptr, 0, &movie) == QZH_OK && movie.object) {
        const auto start = Clock::now();
        bool ok = true;
        for (int frame : frames) {
            const qzh_value position = Dbl((2.0 * frame + 1) / (2.0 * kRate));
            qzh_value picture{};
            ok = qzh_set(host, movie.object, "Position", &position) == QZH_OK &&
                 qzh_get(host, movie.object, "Picture", &picture) == QZH_OK && picture.kind == QZH_OBJECT &&
                 picture.object != nullptr;
            qzh_value_clear(&picture);
            if (!ok)
                break;
        }
        fps = ok ? double(frames.size()) / Seconds(start) : 0;
    }
    qzh_value_clear(&movie);
    qzh_value_clear(&folder);
    qzh_host_free(host);
    return fps;
}

double FfmpegInOrder(const std::string &path) {
    const auto start = Clock::now();
    const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return 0;
    return kFrames / Seconds(start);
}

// libavformat seeking to the key frame before each position and libavcodec decoding up to it.
double LibavAt(const std::string &path, const std::vector<int> &frames) {
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0)
        return 0;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVStream *stream = index >= 0 ? format->streams[index] : nullptr;
    const AVCodec *codec = stream ? avcodec_find_decoder(stream->codecpar->codec_id) : nullptr;
    AVCodecContext *context = codec ? avcodec_alloc_context3(codec) : nullptr;
    double fps = 0;
    if (context && avcodec_parameters_to_context(context, stream->codecpar) == 0 &&
        (context->thread_count = 0, avcodec_open2(context, codec, nullptr) == 0)) {
        AVPacket *packet = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        const auto start = Clock::now();
        bool ok = true;
        for (int wanted : frames) {
            const int64_t target = av_rescale_q(wanted, AVRational{1, kRate}, stream->time_base) +
                                   (stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time);
            avcodec_flush_buffers(context);
            if (av_seek_frame(format, index, target, AVSEEK_FLAG_BACKWARD) < 0) {
                ok = false;
                break;
            }
            bool found = false, draining = false;
            while (!found) {
                if (!draining) {
                    const int read = av_read_frame(format, packet);
                    if (read < 0) {
                        draining = true;
                        avcodec_send_packet(context, nullptr);
                    } else {
                        if (packet->stream_index == index)
                            avcodec_send_packet(context, packet);
                        av_packet_unref(packet);
                    }
                }
                int received;
                while ((received = avcodec_receive_frame(context, frame)) == 0) {
                    found = found || frame->best_effort_timestamp >= target;
                    av_frame_unref(frame);
                }
                if (draining && received == AVERROR_EOF)
                    break;
            }
            ok = ok && found;
        }
        fps = ok ? double(frames.size()) / Seconds(start) : 0;
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return fps;
}

void Row(const char *what, double ours, double theirs) {
    std::printf("%-56s %10.1f %10.1f %9.2f\n", what, ours, theirs, ours > 0 && theirs > 0 ? ours / theirs : 0.0);
}

}  // namespace

int main() {
    char pattern[] = "/tmp/qzqt_read_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const std::string folder = pattern;
    struct Source {
        const char *label;
        const char *options;
    } sources[] = {{"no B-frames", "-bf 0"}, {"B-frames", ""}};
    std::vector<int> inOrder, random;
    for (int i = 0; i < kFrames; ++i)
        inOrder.push_back(i);
    std::mt19937 generator(7);
    for (int i = 0; i < kRandomReads; ++i)
        random.push_back(int(generator() % kFrames));
    std::printf("1920x1080 H.264 (libx264 veryfast, key frame every 60), %d frames; frames per second\n", kFrames);
    std::printf("%-56s %10s %10s %9s\n", "", "ours", "peer", "ratio");
    for (const Source &source : sources) {
        const std::string path = folder + "/" + (source.options[0] ? "nob" : "b") + ".mov";
        const std::string make =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=" + std::to_string(kRate) +
            " -frames:v " + std::to_string(kFrames) + " -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p " +
            source.options + " '" + path + "'";
        if (std::system(make.c_str()) != 0)
            return 1;
        const std::string label = std::string(" (") + source.label + ")";
        const double ffmpeg = FfmpegInOrder(path), libav = LibavAt(path, random);
        Row(("Picture in order" + label + " vs ffmpeg -f null").c_str(), PictureAt(path, inOrder), ffmpeg);
        Row(("GetMoviePict in order" + label + " vs ffmpeg -f null").c_str(), OursAt(path, inOrder), ffmpeg);
        Row(("Picture 50 at random" + label + " vs libavformat").c_str(), PictureAt(path, random), libav);
        Row(("GetMoviePict 50 at random" + label + " vs libavformat").c_str(), OursAt(path, random), libav);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
