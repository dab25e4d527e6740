// The effect decompressors' drawing: a cross-fade, and the SMPTE wipes as a level per pixel (the
// pixel shows the second source once the progress has passed its level).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quickdraw/surface.h"

namespace qteffects {

constexpr int32_t kDefaultWipe = 1;

struct EffectParameters {
    uint32_t effectType = 0;                             // 'what'; 0 when absent
    uint32_t sourceNames[2] = {0x73726341, 0x73726342};  // 'src ' 1 and 2: 'srcA', 'srcB'
    int32_t wipe = kDefaultWipe;                         // 'wpID'
};

bool IsEffectType(uint32_t codecType);
bool IsWipeType(uint32_t codecType);

// Reads an effect description (an atom container image); false when it is no valid container.
// Atoms that are missing or of the wrong size leave their defaults.
bool ReadEffectDescription(const uint8_t *data, size_t size, EffectParameters &parameters);

// True when the number draws its own shape (others draw kDefaultWipe).
bool IsKnownWipe(int32_t wipe);

// The progress (0..1) at which the pixel at (x, y) of a width x height frame turns to the second
// source: at least 0, and at most 1.
double WipeLevel(int32_t wipe, int32_t x, int32_t y, int32_t width, int32_t height);

// What a sequence's frames share: the level of every pixel of the last wipe number and frame size
// drawn, so that a frame costs one compare per pixel.
struct RenderCache {
    int32_t wipe = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<double> levels;  // row by row
};

// Draws one frame of the effect from two sources of the output's size; progress is in 0..1. Without a
// cache every level is worked out again.
void RenderEffect(uint32_t codecType, const EffectParameters &parameters, const qtquickdraw::RgbImage &first,
                  const qtquickdraw::RgbImage &second, double progress, qtquickdraw::RgbImage &output,
                  RenderCache *cache = nullptr);

}  // namespace qteffects
