// The default colour tables of the indexed and gray depths, and the one codec of stored colour
// tables (pictures and image descriptions hold the same big-endian form: seed, flags, size, then
// index and 16-bit R, G, B per entry).
#pragma once

#include <vector>

#include "core/bytes.h"
#include "quickdraw/surface.h"

namespace qtquickdraw {

// Depth codes 1, 2, 4, 8 (the standard tables) and 33, 34, 36, 40 (2, 4, 16, 256 grays from white at
// index 0 to black at the last index); empty for any other code.
std::vector<Rgb8> DefaultPalette(int32_t depthCode);

// Appends the table with seed 0; a device table (flag 0x8000) says its entries are in index order.
void PutColourTable(qtcore::Bytes &out, const std::vector<Rgb8> &palette, bool device);
// Reads a table into `slots` entries (entries naming another index are dropped), or with `slots` 0
// into as many as it holds, at least one. False when it is damaged or holds more than 256 entries.
bool ReadColourTable(qtcore::ByteReader &r, size_t slots, std::vector<Rgb8> &palette);

}  // namespace qtquickdraw
