// The default colour tables of the indexed and gray depths.
#pragma once

#include <vector>

#include "quickdraw/surface.h"

namespace qtquickdraw {

// Depth codes 1, 2, 4, 8 (the standard tables) and 33, 34, 36, 40 (2, 4, 16, 256 grays from white at
// index 0 to black at the last index); empty for any other code.
std::vector<Rgb8> DefaultPalette(int32_t depthCode);

}  // namespace qtquickdraw
