// RGB pictures as the tests compare them, and their peak signal-to-noise ratio.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qztest {

struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // top-down R, G, B

    const uint8_t *At(int32_t x, int32_t y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    bool operator==(const RgbImage &other) const {
        return width == other.width && height == other.height && rgb == other.rgb;
    }
};

// In decibels over 8-bit samples: infinite for equal pixels, 0 when the sizes differ.
inline double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0)
        return INFINITY;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

inline double Psnr(const RgbImage &a, const RgbImage &b) { return Psnr(a.rgb, b.rgb); }

}  // namespace qztest
