// PNG images of 8-bit RGB or RGBA rows, with the rows filtered and deflated on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qticm {

// The byte order of the pixels given: B, G, R rows (a DIB's) are written as R, G, B.
enum class PngPixels { Rgb24, Bgr24, Rgba32 };

// Writes one PNG image (signature, IHDR, one IDAT, IEND) of `height` rows of `width` pixels, each row
// `stride` bytes after the one above it (negative for bottom-up rows), into `out`. With several
// threads the frame is deflated in pieces joined into one zlib stream, which every reader decodes as
// it would one piece. False for an empty image or when zlib fails.
bool WritePng(const uint8_t *rows, ptrdiff_t stride, int32_t width, int32_t height, PngPixels pixels, int level,
              int threads, std::vector<uint8_t> &out);
// The same into the `room` bytes at `out`: the image's size, or 0 when it fails or does not fit.
size_t WritePng(const uint8_t *rows, ptrdiff_t stride, int32_t width, int32_t height, PngPixels pixels, int level,
                int threads, uint8_t *out, size_t room);

}  // namespace qticm
