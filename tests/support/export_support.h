// Helpers of the export tests: RGB fixtures, pictures and graphics worlds made from them, files
// decoded back by ffmpeg (and ImageMagick where it is installed).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "fourcc.h"
#include "qt/memory.h"
#include "qt/quickdraw.h"
#include "rgb_image.h"
#include "scratch.h"

namespace export_test {

using Image = qztest::RgbImage;

// Smooth ramps with a few hard edges, at an odd size so that row padding and chroma rounding show.
inline Image Gradient(int32_t width = 61, int32_t height = 37) {
    Image image{width, height, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const bool box = x > width / 3 && x < width / 2 && y > height / 4 && y < height * 3 / 4;
            image.rgb.push_back(box ? 250 : static_cast<uint8_t>(x * 255 / (width - 1)));
            image.rgb.push_back(box ? 30 : static_cast<uint8_t>(y * 255 / (height - 1)));
            image.rgb.push_back(static_cast<uint8_t>(box ? 40 : 255 - (x + y) * 255 / (width + height - 2)));
        }
    return image;
}

// At most 12 colours, every pixel telling its row and column apart from its neighbours'.
inline Image FewColours(int32_t width = 23, int32_t height = 17) {
    static const uint8_t kColours[12][3] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                                            {0, 0, 255},   {255, 255, 0},   {0, 255, 255}, {255, 0, 255},
                                            {128, 64, 32}, {32, 128, 64},   {64, 32, 128}, {200, 200, 200}};
    Image image{width, height, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t *c = kColours[(x * 5 + y * 7) % 12];
            image.rgb.insert(image.rgb.end(), c, c + 3);
        }
    return image;
}

// Fine detail everywhere, which JPEG cannot make small without giving up quality.
inline Image Busy(int32_t width, int32_t height) {
    Image image{width, height, {}};
    uint32_t state = 12345;
    for (int32_t i = 0; i < width * height; ++i) {
        state = state * 1103515245u + 12345u;
        const int32_t x = i % width, y = i / width;
        image.rgb.push_back(static_cast<uint8_t>((x * 7 + (state >> 24) / 4) & 0xFF));
        image.rgb.push_back(static_cast<uint8_t>((y * 5 + (state >> 16) / 8) & 0xFF));
        image.rgb.push_back(static_cast<uint8_t>(((x ^ y) * 3) & 0xFF));
    }
    return image;
}

inline PicHandle PictureOf(const Image &image) {
    int32_t size = 0;
    void *dib = QTLayerPackedDIBFromRGB(image.width, image.height, image.rgb.data(), &size);
    PicHandle picture = dib ? PackedDIBToPicture(dib, size) : nullptr;
    DisposePackedDIB(dib);
    return picture;
}

// A 32-bit world holding the image.
inline GWorldPtr WorldOf(const Image &image) {
    Rect bounds;
    MacSetRect(&bounds, 0, 0, static_cast<int16_t>(image.width), static_cast<int16_t>(image.height));
    GWorldPtr world = nullptr;
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != noErr)
        return nullptr;
    PixMapHandle pixels = GetGWorldPixMap(world);
    LockPixels(pixels);
    auto *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pixels));
    const int32_t rowBytes = GetPixRowBytes(pixels);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            uint8_t *to = base + y * rowBytes + x * 4;
            const uint8_t *from = &image.rgb[(size_t(y) * image.width + x) * 3];
            to[0] = 0xFF;
            std::memcpy(to + 1, from, 3);
        }
    UnlockPixels(pixels);
    return world;
}

using qztest::ScratchPath;
using test_commands::Run;

using test_commands::Have;

using qztest::ReadBytes;

inline bool Exists(const std::string &path) { return std::filesystem::exists(path); }

// What ffprobe says of the file's one picture: "codec widthxheight", empty when it cannot read it.
inline std::string ProbeImage(const std::string &path) {
    std::string text;
    if (!Run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 '" + path +
                 "' 2>/dev/null",
             &text))
        return "";
    // "png,61,37"
    const size_t first = text.find(','), second = text.find(',', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return "";
    std::string height = text.substr(second + 1);
    while (!height.empty() && (height.back() == '\n' || height.back() == '\r'))
        height.pop_back();
    return text.substr(0, first) + " " + text.substr(first + 1, second - first - 1) + "x" + height;
}

// The file's pixels as decoded by ffmpeg, at the size ffprobe reports.
inline Image DecodeWithFfmpeg(const std::string &path, int32_t width, int32_t height) {
    Image image;
    std::string bytes;
    if (!Run("ffmpeg -nostdin -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null", &bytes))
        return image;
    if (bytes.size() != size_t(width) * height * 3)
        return image;
    image.width = width;
    image.height = height;
    image.rgb.assign(bytes.begin(), bytes.end());
    return image;
}

// The pixels as ImageMagick's convert decodes them (when it is installed), at the given size.
inline Image DecodeWithImageMagick(const std::string &path, int32_t width, int32_t height) {
    Image image;
    std::string bytes;
    if (!Run("convert '" + path + "' -depth 8 rgb:- 2>/dev/null", &bytes) || bytes.size() != size_t(width) * height * 3)
        return image;
    image.width = width;
    image.height = height;
    image.rgb.assign(bytes.begin(), bytes.end());
    return image;
}

inline bool HaveImageMagick() { return Have("identify"); }

using qztest::Psnr;

using qztest::Code;

inline std::string Text(OSType code) { return qztest::CodeText(code); }

}  // namespace export_test
