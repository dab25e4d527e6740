// Memory of building a long movie: 10,000 frames appended through AppendPicture, driven through the
// host's C API as a host program does, with the process's resident memory read after 1,000 frames
// and after the last. The peer is ffmpeg encoding the same frames piped in as raw RGB, whose peak
// resident memory the kernel reports when it ends. Build and run:
//   cmake --build build/release --target bench && build/release/bin/memory_bench [FRAMES]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_host.h"

namespace {

struct Case {
    const char *type;        // QuickTime codec type
    int width, height;       // raw frames are kept small so that the run writes little
    const char *ffmpegArgs;  // the same encoder on ffmpeg's command line
};

const Case kCases[] = {
    {"jpeg", 320, 240, "-c:v mjpeg -q:v 2 -pix_fmt yuvj444p"},
    {"png ", 320, 240, "-c:v png -pix_fmt rgb24"},
    {"raw ", 160, 120, "-c:v rawvideo -pix_fmt rgb24"},
};
constexpr int kDistinct = 30;

// Resident memory of this process in KiB, from /proc.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

std::vector<std::vector<uint8_t>> Pictures(const Case &c) {
    std::vector<std::vector<uint8_t>> pictures(kDistinct);
    uint32_t seed = 7;
    for (int f = 0; f < kDistinct; ++f) {
        pictures[f].resize(size_t(c.width) * c.height * 3);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                uint8_t *p = &pictures[f][(size_t(y) * c.width + x) * 3];
                p[0] = uint8_t(x + f * 8);
                p[1] = uint8_t(y * 2 + (seed >> 29));
                p[2] = uint8_t((x ^ y) + f);
            }
    }
    return pictures;
}

// Resident memory after 1,000 frames and after the last, in KiB; false when the movie was not made.
bool AppendRun(const Case &c, int frames, const std::string &path, long *atThousand, long *atEnd) {
    bench::AppendingTrack track(path, c.type, c.width, c.height, Pictures(c));
    bool ok = track.Error().empty();
    for (int n = 0; ok && n < frames; ++n) {
        ok = track.Append(size_t(n));
        if (n + 1 == 1000)
            *atThousand = ResidentKiB();
        if (n % 1000 == 999) {
            std::fprintf(stderr, "\r  %s %d frames", c.type, n + 1);
            std::fflush(stderr);
        }
    }
    std::fprintf(stderr, "\n");
    *atEnd = ResidentKiB();
    if (!ok)
        std::fprintf(stderr, "%s\n", track.Error().c_str());
    return ok;
}

// ffmpeg's peak resident memory in KiB encoding the same frames, or -1.
long FfmpegPeakKiB(const Case &c, int frames, const std::string &path) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string command = "exec ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgb24 -s " + size +
                                " -r 30 -i - " + c.ffmpegArgs + " '" + path + "'";
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[0], 0);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeEnds[0]);
    const std::vector<std::vector<uint8_t>> pictures = Pictures(c);
    bool written = child > 0;
    for (int n = 0; written && n < frames; ++n) {
        const std::vector<uint8_t> &rgb = pictures[size_t(n % kDistinct)];
        written = write(pipeEnds[1], rgb.data(), rgb.size()) == ssize_t(rgb.size());
    }
    close(pipeEnds[1]);
    int status = 0;
    struct rusage usage {};
    if (child <= 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        !written)
        return -1;
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv) {
    std::signal(SIGPIPE, SIG_IGN);  // an ffmpeg that ends early fails its run instead of ending the bench
    const int frames = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 10000;
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qz_memory_bench_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    std::printf("resident memory over %d frames appended, KiB\n", frames);
    std::printf("%-6s %9s %9s %9s %8s %11s %9s\n", "codec", "size", "at 1000", "at end", "growth", "ffmpeg peak",
                "end/ffm");
    const long baseline = ResidentKiB();
    for (const Case &c : kCases) {
        long atThousand = 0, atEnd = 0;
        const std::string ours = dir + "/ours.mov", theirs = dir + "/ffmpeg.mov";
        const bool ok = AppendRun(c, frames, ours, &atThousand, &atEnd);
        const long peer = FfmpegPeakKiB(c, frames, theirs);
        std::filesystem::remove(ours);
        std::filesystem::remove(theirs);
        if (!ok)
            return 1;
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        std::printf("%-6s %9s %9ld %9ld %8ld %11ld %9.2f\n", c.type, size.c_str(), atThousand, atEnd,
                    atEnd - atThousand, peer, peer > 0 ? double(atEnd) / double(peer) : 0.0);
    }
    std::printf(
        "\nbaseline before the first host: %ld KiB. growth = from 1,000 frames to the end (flat: a few\n"
        "hundred KiB for the sample table); end/ffm = ours at the end over ffmpeg's peak (lower is better).\n",
        baseline);
    std::filesystem::remove_all(dir);
    return 0;
}
