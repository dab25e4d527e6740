// Opening long sound files through the movie importer against ffprobe counting their packets, which
// reads the same file once through the same demuxer: a one-hour WAV and a one-hour MP3, made by ffmpeg
// on first use and kept in the build folder. Prints the median of three runs of each and their ratio
// (below 1: the import is faster). Build and run:
//   cmake --build build/release --target bench && build/release/bin/import_bench [minutes]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qt/quicktime.h"

namespace {

double Seconds(const std::chrono::steady_clock::duration &d) { return std::chrono::duration<double>(d).count(); }

template <class Run>
double Median(Run run) {
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(Seconds(std::chrono::steady_clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times[1];
}

// Opens the file as a movie and reads its length; the number of samples goes to *samples.
bool Import(const std::string &path, int32_t *samples) {
    FSSpec spec;
    int16_t refNum = 0;
    if (NativePathNameToFSSpec(path.c_str(), &spec, 0) != noErr || OpenMovieFile(&spec, &refNum, fsRdPerm) != noErr)
        return false;
    Movie movie = nullptr;
    int16_t resId = 0;
    const bool opened = NewMovieFromFile(&movie, refNum, &resId, nullptr, 0, nullptr) == noErr;
    if (opened) {
        *samples = GetMediaSampleCount(GetTrackMedia(GetMovieIndTrack(movie, 1)));
        DisposeMovie(movie);
    }
    CloseMovieFile(refNum);
    return opened;
}

}  // namespace

int main(int argc, char **argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    if (minutes <= 0 || EnterMovies() != noErr)
        return 1;
    const std::string folder = std::filesystem::current_path().string();
    const std::string length = std::to_string(minutes * 60);
    struct File {
        std::string name, encode;
    } files[] = {
        {"import_bench_" + length + "s.wav", "-c:a pcm_s16le"},
        {"import_bench_" + length + "s.mp3", "-c:a libmp3lame -b:a 64k"},
    };
    std::printf("%-28s %12s %12s %12s %8s\n", "file", "samples", "import s", "ffprobe s", "ratio");
    for (const File &file : files) {
        const std::string path = folder + "/" + file.name;
        if (!std::filesystem::exists(path)) {
            const std::string make =
                "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + length + " " +
                file.encode + " '" + path + "'";
            if (std::system(make.c_str()) != 0)
                return 1;
        }
        int32_t samples = 0;
        bool ok = true;
        const double import = Median([&] { ok = ok && Import(path, &samples); });
        const std::string probe = "ffprobe -v error -show_streams -count_packets '" + path + "' > /dev/null";
        const double ffprobe = Median([&] { ok = ok && std::system(probe.c_str()) == 0; });
        if (!ok)
            return 1;
        std::printf("%-28s %12d %12.3f %12.3f %8.2f\n", file.name.c_str(), samples, import, ffprobe, import / ffprobe);
    }
    return 0;
}
