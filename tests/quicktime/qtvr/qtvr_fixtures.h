// Pictures with a known pattern for the QTVR tests: a panorama of numbered vertical stripes with a
// horizon line, object views of one colour each, and the files and movies made from them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace qtvr_fixtures {

constexpr int32_t kPanoWidth = 720, kPanoHeight = 180;
constexpr int32_t kStripeWidth = 20;  // 36 stripes of 10 degrees each
constexpr int32_t kStripes = kPanoWidth / kStripeWidth;

struct Rgb {
    int r, g, b;
};

// Stripe k carries its number in coarse steps that survive JPEG: red k % 6, green k / 6; the blue
// tells one picture from another.
inline Rgb StripeColour(int stripe, int blue = 128) { return Rgb{(stripe % 6) * 50, (stripe / 6) * 50, blue}; }
// The stripe a colour stands for: -1 for the horizon's white, -2 for colours of no stripe.
inline int StripeOf(Rgb c, int blue = 128) {
    if (c.r > 200 && c.g > 200 && c.b > 200)
        return -1;
    const int red = int(std::lround(c.r / 50.0)), green = int(std::lround(c.g / 50.0));
    if (std::abs(c.r - red * 50) > 20 || std::abs(c.g - green * 50) > 20 || std::abs(c.b - blue) > 30)
        return -2;
    return green * 6 + red;
}
inline bool IsHorizon(Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }

// Rows 88 to 91 are white: the horizon of a symmetric panorama lies at its middle, row 90.
inline std::vector<uint8_t> StripedPanorama(int blue = 128) {
    std::vector<uint8_t> rgb(size_t(kPanoWidth) * kPanoHeight * 3);
    for (int32_t y = 0; y < kPanoHeight; ++y)
        for (int32_t x = 0; x < kPanoWidth; ++x) {
            Rgb c = StripeColour(x / kStripeWidth, blue);
            if (y >= 88 && y < 92)
                c = {255, 255, 255};
            uint8_t *p = &rgb[(size_t(y) * kPanoWidth + x) * 3];
            p[0] = uint8_t(c.r);
            p[1] = uint8_t(c.g);
            p[2] = uint8_t(c.b);
        }
    return rgb;
}

inline Rgb ObjectColour(int row, int column) { return Rgb{20 + column * 60, 20 + row * 80, 200}; }

inline std::vector<uint8_t> Flat(int32_t width, int32_t height, Rgb c) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (size_t p = 0; p < rgb.size(); p += 3) {
        rgb[p] = uint8_t(c.r);
        rgb[p + 1] = uint8_t(c.g);
        rgb[p + 2] = uint8_t(c.b);
    }
    return rgb;
}

// A 24-bit BMP file, which the host reads as a picture file.
inline void WriteBmp(const std::string &path, int32_t width, int32_t height, const std::vector<uint8_t> &rgb) {
    const int32_t rowBytes = (width * 3 + 3) & ~3;
    const uint32_t size = 54 + uint32_t(rowBytes) * height;
    std::vector<uint8_t> file(size, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = uint8_t(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    file[26] = 1;
    file[28] = 24;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t *in = &rgb[(size_t(height - 1 - y) * width + x) * 3];
            uint8_t *out = &file[54 + size_t(y) * rowBytes + x * 3];
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), file.size());
}

inline std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}
// Offsets of every occurrence of a four-character code in a file's bytes.
inline std::vector<size_t> Find(const std::vector<uint8_t> &bytes, const char *code) {
    std::vector<size_t> found;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (bytes[i] == uint8_t(code[0]) && bytes[i + 1] == uint8_t(code[1]) && bytes[i + 2] == uint8_t(code[2]) &&
            bytes[i + 3] == uint8_t(code[3]))
            found.push_back(i);
    return found;
}

}  // namespace qtvr_fixtures
