// Baseline JPEG images of 8-bit RGB pixels, with the frame shared out in strips of whole MCU rows
// on several threads and joined with restart markers into one stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qticm {

// Where a pixel's red, green and blue bytes are, and how many bytes it takes.
struct JpegPixels {
    int bytes, red, green, blue;
};
constexpr JpegPixels kJpegRgb24{3, 0, 1, 2}, kJpegBgr24{3, 2, 1, 0}, kJpegArgb32{4, 1, 2, 3};

// The image's quantisation table in zigzag order for a quantiser 1..31: the MPEG-1 intra matrix
// scaled by the quantiser, DC step 8, as libavcodec's mjpeg encoder writes it.
void JpegQuantTable(int quantiser, uint8_t table[64]);

// An optimal length-limited code for symbol counts (0: unused): `bits[n]` codes of n bits
// (n = 1..16, bits[0] unused) and the symbols in code order, as a DHT segment lists them. A
// reserved symbol keeps any code from being all ones. Returns the number of symbols.
int JpegHuffmanTable(const uint32_t counts[256], uint8_t bits[17], uint8_t symbols[256]);

// Writes frames of one size after another, keeping its buffers between them.
class JpegWriter {
public:
    JpegWriter();
    ~JpegWriter();
    JpegWriter(const JpegWriter &) = delete;
    JpegWriter &operator=(const JpegWriter &) = delete;

    // One JFIF image of `height` rows of `width` pixels into `out`: full-range YCbCr with the
    // chroma at full resolution or halved both ways (`subsampled`), quantised at `quantiser`
    // (1..31), with Huffman tables made for this image. On `threads` above one the frame goes in
    // strips with a restart marker between them; it decodes to the same pixels either way.
    void Write(const uint8_t *pixels, ptrdiff_t rowBytes, JpegPixels layout, int32_t width, int32_t height,
               int quantiser, bool subsampled, int threads, std::vector<uint8_t> &out);
    // The same into the `room` bytes at `out`: the image's size, or 0 when it does not fit.
    size_t Write(const uint8_t *pixels, ptrdiff_t rowBytes, JpegPixels layout, int32_t width, int32_t height,
                 int quantiser, bool subsampled, int threads, uint8_t *out, size_t room);

private:
    // `place` gives room for the image's bytes once their count is known, or null.
    size_t Write(const uint8_t *pixels, ptrdiff_t rowBytes, JpegPixels layout, int32_t width, int32_t height,
                 int quantiser, bool subsampled, int threads, const std::function<uint8_t *(size_t)> &place);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qticm
