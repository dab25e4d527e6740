// Movies for the editing tests: raw video whose every frame is one flat colour naming its number,
// PCM sound of one constant level, and what the layer and ffmpeg show of them.
#pragma once

#include <sys/stat.h>

#include <cstring>

#include "movie_support.h"

namespace editing_test {

constexpr OSType kRaw = 0x72617720;   // 'raw '
constexpr OSType kTwos = 0x74776F73;  // 'twos'
constexpr int kSide = 16;

// The red level of frame `n` of movie `movie` (0 or 1): far apart, so a mean tells them apart.
inline int LevelOf(int movie, int n) { return movie * 128 + n * 8 + 4; }

inline Handle ImageDescriptionFor(int16_t side) {
    Handle h = NewHandleClear(sizeof(ImageDescription));
    auto *d = reinterpret_cast<ImageDescription *>(*h);
    d->idSize = sizeof(ImageDescription);
    d->cType = kRaw;
    d->width = d->height = side;
    d->hRes = d->vRes = 72 << 16;
    d->frameCount = 1;
    d->depth = 24;
    d->clutID = -1;
    return h;
}

// A video track of `frames` frames of `frameDuration` media units each.
inline Track AddVideoTrack(Movie movie, int which, int frames, TimeScale mediaScale, TimeValue frameDuration) {
    Track track = NewMovieTrack(movie, kSide << 16, kSide << 16, 0);
    Media media = NewTrackMedia(track, VideoMediaType, mediaScale, nullptr, 0);
    BeginMediaEdits(media);
    Handle description = ImageDescriptionFor(kSide);
    for (int n = 0; n < frames; ++n) {
        std::string pixels;
        for (int i = 0; i < kSide * kSide; ++i)
            pixels += {char(LevelOf(which, n)), char(200), char(40)};
        Handle data = NewHandle(Size(pixels.size()));
        std::memcpy(*data, pixels.data(), pixels.size());
        EXPECT_EQ(AddMediaSample(media, data, 0, uint32_t(pixels.size()), frameDuration, description, 1, 0, nullptr),
                  noErr);
        DisposeHandle(data);
    }
    DisposeHandle(description);
    EndMediaEdits(media);
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), fixed1), noErr);
    return track;
}

// 16-bit big-endian mono PCM at `rate`, every sample at `level`.
inline Track AddSoundTrack(Movie movie, int rate, double seconds, int16_t level) {
    Track track = NewMovieTrack(movie, 0, 0, 0x100);
    Media media = NewTrackMedia(track, SoundMediaType, rate, nullptr, 0);
    BeginMediaEdits(media);
    Handle h = NewHandleClear(sizeof(SoundDescription));
    auto *d = reinterpret_cast<SoundDescription *>(*h);
    d->descSize = sizeof(SoundDescription);
    d->dataFormat = kTwos;
    d->numChannels = 1;
    d->sampleSize = 16;
    d->sampleRate = uint32_t(rate) << 16;
    const int count = int(seconds * rate);
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += {char(uint16_t(level) >> 8), char(level & 0xFF)};
    Handle data = NewHandle(Size(bytes.size()));
    std::memcpy(*data, bytes.data(), bytes.size());
    EXPECT_EQ(AddMediaSample(media, data, 0, uint32_t(bytes.size()), 1, h, count, 0, nullptr), noErr);
    DisposeHandle(data);
    DisposeHandle(h);
    EndMediaEdits(media);
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), fixed1), noErr);
    return track;
}

// A new movie file at `path` with time scale `scale`, kept open for writing.
struct BuiltMovie {
    int16_t refNum = 0;
    Movie movie = nullptr;
    std::string path;

    BuiltMovie() = default;
    BuiltMovie(const std::string &where, TimeScale scale) : path(where) {
        const FSSpec spec = SpecOf(path);
        EXPECT_EQ(CreateMovieFile(&spec, kMovieFileCreator, smSystemScript,
                                  createMovieFileDeleteCurFile | createMovieFileDontCreateResFile, &refNum, &movie),
                  noErr);
        SetMovieTimeScale(movie, scale);
    }
    BuiltMovie(const BuiltMovie &) = delete;
    BuiltMovie &operator=(const BuiltMovie &) = delete;
    ~BuiltMovie() {
        DisposeMovie(movie);
        if (refNum != 0)
            CloseMovieFile(refNum);
    }
    void Save() {
        int16_t resId = movieInDataForkResID;
        EXPECT_EQ(AddMovieResource(movie, refNum, &resId, nullptr), noErr);
    }
};

// The mean red level the layer shows at a movie time, or -1 for nothing drawn (white).
inline int LayerLevel(Movie movie, TimeValue time) {
    PicHandle picture = GetMoviePict(movie, time);
    if (picture == nullptr)
        return -1;
    TestImage image = PicturePixels(picture);
    KillPicture(picture);
    if (image.rgb.empty())
        return -1;
    long red = 0, green = 0;
    for (size_t i = 0; i < image.rgb.size(); i += 3)
        red += image.rgb[i], green += image.rgb[i + 1];
    const long pixels = long(image.rgb.size() / 3);
    if (green / pixels > 250)
        return -1;  // white: no frame there
    return int(red / pixels);
}

// The mean red level of every frame ffmpeg shows, sampled `perSecond` times a second.
inline std::vector<int> FfmpegLevels(const std::string &path, int perSecond, bool drefs = true) {
    const std::string bytes =
        RunCommand(std::string("ffmpeg -v error ") + (drefs ? "-enable_drefs 1 " : "") + "-i '" + path +
                   "' -map 0:v:0 -vf fps=" + std::to_string(perSecond) + " -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    std::vector<int> levels;
    const size_t frame = size_t(kSide) * kSide * 3;
    for (size_t at = 0; at + frame <= bytes.size(); at += frame) {
        long red = 0;
        for (size_t i = at; i < at + frame; i += 3)
            red += uint8_t(bytes[i]);
        levels.push_back(int(red / (kSide * kSide)));
    }
    return levels;
}

// Atoms of a file, top level, as four-character codes in file order.
inline std::vector<std::string> AtomOrder(const std::string &path) {
    std::vector<std::string> order;
    for (const TopLevelAtom &atom : TopLevelAtoms(FileBytes(path)))
        order.push_back(atom.type);
    return order;
}

}  // namespace editing_test
