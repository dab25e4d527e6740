// The Graphics object of a host Picture: shapes, scaled pictures and antialiased UTF-8 text drawn
// into the picture's pixels, colours as Integers 0xRRGGBB.
#pragma once

#include <string>

#include "dib.h"
#include "host.h"

namespace qzruntime {

extern ClassDescription kGraphicsClass;

// A new Graphics drawing into `picture` (reference count 1), or null. The picture owns it and
// calls DetachGraphics when it goes, so the Graphics never holds the picture alive.
qzh_object *NewGraphics(qzh_host *host, qzh_object *picture);
void DetachGraphics(qzh_object *graphics);

// Text measured and drawn with the font fontconfig matches for the family (empty: the default
// sans-serif), at `size` pixels; used by the Graphics members and open to tests.
struct TextStyle {
    std::string family;
    double size = 12.0;
    bool bold = false;
};
double MeasureText(const TextStyle &style, const std::string &utf8);
// The baseline starts at (x, y). False when no font could be loaded.
bool DrawText(RGBImage &image, const TextStyle &style, const std::string &utf8, int32_t x, int32_t y, int32_t rgb);

}  // namespace qzruntime
