// Frames drawn from a sequence's cached levels against frames whose every level is worked out again:
// every wipe number, sizes changing under the same cache, and the cross-fade's mix table.
#include <gtest/gtest.h>

#include <string>

#include "effects/effect_render.h"
#include "qt/effects.h"

using namespace qteffects;

namespace {

// Wipe numbers drawn in their own shape, and two that fall back to the default bar.
const int32_t kWipes[] = {1,   2,   3,   4,   5,   6,   7,   8,   21,  22,  23,  24,  25,  26,  41,  42,
                          43,  44,  45,  46,  47,  48,  61,  62,  63,  64,  65,  66,  67,  68,  101, 102,
                          119, 120, 121, 201, 202, 203, 204, 205, 206, 207, 211, 212, 213, 214, 221, 222,
                          223, 224, 225, 226, 227, 228, 231, 232, 233, 234, 235, 236, 241, 242, 243, 244,
                          245, 246, 251, 252, 253, 254, 261, 262, 263, 264, 0,   999};
// Exact halves and thirds land on levels of pixels on the symmetry lines.
const double kProgress[] = {0.0, 1.0 / 3, 0.25, 0.5, 0.625, 0.999, 1.0};

// Every byte different between the sources and within them, so a pixel taken from the wrong source
// or the wrong place shows.
qtquickdraw::RgbImage Pattern(int32_t width, int32_t height, int seed) {
    qtquickdraw::RgbImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint8_t(i * 7 + seed * 101 + (i / 3) % 13);
    return image;
}

qtquickdraw::RgbImage Render(uint32_t type, int32_t wipe, const qtquickdraw::RgbImage &a,
                             const qtquickdraw::RgbImage &b, double progress, RenderCache *cache) {
    EffectParameters parameters;
    parameters.wipe = wipe;
    qtquickdraw::RgbImage out{a.width, a.height, std::vector<uint8_t>(a.pixels.size(), 0x5A)};
    RenderEffect(type, parameters, a, b, progress, out, cache);
    return out;
}

// The first differing pixel, or "" when the frames match.
std::string Difference(const qtquickdraw::RgbImage &cached, const qtquickdraw::RgbImage &fresh) {
    for (size_t i = 0; i < cached.pixels.size(); ++i)
        if (cached.pixels[i] != fresh.pixels[i])
            return "pixel " + std::to_string(i / 3 % cached.width) + "," + std::to_string(i / 3 / cached.width);
    return "";
}

TEST(RenderCache, EveryWipeMatchesFreshLevelsAcrossFramesAndSizes) {
    const uint32_t type = kSMPTEWipeEffectType;  // the number picks the shape whatever the type
    RenderCache cache;
    // An odd size, then the same wipe at another size and back: the cache must follow both.
    for (auto [width, height] : {std::pair{37, 23}, std::pair{64, 48}, std::pair{37, 23}, std::pair{1, 5}}) {
        const qtquickdraw::RgbImage a = Pattern(width, height, 1), b = Pattern(width, height, 2);
        for (int32_t wipe : kWipes)
            for (double progress : kProgress)
                EXPECT_EQ(
                    Difference(Render(type, wipe, a, b, progress, &cache), Render(type, wipe, a, b, progress, nullptr)),
                    "")
                    << "wipe " << wipe << " at " << progress << ", " << width << "x" << height;
    }
}

TEST(RenderCache, CrossFadeMatchesTheDirectMix) {
    const qtquickdraw::RgbImage a = Pattern(97, 31, 3), b = Pattern(97, 31, 4);
    RenderCache cache;
    for (double progress : {0.0, 0.1, 0.5, 0.5 + 1e-12, 0.7, 1.0})
        EXPECT_EQ(Difference(Render(kCrossFadeEffectType, 0, a, b, progress, &cache),
                             Render(kCrossFadeEffectType, 0, a, b, progress, nullptr)),
                  "")
            << progress;
}

}  // namespace
