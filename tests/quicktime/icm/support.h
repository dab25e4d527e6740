// Helpers of the compression tests: graphics worlds filled with known pixels, a compression run
// through the layer's calls, and the frames put into a movie file that ffmpeg decodes.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "fourcc.h"
#include "moviefile/movie_file.h"
#include "qt/quicktime.h"
#include "rgb_image.h"
#include "scratch.h"
#include "test_support.h"

namespace icm_test {

// The codec types the installed codec list names, in its order.
inline std::vector<uint32_t> ListedTypes() {
    std::vector<uint32_t> types;
    CodecNameSpecListPtr list = nullptr;
    if (GetCodecNameList(&list, 0) != noErr)
        return types;
    for (int i = 0; i < list->count; ++i)
        types.push_back(list->list[i].cType);
    DisposeCodecNameList(list);
    return types;
}

using qztest::Code;

inline std::string Name(uint32_t code) { return qztest::CodeText(code); }

// A test name for a codec type: its letters and digits, '_' for the rest.
inline std::string CodecTestName(const testing::TestParamInfo<uint32_t> &info) {
    std::string name;
    for (char c : Name(info.param))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

struct Rgb {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // top-down R, G, B
};

// Smooth shapes with a moving square, so lossy codecs have something fair to work on and every
// frame differs.
inline Rgb Pattern(int32_t width, int32_t height, int32_t frame = 0) {
    Rgb image{width, height, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const bool square = x >= frame * 3 % width && x < frame * 3 % width + width / 4 && y >= height / 3 &&
                                y < height / 3 + height / 4;
            image.pixels.push_back(square ? 250 : uint8_t(x * 255 / std::max(width - 1, 1)));
            image.pixels.push_back(square ? 240 : uint8_t(y * 255 / std::max(height - 1, 1)));
            image.pixels.push_back(square ? 20 : uint8_t(128 + 100 * std::sin(x * 0.2)));
        }
    return image;
}

// Draws the image over the whole world through a picture, as the plug-in draws.
inline void Redraw(GWorldPtr world, const Rgb &image) {
    const Rect bounds{0, 0, int16_t(image.height), int16_t(image.width)};
    DrawRgbInto(world, bounds, image.width, image.height, image.pixels.data());
}

// A world of that depth showing the image.
inline GWorldPtr WorldOf(OSType format, const Rgb &image) {
    GWorldPtr world = nullptr;
    Rect bounds{0, 0, int16_t(image.height), int16_t(image.width)};
    if (QTNewGWorld(&world, format, &bounds, nullptr, nullptr, 0) != noErr)
        return nullptr;
    Redraw(world, image);
    return world;
}

inline Rgb WorldRgb(GWorldPtr world) {
    TestImage pixels = WorldPixels(world);
    return Rgb{pixels.width, pixels.height, std::move(pixels.rgb)};
}

struct Settings {
    uint32_t type = Code("raw ");
    int16_t depth = 24;
    CodecQ spatial = codecHighQuality;
    CodecQ temporal = 0;
    int32_t keyFrameRate = 30;
};

struct Compressed {
    OSErr error = noErr;
    std::vector<uint8_t> description;  // as the handle holds it
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> similarity;
    int32_t maxSize = 0;
};

// One frame of a sequence into `buffer`: its size and similarity, or an error.
using FrameStep = std::function<OSErr(int frame, GWorldPtr world, ImageSequence sequence, char *buffer, int32_t *size,
                                      uint8_t *similarity)>;

// Compresses `count` frames with a sequence begun from a world of `format` showing `first` (the
// pattern's first frame when null), each frame made by `step`.
inline Compressed CompressWith(const Settings &settings, OSType format, int32_t width, int32_t height, int count,
                               const FrameStep &step, const Rgb *first = nullptr) {
    Compressed result;
    GWorldPtr world = WorldOf(format, first != nullptr ? *first : Pattern(width, height, 0));
    if (world == nullptr) {
        result.error = paramErr;
        return result;
    }
    PixMapHandle pixels = GetGWorldPixMap(world);
    Rect frame{0, 0, int16_t(height), int16_t(width)};
    result.error = GetMaxCompressionSize(pixels, &frame, settings.depth, settings.spatial, settings.type, nullptr,
                                         &result.maxSize);
    ImageDescriptionHandle desc = NewHandleClear(86);
    ImageSequence sequence = 0;
    if (result.error == noErr)
        result.error = CompressSequenceBegin(&sequence, pixels, nullptr, &frame, nullptr, settings.depth, settings.type,
                                             nullptr, settings.spatial, settings.temporal, settings.keyFrameRate,
                                             nullptr, codecFlagUpdatePreviousComp, desc);
    std::vector<char> buffer(size_t(std::max(result.maxSize, 1)));
    for (int i = 0; i < count && result.error == noErr; ++i) {
        int32_t size = 0;
        uint8_t similarity = 99;
        result.error = step(i, world, sequence, buffer.data(), &size, &similarity);
        if (result.error == noErr) {
            result.frames.emplace_back(buffer.data(), buffer.data() + size);
            result.similarity.push_back(similarity);
        }
    }
    if (sequence != 0)
        CDSequenceEnd(sequence);
    result.description.assign(*desc, *desc + GetHandleSize(desc));
    DisposeHandle(desc);
    DisposeGWorld(world);
    return result;
}

// Compresses `count` frames of the pattern drawn into a world of `format`.
inline Compressed Compress(const Settings &settings, OSType format, int32_t width, int32_t height, int count) {
    return CompressWith(
        settings, format, width, height, count,
        [&](int i, GWorldPtr world, ImageSequence sequence, char *buffer, int32_t *size, uint8_t *similarity) {
            if (i > 0)
                Redraw(world, Pattern(width, height, i));
            Rect frame{0, 0, int16_t(height), int16_t(width)};
            return CompressSequenceFrame(sequence, GetGWorldPixMap(world), &frame, codecFlagUpdatePreviousComp, buffer,
                                         size, similarity, nullptr);
        });
}

inline const ImageDescription &Fields(const Compressed &compressed) {
    return *reinterpret_cast<const ImageDescription *>(compressed.description.data());
}

// The handle's description as a file stores it: fixed fields big-endian, the rest as it is.
inline qtmoviefile::Bytes FileDescription(const std::vector<uint8_t> &handle) {
    const ImageDescription &d = *reinterpret_cast<const ImageDescription *>(handle.data());
    qtmoviefile::Bytes out;
    auto put = [&](uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    put(uint32_t(d.idSize), 4);
    put(d.cType, 4);
    put(0, 6);
    put(1, 2);  // data reference 1: the movie's own file
    put(uint16_t(d.version), 2);
    put(uint16_t(d.revisionLevel), 2);
    put(uint32_t(d.vendor), 4);
    put(d.temporalQuality, 4);
    put(d.spatialQuality, 4);
    put(uint16_t(d.width), 2);
    put(uint16_t(d.height), 2);
    put(uint32_t(d.hRes), 4);
    put(uint32_t(d.vRes), 4);
    put(uint32_t(d.dataSize), 4);
    put(uint16_t(d.frameCount), 2);
    out.insert(out.end(), d.name, d.name + 32);
    put(uint16_t(d.depth), 2);
    put(uint16_t(d.clutID), 2);
    out.insert(out.end(), handle.begin() + 86, handle.end());
    return out;
}

using qztest::ScratchPath;

// The frames in a movie of one video track at 30 frames a second.
inline std::string WriteMovie(const Compressed &compressed, const std::string &name) {
    const ImageDescription &d = Fields(compressed);
    qtmoviefile::Movie movie = qtmoviefile::NewMovie(600);
    qtmoviefile::Track &track = qtmoviefile::NewTrack(movie, qtatoms::FourCC("vide"), 30);
    track.header.width = uint32_t(d.width) << 16;
    track.header.height = uint32_t(d.height) << 16;
    const uint32_t index = qtmoviefile::AddSampleDescription(
        track.media, qtatoms::ParseSampleDescription(FileDescription(compressed.description), qtatoms::FourCC("vide")));
    qtmoviefile::Bytes media;
    for (size_t i = 0; i < compressed.frames.size(); ++i) {
        const uint64_t offset = media.size();
        media.insert(media.end(), compressed.frames[i].begin(), compressed.frames[i].end());
        qtmoviefile::AppendMediaSample(track.media, offset, uint32_t(compressed.frames[i].size()), 1, index,
                                       compressed.similarity[i] == 0);
    }
    qtmoviefile::RefreshDurations(movie);
    const std::string path = ScratchPath(name + ".mov");
    qtmoviefile::WriteFileBytes(path, qtmoviefile::WriteMovieFile(movie, media.data(), media.size()));
    return path;
}

using test_commands::Run;

// ffmpeg's decode of every frame as RGB at width x height; false when ffmpeg reports any error.
inline bool DecodeWithFfmpeg(const std::string &path, int32_t width, int32_t height, std::vector<Rgb> &frames) {
    std::string bytes;
    const std::string command = "ffmpeg -nostdin -v error -xerror -i '" + path +
                                "' -vf scale=" + std::to_string(width) + ":" + std::to_string(height) +
                                " -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    if (!Run(command, &bytes))
        return false;
    const size_t frameBytes = size_t(width) * height * 3;
    frames.clear();
    for (size_t at = 0; frameBytes > 0 && at + frameBytes <= bytes.size(); at += frameBytes)
        frames.push_back(Rgb{width, height, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + frameBytes)});
    return bytes.size() % frameBytes == 0;
}

// Capped at 99 dB, so that equal pictures give a number the tests can print and average.
inline double Psnr(const Rgb &a, const Rgb &b) { return std::min(qztest::Psnr(a.pixels, b.pixels), 99.0); }

}  // namespace icm_test
