// Image descriptions as the layer builds them: the fixed fields in memory order, then the colour
// table and extension atoms in file order (big-endian), which the movie calls copy as they are. Every
// manager that makes or reads a description's colour table goes through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qt/imagecompression.h"
#include "quickdraw/surface.h"

namespace qticm {

// Fixed fields every description starts from: 72 dpi, one frame, no colour table.
ImageDescription DefaultImageDescription();

// The colour table as a description stores it after its fixed fields: seed 0, a device table (entries
// in index order), and 16-bit R, G, B per entry.
std::vector<uint8_t> ColourTableBytes(const std::vector<qtquickdraw::Rgb8> &palette);

// The table at `at` of a description's `size` bytes; where it ends goes to *end. False when it does
// not lie wholly inside or holds more than 256 entries.
bool ReadColourTable(const uint8_t *data, size_t size, size_t at, std::vector<qtquickdraw::Rgb8> &palette, size_t *end);

// Resizes `handle` to the description: `fields` (idSize set here) followed by `extra`.
OSErr BuildImageDescription(Handle handle, ImageDescription fields, const std::vector<uint8_t> &extra);

}  // namespace qticm
