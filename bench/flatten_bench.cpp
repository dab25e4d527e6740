// Flatten of a movie of about 1 GB of samples (raw video and PCM sound, made here first) against
// `cp` of the same file and against ffmpeg rewriting it with `-c copy -movflags faststart`, all in
// one run; the best of a few rounds each, the input read once beforehand so that every contestant
// reads from the page cache. `cp` is also timed followed by a sync of its copy, the cost of making
// a copy durable: Flatten syncs its file, so that is its like-for-like peer. Build and run:
//   cmake --build build/release --target bench && build/release/bin/flatten_bench [FOLDER] [MEGABYTES]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qt/quicktime.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFramesPerSecond = 30, kSoundRate = 48000, kRounds = 5;

// One timed run, after the dirty pages of earlier runs are written out (untimed), so that no run
// pays for another's writeback.
double TimeOnce(const std::function<bool()> &run) {
    sync();
    const auto start = std::chrono::steady_clock::now();
    if (!run()) {
        std::fprintf(stderr, "flatten_bench: a run failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

FSSpec Spec(const std::string &path) {
    FSSpec spec{};
    NativePathNameToFSSpec(path.c_str(), &spec, 0);
    return spec;
}

// A movie of raw 640x480 frames (each a little different) and 16-bit stereo sound beside them,
// written with the movie resource last, as a recording would be.
bool MakeInput(const std::string &path, int64_t megabytes) {
    const FSSpec spec = Spec(path);
    int16_t refNum = 0;
    Movie movie = nullptr;
    if (CreateMovieFile(&spec, kMovieFileCreator, smRoman,
                        createMovieFileDeleteCurFile | createMovieFileDontCreateResFile, &refNum, &movie) != noErr)
        return false;
    const int frameBytes = kWidth * kHeight * 3;
    const int frames = int(megabytes * 1000000 / frameBytes);
    Track video = NewMovieTrack(movie, kWidth << 16, kHeight << 16, 0);
    Media videoMedia = NewTrackMedia(video, VideoMediaType, 600, nullptr, 0);
    Track sound = NewMovieTrack(movie, 0, 0, 0x100);
    Media soundMedia = NewTrackMedia(sound, SoundMediaType, kSoundRate, nullptr, 0);
    Handle image = NewHandleClear(sizeof(ImageDescription));
    auto *d = reinterpret_cast<ImageDescription *>(*image);
    d->idSize = sizeof(ImageDescription);
    d->cType = 0x72617720;  // 'raw '
    d->width = kWidth;
    d->height = kHeight;
    d->hRes = d->vRes = 72 << 16;
    d->frameCount = 1;
    d->depth = 24;
    d->clutID = -1;
    Handle audio = NewHandleClear(sizeof(SoundDescription));
    auto *s = reinterpret_cast<SoundDescription *>(*audio);
    s->descSize = sizeof(SoundDescription);
    s->dataFormat = 0x74776F73;  // 'twos'
    s->numChannels = 2;
    s->sampleSize = 16;
    s->sampleRate = uint32_t(kSoundRate) << 16;
    Handle pixels = NewHandle(frameBytes);
    const int soundPerFrame = kSoundRate / kFramesPerSecond;
    Handle samples = NewHandleClear(soundPerFrame * 4);
    BeginMediaEdits(videoMedia);
    BeginMediaEdits(soundMedia);
    bool ok = true;
    for (int i = 0; i < frames && ok; ++i) {
        std::memset(*pixels, i & 0xFF, frameBytes);
        ok = AddMediaSample(videoMedia, pixels, 0, frameBytes, 600 / kFramesPerSecond, i == 0 ? image : nullptr, 1, 0,
                            nullptr) == noErr &&
             AddMediaSample(soundMedia, samples, 0, soundPerFrame * 4, 1, i == 0 ? audio : nullptr, soundPerFrame, 0,
                            nullptr) == noErr;
    }
    EndMediaEdits(videoMedia);
    EndMediaEdits(soundMedia);
    ok = ok && InsertMediaIntoTrack(video, 0, 0, GetMediaDuration(videoMedia), fixed1) == noErr &&
         InsertMediaIntoTrack(sound, 0, 0, GetMediaDuration(soundMedia), fixed1) == noErr;
    int16_t resId = movieInDataForkResID;
    ok = ok && AddMovieResource(movie, refNum, &resId, nullptr) == noErr;
    DisposeMovie(movie);
    CloseMovieFile(refNum);
    DisposeHandle(image);
    DisposeHandle(audio);
    DisposeHandle(pixels);
    DisposeHandle(samples);
    return ok;
}

bool Shell(const std::string &command) { return std::system(command.c_str()) == 0; }

}  // namespace

int main(int argc, char **argv) {
    const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string() + "/flatten-bench";
    const int64_t megabytes = argc > 2 ? std::atoll(argv[2]) : 1000;
    std::filesystem::create_directories(folder);
    const std::string input = folder + "/input.mov", flat = folder + "/flat.mov", copy = folder + "/copy.mov",
                      remuxed = folder + "/ffmpeg.mov";
    EnterMovies();
    std::printf("making %s with about %lld MB of samples...\n", input.c_str(), static_cast<long long>(megabytes));
    if (!MakeInput(input, megabytes))
        return 1;
    const double size = double(std::filesystem::file_size(input)) / 1e6;
    Shell("cat '" + input + "' > /dev/null");

    int16_t refNum = 0;
    Movie movie = nullptr;
    const FSSpec inputSpec = Spec(input), flatSpec = Spec(flat);
    if (OpenMovieFile(&inputSpec, &refNum, fsRdPerm) != noErr ||
        NewMovieFromFile(&movie, refNum, nullptr, nullptr, 0, nullptr) != noErr)
        return 1;
    struct Contestant {
        const char *name;
        std::function<bool()> run;
        double best = 1e30;
    };
    // Flatten syncs its file before the rename; plain cp leaves that to the file system.
    const char *const kPeer = "cp, then sync of the copy";
    std::vector<Contestant> contestants = {
        {"Flatten (fast start)",
         [&] {
             Movie made = FlattenMovieData(movie, flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData,
                                           &flatSpec, kMovieFileCreator, smRoman, createMovieFileDeleteCurFile);
             DisposeMovie(made);
             return made != nullptr;
         }},
        {"cp", [&] { return Shell("cp '" + input + "' '" + copy + "'"); }},
        {kPeer, [&] { return Shell("cp '" + input + "' '" + copy + "' && sync '" + copy + "'"); }},
        {"ffmpeg -c copy -movflags faststart",
         [&] {
             return Shell("ffmpeg -nostdin -v error -y -i '" + input + "' -map 0 -c copy -movflags faststart '" +
                          remuxed + "'");
         }},
    };
    // Rounds in turn, so that whatever else the machine does touches every contestant alike.
    for (int round = 0; round < kRounds; ++round)
        for (Contestant &c : contestants)
            c.best = std::min(c.best, TimeOnce(c.run));
    DisposeMovie(movie);
    CloseMovieFile(refNum);

    std::printf("\n%.0f MB of movie, best of %d runs each\n", size, kRounds);
    for (const Contestant &c : contestants)
        std::printf("  %-36s %8.3f s  %7.0f MB/s\n", c.name, c.best, size / c.best);
    std::printf("\nspeed of Flatten against\n");
    for (size_t i = 1; i < contestants.size(); ++i)
        std::printf("  %-36s %.2f%s\n", contestants[i].name, contestants[i].best / contestants[0].best,
                    std::string(contestants[i].name) == kPeer ? "  <- the like-for-like peer" : "");
    std::printf(
        "\nFlatten syncs its new file before renaming it into place and plain cp does not: "
        "\"%s\" is the like-for-like peer, plain cp the bound without durability.\n",
        kPeer);
    for (const std::string &path : {input, flat, copy, remuxed})
        std::filesystem::remove(path);
    return 0;
}
