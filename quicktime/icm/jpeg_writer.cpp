#include "icm/jpeg_writer.h"

#include <algorithm>
#include <cstring>

#include "core/threads.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The pixel loops are written over 8 lanes; on x86-64 GCC also builds an AVX2 copy of them, chosen
// when the processor has it.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define QT_JPEG_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QT_JPEG_CLONES
#endif
#define QT_JPEG_INLINE inline __attribute__((always_inline))

namespace qticm {
namespace {

using V8 = int32_t __attribute__((vector_size(32)));
using Bytes8 = uint8_t __attribute__((vector_size(8)));
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Bytes32 = uint8_t __attribute__((vector_size(32)));

// The low byte of each lane, and the low two bytes, packed together.
QT_JPEG_INLINE void StoreBytes(const V8 &v, uint8_t *out) {
    const Bytes32 bytes = reinterpret_cast<const Bytes32 &>(v);
    const Bytes8 packed = __builtin_shufflevector(bytes, bytes, 0, 4, 8, 12, 16, 20, 24, 28);
    std::memcpy(out, &packed, 8);
}
QT_JPEG_INLINE void StoreShorts(const V8 &v, int16_t *out) {
    const Bytes32 bytes = reinterpret_cast<const Bytes32 &>(v);
    const Bytes16 packed =
        __builtin_shufflevector(bytes, bytes, 0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 28, 29);
    std::memcpy(out, &packed, 16);
}

// A vector of one value in every lane.
#define QT_JPEG_SPLAT(value) (V8{} + (value))

// Natural (row-major) position of each zigzag position.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                                 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                                 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The MPEG-1 default intra matrix, row-major.
constexpr uint8_t kIntraMatrix[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                      19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                      22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                      26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// Step of each coefficient, row-major: the matrix scaled by the quantiser in eighths, DC always 8.
void Steps(int quantiser, uint8_t steps[64]) {
    steps[0] = 8;
    for (int i = 1; i < 64; ++i)
        steps[i] = uint8_t(std::clamp((kIntraMatrix[i] * quantiser) >> 3, 1, 255));
}

constexpr int kMaxRestartInterval = 65535;

// Everything one frame's quantisation needs, in the order the transform leaves coefficients:
// lane v of vector u holds horizontal frequency u, vertical frequency v.
struct Quantiser {
    V8 scale[8], bias[8];
};

// Transform position (horizontal frequency * 8 + vertical) of each zigzag position.
struct ZigzagOrder {
    uint8_t position[64];
    // Bits of a transform-order mask, a byte at a time, moved to their zigzag positions.
    uint64_t spread[8][256];
};

const ZigzagOrder &Zigzag() {
    static const ZigzagOrder order = [] {
        ZigzagOrder z{};
        uint8_t zigzagOf[64];
        for (int k = 0; k < 64; ++k) {
            const int natural = kZigzag[k];
            z.position[k] = uint8_t((natural % 8) * 8 + natural / 8);
            zigzagOf[z.position[k]] = uint8_t(k);
        }
        for (int byte = 0; byte < 8; ++byte)
            for (int bits = 0; bits < 256; ++bits)
                for (int bit = 0; bit < 8; ++bit)
                    if (bits & (1 << bit))
                        z.spread[byte][bits] |= uint64_t(1) << zigzagOf[byte * 8 + bit];
        return z;
    }();
    return order;
}

// Reciprocal and rounding bias of each step in 16 bits, as libavcodec's vector quantiser has them:
// levels round at 3/8 rather than 1/2, which its intra blocks use.
void MakeQuantiser(int quantiser, Quantiser &q) {
    uint8_t steps[64];
    Steps(quantiser, steps);
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            const int step = steps[v * 8 + u];
            int scale = 8192 / step;
            if (scale == 0)
                scale = 32767;
            q.scale[u][v] = scale;
            q.bias[u][v] = (3 * 8192 + scale / 2) / scale;
        }
}

// The islow integer transform over 8 lanes: 13-bit constants, two more bits kept between passes,
// the result scaled up by 8.
constexpr int kConstBits = 13, kPass1Bits = 2;
constexpr int32_t kFix0298 = 2446, kFix0390 = 3196, kFix0541 = 4433, kFix0765 = 6270, kFix0899 = 7373, kFix1175 = 9633,
                  kFix1501 = 12299, kFix1847 = 15137, kFix1961 = 16069, kFix2053 = 16819, kFix2562 = 20995,
                  kFix3072 = 25172;

QT_JPEG_INLINE void Fdct(V8 *d, bool first) {
    const V8 t0 = d[0] + d[7], t7 = d[0] - d[7], t1 = d[1] + d[6], t6 = d[1] - d[6];
    const V8 t2 = d[2] + d[5], t5 = d[2] - d[5], t3 = d[3] + d[4], t4 = d[3] - d[4];
    const V8 t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    const int shift = first ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
    const int32_t round = 1 << (shift - 1);
    if (first) {
        d[0] = (t10 + t11) << kPass1Bits;
        d[4] = (t10 - t11) << kPass1Bits;
    } else {
        d[0] = (t10 + t11 + (1 << (kPass1Bits - 1))) >> kPass1Bits;
        d[4] = (t10 - t11 + (1 << (kPass1Bits - 1))) >> kPass1Bits;
    }
    const V8 z1 = (t12 + t13) * kFix0541;
    d[2] = (z1 + t13 * kFix0765 + round) >> shift;
    d[6] = (z1 - t12 * kFix1847 + round) >> shift;
    const V8 z5 = (t4 + t6 + t5 + t7) * kFix1175;
    const V8 a1 = (t4 + t7) * -kFix0899, a2 = (t5 + t6) * -kFix2562;
    const V8 a3 = (t4 + t6) * -kFix1961 + z5, a4 = (t5 + t7) * -kFix0390 + z5;
    d[7] = (t4 * kFix0298 + a1 + a3 + round) >> shift;
    d[5] = (t5 * kFix2053 + a2 + a4 + round) >> shift;
    d[3] = (t6 * kFix3072 + a2 + a3 + round) >> shift;
    d[1] = (t7 * kFix1501 + a1 + a4 + round) >> shift;
}

QT_JPEG_INLINE void Transpose(V8 *d) {
    // Pairs of lanes, then pairs of pairs, then halves: the three steps of an 8x8 transpose.
    V8 t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = __builtin_shufflevector(d[i], d[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = __builtin_shufflevector(d[i], d[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int i = 0; i < 4; ++i) {
        d[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        d[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// One 8x8 block of a plane (rows `stride` apart) transformed and quantised, in transform order.
QT_JPEG_INLINE void CodeBlock(const uint8_t *samples, size_t stride, const Quantiser &q, int16_t *out) {
    V8 d[8];
    for (int y = 0; y < 8; ++y) {
        Bytes8 row;
        std::memcpy(&row, samples + stride * size_t(y), 8);
        d[y] = __builtin_convertvector(row, V8);
    }
    Fdct(d, true);
    Transpose(d);
    Fdct(d, false);
    // The DC term is the block's sum: quantised on its own, at step 8, rounding halves up.
    const int32_t dc = ((d[0][0] >> 2) + 8) >> 4;
    for (int u = 0; u < 8; ++u) {
        const V8 c = d[u];
        const V8 negative = c < 0;
        const V8 magnitude = negative ? -c : c;
        V8 level = ((magnitude + q.bias[u]) * q.scale[u]) >> 16;
        level = level > 1023 ? QT_JPEG_SPLAT(1023) : level;
        level = negative ? -level : level;
        StoreShorts(level, out + u * 8);
    }
    out[0] = int16_t(dc);
}

// Full-range YCbCr of 8 pixels, with libswscale's integer coefficients and rounding for RGB into
// yuvj formats: limited-range sums, then stretched to full range. Luma alone without `cb`.
QT_JPEG_INLINE void ToYcc(const V8 &r, const V8 &g, const V8 &b, uint8_t *y, uint8_t *cb, uint8_t *cr) {
    auto finish = [](const V8 &value, int32_t limit, int32_t scale, int32_t offset, int shift, uint8_t *out) {
        V8 t = value << 1;
        t = t > limit ? QT_JPEG_SPLAT(limit) : t;
        t = (((t * scale - offset) >> shift) + 64) >> 7;
        t = t < 0 ? QT_JPEG_SPLAT(0) : t;
        t = t > 255 ? QT_JPEG_SPLAT(255) : t;
        StoreBytes(t, out);
    };
    const V8 yy = (r * 8414 + g * 16519 + b * 3208 + ((32 << 14) + (1 << 8))) >> 9;
    finish(yy, 30189, 19077, 39057361, 14, y);
    if (cb == nullptr)
        return;
    const V8 uu = (r * -4865 + g * -9528 + b * 14392 + ((256 << 14) + (1 << 8))) >> 9;
    const V8 vv = (r * 14392 + g * -12061 + b * -2332 + ((256 << 14) + (1 << 8))) >> 9;
    finish(uu, 30775, 4663, 9289992, 12, cb);
    finish(vv, 30775, 4663, 9289992, 12, cr);
}

struct Geometry {
    int32_t width, height;
    bool subsampled;
    int32_t mcuWidth, mcuHeight, mcusPerRow, mcuRows, paddedWidth;
    int blocksPerMcu;
};

Geometry GeometryOf(int32_t width, int32_t height, bool subsampled) {
    Geometry g{width, height, subsampled, subsampled ? 16 : 8, subsampled ? 16 : 8, 0, 0, 0, subsampled ? 6 : 3};
    g.mcusPerRow = (width + g.mcuWidth - 1) / g.mcuWidth;
    g.mcuRows = (height + g.mcuHeight - 1) / g.mcuHeight;
    g.paddedWidth = g.mcusPerRow * g.mcuWidth;
    return g;
}

struct Source {
    const uint8_t *pixels;
    ptrdiff_t rowBytes;
    JpegPixels layout;
};

// One channel of 8 pixels from 32 bytes starting at the first: byte `offset` of every `bytes`.
template <int kBytes, int kOffset>
QT_JPEG_INLINE void Channel(const Bytes32 &pixels, V8 &channel) {
    constexpr int z = 32;  // a byte of the zero vector
    const Bytes32 spread = __builtin_shufflevector(pixels, Bytes32{}, kOffset, z, z, z, kOffset + kBytes, z, z, z,
                                                   kOffset + 2 * kBytes, z, z, z, kOffset + 3 * kBytes, z, z, z,
                                                   kOffset + 4 * kBytes, z, z, z, kOffset + 5 * kBytes, z, z, z,
                                                   kOffset + 6 * kBytes, z, z, z, kOffset + 7 * kBytes, z, z, z);
    channel = reinterpret_cast<const V8 &>(spread);
}

template <int kBytes, int kRed, int kGreen, int kBlue>
QT_JPEG_INLINE void ConvertRowsOf(const Source &source, const Geometry &g, int32_t top, uint8_t *planeY,
                                  uint8_t *planeCb, uint8_t *planeCr) {
    const size_t stride = size_t(g.paddedWidth);
    // Groups of 8 starting at pixels whose next 32 bytes lie inside the row are read in one load.
    const int32_t whole = g.width * kBytes < 32 ? 0 : (g.width * kBytes - 32) / kBytes + 1;
    for (int32_t row = 0; row < g.mcuHeight; ++row) {
        const uint8_t *in = source.pixels + source.rowBytes * std::min(top + row, g.height - 1);
        uint8_t *y = planeY + stride * size_t(row);
        uint8_t *cb = planeCb ? planeCb + stride * size_t(row) : nullptr;
        uint8_t *cr = planeCr ? planeCr + stride * size_t(row) : nullptr;
        int32_t x = 0;
        for (; x < whole; x += 8) {
            Bytes32 pixels;
            std::memcpy(&pixels, in + size_t(x) * kBytes, 32);
            V8 r, gg, b;
            Channel<kBytes, kRed>(pixels, r);
            Channel<kBytes, kGreen>(pixels, gg);
            Channel<kBytes, kBlue>(pixels, b);
            ToYcc(r, gg, b, y + x, cb ? cb + x : nullptr, cr ? cr + x : nullptr);
        }
        for (; x < g.paddedWidth; x += 8) {
            V8 r, gg, b;
            for (int i = 0; i < 8; ++i) {
                const uint8_t *at = in + size_t(std::min(x + i, g.width - 1)) * kBytes;
                r[i] = at[kRed];
                gg[i] = at[kGreen];
                b[i] = at[kBlue];
            }
            ToYcc(r, gg, b, y + x, cb ? cb + x : nullptr, cr ? cr + x : nullptr);
        }
    }
}

// Other layouts, a pixel at a time.
QT_JPEG_INLINE void ConvertAnyRows(const Source &source, const Geometry &g, int32_t top, uint8_t *planeY,
                                   uint8_t *planeCb, uint8_t *planeCr) {
    const JpegPixels p = source.layout;
    const size_t stride = size_t(g.paddedWidth);
    for (int32_t row = 0; row < g.mcuHeight; ++row) {
        const uint8_t *in = source.pixels + source.rowBytes * std::min(top + row, g.height - 1);
        const size_t first = stride * size_t(row);
        for (int32_t x = 0; x < g.paddedWidth; x += 8) {
            V8 r, gg, b;
            for (int i = 0; i < 8; ++i) {
                const uint8_t *at = in + size_t(std::min(x + i, g.width - 1)) * size_t(p.bytes);
                r[i] = at[p.red];
                gg[i] = at[p.green];
                b[i] = at[p.blue];
            }
            const size_t at = first + size_t(x);
            ToYcc(r, gg, b, planeY + at, planeCb ? planeCb + at : nullptr, planeCr ? planeCr + at : nullptr);
        }
    }
}

// Rows [top, top + mcuHeight) as full-resolution planes of paddedWidth samples, the last row and
// column repeated past the picture's edges; luma alone when planeCb is null.
QT_JPEG_CLONES void ConvertRows(const Source &source, const Geometry &g, int32_t top, uint8_t *planeY, uint8_t *planeCb,
                                uint8_t *planeCr) {
    const JpegPixels p = source.layout;
    if (p.bytes == 3 && p.red == 0 && p.green == 1 && p.blue == 2)
        ConvertRowsOf<3, 0, 1, 2>(source, g, top, planeY, planeCb, planeCr);
    else if (p.bytes == 3 && p.red == 2 && p.green == 1 && p.blue == 0)
        ConvertRowsOf<3, 2, 1, 0>(source, g, top, planeY, planeCb, planeCr);
    else if (p.bytes == 4 && p.red == 1 && p.green == 2 && p.blue == 3)
        ConvertRowsOf<4, 1, 2, 3>(source, g, top, planeY, planeCb, planeCr);
    else
        ConvertAnyRows(source, g, top, planeY, planeCb, planeCr);
}

// Chroma halved both ways as libswscale halves it for yuvj420p with its bicubic filter: the mean
// of each pair of pixels across, then 8 rows down weighted by the filter (taps in 4096ths), on
// samples of 15 bits.
constexpr int32_t kChromaTaps[8] = {-58, -172, 492, 1786, 1786, 492, -172, -58};
constexpr int kChromaContext = 3;  // rows above a pair of rows that its filter reads (4 below)

// Cb and Cr of pixel pairs at 15 bits, for the rows [top - 3, top + mcuHeight + 4), each
// `half` samples long.
QT_JPEG_INLINE void HalfChromaRows(const Source &source, const Geometry &g, int32_t top, int16_t *cb, int16_t *cr) {
    const JpegPixels p = source.layout;
    const size_t half = size_t(g.paddedWidth / 2);
    const int rows = g.mcuHeight + 2 * kChromaContext + 1;
    auto finish = [](const V8 &sum, int16_t *out) {
        V8 t = sum << 1;
        t = t > 30775 ? QT_JPEG_SPLAT(30775) : t;
        StoreShorts((t * 4663 - 9289992) >> 12, out);
    };
    for (int row = 0; row < rows; ++row) {
        const int32_t y = std::clamp(top - kChromaContext + row, 0, g.height - 1);
        const uint8_t *in = source.pixels + source.rowBytes * y;
        int16_t *outCb = cb + half * size_t(row), *outCr = cr + half * size_t(row);
        for (size_t x = 0; x < half; x += 8) {
            V8 r, gg, b;
            for (int i = 0; i < 8; ++i) {
                const int32_t x0 = std::min(int32_t(2 * (x + size_t(i))), g.width - 1);
                const int32_t x1 = std::min(x0 + 1, g.width - 1);
                const uint8_t *a = in + size_t(x0) * size_t(p.bytes), *c = in + size_t(x1) * size_t(p.bytes);
                r[i] = a[p.red] + c[p.red];
                gg[i] = a[p.green] + c[p.green];
                b[i] = a[p.blue] + c[p.blue];
            }
            finish((r * -4865 + gg * -9528 + b * 14392 + ((256 << 15) + (1 << 9))) >> 10, outCb + x);
            finish((r * 14392 + gg * -12061 + b * -2332 + ((256 << 15) + (1 << 9))) >> 10, outCr + x);
        }
    }
}

// Eight 15-bit rows filtered down into each chroma row of the MCU row, rounded as libswscale does.
QT_JPEG_INLINE void FilterChroma(const int16_t *rows, const Geometry &g, uint8_t *plane) {
    const size_t half = size_t(g.paddedWidth / 2);
    for (int row = 0; row < g.mcuHeight / 2; ++row) {
        const int16_t *first = rows + half * size_t(2 * row);
        for (size_t x = 0; x < half; x += 8) {
            V8 sum = QT_JPEG_SPLAT(64 << 12);
            for (int tap = 0; tap < 8; ++tap) {
                using Shorts8 = int16_t __attribute__((vector_size(16)));
                Shorts8 samples;
                std::memcpy(&samples, first + half * size_t(tap) + x, sizeof samples);
                sum += __builtin_convertvector(samples, V8) * kChromaTaps[tap];
            }
            sum >>= 19;
            sum = sum < 0 ? QT_JPEG_SPLAT(0) : sum;
            sum = sum > 255 ? QT_JPEG_SPLAT(255) : sum;
            StoreBytes(sum, plane + half * size_t(row) + x);
        }
    }
}

// The chroma planes of an MCU row at half resolution each way.
QT_JPEG_CLONES void SubsampleChroma(const Source &source, const Geometry &g, int32_t top, int16_t *scratch,
                                    uint8_t *planeCb, uint8_t *planeCr) {
    const size_t rows = size_t(g.mcuHeight + 2 * kChromaContext + 1), half = size_t(g.paddedWidth / 2);
    int16_t *cb = scratch, *cr = scratch + rows * half;
    HalfChromaRows(source, g, top, cb, cr);
    FilterChroma(cb, g, planeCb);
    FilterChroma(cr, g, planeCr);
}

QT_JPEG_CLONES void CodeMcuRow(const uint8_t *planeY, const uint8_t *planeCb, const uint8_t *planeCr, const Geometry &g,
                               const Quantiser &q, int16_t *out) {
    const size_t stride = size_t(g.paddedWidth), chroma = g.subsampled ? stride / 2 : stride;
    for (int32_t mcu = 0; mcu < g.mcusPerRow; ++mcu) {
        const size_t x = size_t(mcu) * size_t(g.mcuWidth);
        if (g.subsampled) {
            CodeBlock(planeY + x, stride, q, out);
            CodeBlock(planeY + x + 8, stride, q, out + 64);
            CodeBlock(planeY + x + 8 * stride, stride, q, out + 128);
            CodeBlock(planeY + x + 8 * stride + 8, stride, q, out + 192);
            CodeBlock(planeCb + x / 2, chroma, q, out + 256);
            CodeBlock(planeCr + x / 2, chroma, q, out + 320);
        } else {
            CodeBlock(planeY + x, stride, q, out);
            CodeBlock(planeCb + x, chroma, q, out + 64);
            CodeBlock(planeCr + x, chroma, q, out + 128);
        }
        out += 64 * g.blocksPerMcu;
    }
}

// Bit i of the result: whether the block's level at transform position i is not zero.
uint64_t NonZero(const int16_t *block) {
#if defined(__SSE2__)
    uint64_t mask = 0;
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * i + 8));
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        mask |= uint64_t(uint16_t(_mm_movemask_epi8(zeros))) << (16 * i);
    }
    return ~mask;
#else
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        mask |= uint64_t(block[i] != 0) << i;
    return mask;
#endif
}

int Magnitude(int value) {
    const unsigned a = unsigned(value < 0 ? -value : value);
    return a == 0 ? 0 : 32 - __builtin_clz(a);
}

// Table counts of one strip: DC and AC of luma, then of chroma.
struct Counts {
    uint32_t table[4][256];
};

// The symbols of a run of MCUs into `sink`, each block's DC against the one
// before it of its component in `predictor`; a strip starts every component at 128 (level 0).
template <typename Sink>
void Scan(const int16_t *blocks, int64_t mcus, const Geometry &g, Sink &sink, int predictor[3]) {
    const ZigzagOrder &zigzag = Zigzag();
    const int lumaBlocks = g.subsampled ? 4 : 1;
    for (int64_t m = 0; m < mcus; ++m) {
        for (int b = 0; b < g.blocksPerMcu; ++b, blocks += 64) {
            const int component = b < lumaBlocks ? 0 : b - lumaBlocks + 1;
            const int table = component == 0 ? 0 : 2;
            const int diff = blocks[0] - predictor[component];
            predictor[component] = blocks[0];
            sink.Value(table, Magnitude(diff), diff);
            const uint64_t nonZero = NonZero(blocks);
            uint64_t rest = 0;
            for (int byte = 0; byte < 8; ++byte)
                rest |= zigzag.spread[byte][(nonZero >> (8 * byte)) & 0xFF];
            rest &= ~uint64_t(1);
            int last = 0;
            while (rest != 0) {
                const int k = __builtin_ctzll(rest);
                rest &= rest - 1;
                int run = k - last - 1;
                for (; run >= 16; run -= 16)
                    sink.Symbol(table + 1, 0xF0);
                const int level = blocks[zigzag.position[k]];
                const int size = Magnitude(level);
                sink.Value(table + 1, (run << 4) | size, level);
                last = k;
            }
            if (last != 63)
                sink.Symbol(table + 1, 0x00);
        }
    }
}

// The most symbols a block codes to: DC, 63 ACs, three runs of 16 zeros and the end of block.
constexpr size_t kBlockItems = 68;

// Keeps a strip's symbols for counting and coding: its table in bits 24-25, the symbol in 16-23 and
// the low `size` bits of its value below, so that coding is one look-up and put each.
struct Record {
    uint32_t *items;  // with room for the row being scanned
    size_t count = 0;

    void Symbol(int table, int symbol) { items[count++] = uint32_t(table) << 24 | uint32_t(symbol) << 16; }
    void Value(int table, int symbol, int value) {
        const int size = symbol & 15;
        const uint32_t bits = uint32_t(value < 0 ? value - 1 : value) & ((1u << size) - 1);
        items[count++] = uint32_t(table) << 24 | uint32_t(symbol) << 16 | bits;
    }
};

struct HuffmanCode {
    uint16_t code[256];
    uint8_t length[256];
};

// Entropy-coded bytes with 0xFF stuffed, written from a 64-bit bit buffer.
class Coder {
public:
    Coder(const HuffmanCode *codes, std::vector<uint8_t> &out) : codes_(codes), out_(out) {}

    // Codes `count` items of a Record.
    void Code(const uint32_t *items, size_t count) {
        constexpr size_t kChunk = 1024, kItemWorstBytes = 8;  // 27 bits, every byte stuffed
        for (size_t at = 0; at < count; at += kChunk) {
            const size_t end = std::min(count, at + kChunk);
            if (out_.size() - size_ < kChunk * kItemWorstBytes + 16)
                out_.resize(std::max(out_.size() * 2, size_ + kChunk * kItemWorstBytes + 16));
            for (size_t i = at; i < end; ++i) {
                const uint32_t item = items[i];
                const HuffmanCode &code = codes_[item >> 24];
                const int symbol = int(item >> 16) & 0xFF, size = symbol & 15;
                Put(uint32_t(code.code[symbol]) << size | (item & 0xFFFF), code.length[symbol] + size);
            }
        }
    }
    // Ones up to the next byte, as a segment ends; returns the bytes written.
    size_t Finish() {
        if (out_.size() - size_ < 16)
            out_.resize(size_ + 16);
        const int pad = (8 - bits_ % 8) % 8;
        if (pad != 0)
            Put((1u << pad) - 1, pad);
        while (bits_ >= 8) {
            bits_ -= 8;
            Byte(uint8_t(buffer_ >> bits_));
        }
        return size_;
    }

private:
    // Up to 27 bits: the buffer holds at most 31 more.
    void Put(uint32_t value, int length) {
        buffer_ = (buffer_ << length) | value;
        bits_ += length;
        if (bits_ >= 32) {
            bits_ -= 32;
            const uint32_t word = uint32_t(buffer_ >> bits_);
            // No byte of 0xFF: the four go out as they are.
            if (((~word - 0x01010101u) & word & 0x80808080u) == 0) {
                uint8_t *at = out_.data() + size_;
                at[0] = uint8_t(word >> 24), at[1] = uint8_t(word >> 16), at[2] = uint8_t(word >> 8),
                at[3] = uint8_t(word);
                size_ += 4;
            } else {
                Byte(uint8_t(word >> 24)), Byte(uint8_t(word >> 16)), Byte(uint8_t(word >> 8)), Byte(uint8_t(word));
            }
        }
    }
    void Byte(uint8_t value) {
        out_[size_++] = value;
        if (value == 0xFF)
            out_[size_++] = 0;
    }

    const HuffmanCode *codes_;
    std::vector<uint8_t> &out_;
    uint64_t buffer_ = 0;
    int bits_ = 0;
    size_t size_ = 0;
};

void MakeCode(const uint8_t bits[17], const uint8_t *symbols, HuffmanCode &code) {
    std::memset(&code, 0, sizeof code);
    uint32_t next = 0;
    int at = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < bits[length]; ++i, ++at) {
            code.code[symbols[at]] = uint16_t(next++);
            code.length[symbols[at]] = uint8_t(length);
        }
        next <<= 1;
    }
}

void Put16(std::vector<uint8_t> &out, unsigned value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void Marker(std::vector<uint8_t> &out, uint8_t marker, unsigned length) {
    out.push_back(0xFF);
    out.push_back(marker);
    Put16(out, length);
}

}  // namespace

void JpegQuantTable(int quantiser, uint8_t table[64]) {
    uint8_t steps[64];
    Steps(std::clamp(quantiser, 1, 31), steps);
    for (int k = 0; k < 64; ++k)
        table[k] = steps[kZigzag[k]];
}

int JpegHuffmanTable(const uint32_t counts[256], uint8_t bits[17], uint8_t symbols[256]) {
    std::memset(bits, 0, 17);
    uint64_t freq[257];
    bool any = false;
    for (int i = 0; i < 256; ++i) {
        freq[i] = counts[i];
        any = any || counts[i] != 0;
    }
    if (!any)
        return 0;
    freq[256] = 1;  // reserved, so that no code is all ones
    // Huffman's joins of the two lightest trees, with the leaves sorted once and the joined trees
    // queued as they are made (each no lighter than the one before). Ties put the higher symbol
    // deeper, so that the reserved one is among the longest codes.
    int leaves[257], count = 0;
    for (int i = 0; i <= 256; ++i)
        if (freq[i] != 0)
            leaves[count++] = i;
    std::sort(leaves, leaves + count, [&](int a, int b) { return freq[a] != freq[b] ? freq[a] < freq[b] : a > b; });
    uint64_t weight[2 * 257];
    int parent[2 * 257], depth[2 * 257];
    for (int k = 0; k < count; ++k)
        weight[k] = freq[leaves[k]];
    int nextLeaf = 0, nextJoined = count, made = count;
    auto lightest = [&] {
        if (nextLeaf < count && (nextJoined >= made || weight[nextLeaf] <= weight[nextJoined]))
            return nextLeaf++;
        return nextJoined++;
    };
    while (made < 2 * count - 1) {
        const int a = lightest(), b = lightest();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = made;
        ++made;
    }
    depth[made - 1] = 0;
    for (int k = made - 2; k >= 0; --k)
        depth[k] = depth[parent[k]] + 1;
    int size[257] = {};
    for (int k = 0; k < count; ++k)
        size[leaves[k]] = depth[k];
    int perLength[258] = {};
    for (int i = 0; i <= 256; ++i)
        if (size[i] != 0)
            ++perLength[size[i]];
    // The symbols by their unlimited length, then by value: the order codes are handed out in.
    int at[258] = {};
    for (int length = 1; length < 257; ++length)
        at[length + 1] = at[length] + perLength[length];
    for (int symbol = 0; symbol < 256; ++symbol)
        if (size[symbol] != 0)
            symbols[at[size[symbol]]++] = uint8_t(symbol);
    // Codes longer than 16 bits: two of the longest become one a bit shorter, whose sibling moves
    // down beside a shorter code split in two.
    for (int length = 257; length > 16; --length)
        while (perLength[length] > 0) {
            int shorter = length - 2;
            while (perLength[shorter] == 0)
                --shorter;
            perLength[length] -= 2;
            ++perLength[length - 1];
            perLength[shorter + 1] += 2;
            --perLength[shorter];
        }
    int longest = 16;
    while (perLength[longest] == 0)
        --longest;
    --perLength[longest];  // the reserved symbol's code
    for (int length = 1; length <= 16; ++length)
        bits[length] = uint8_t(perLength[length]);
    return count - 1;
}

namespace {

struct Strip {
    int32_t firstRow = 0, rows = 0;  // MCU rows
    Counts counts;
    std::vector<uint8_t> planes;  // three planes of one MCU row
    std::vector<int16_t> chroma;  // 15-bit chroma rows of pixel pairs, when subsampled
    std::vector<int16_t> levels;  // that row's quantised blocks, transform order, MCU after MCU
    std::vector<uint32_t> items;  // the strip's symbols (see Record)
    size_t itemCount = 0;
    std::vector<uint8_t> coded;
    size_t size = 0;
};

// What one frame's jobs share.
struct Frame {
    const Source &source;
    const Geometry &g;
    const Quantiser &q;
    size_t planeBytes;
    Strip *strips;
    const HuffmanCode *codes;  // once the strips are counted
};

// A strip's rows into levels, then symbols and their counts.
void MeasureStrip(const Frame &frame, Strip &strip) {
    const Geometry &g = frame.g;
    const size_t planeBytes = frame.planeBytes;
    uint8_t *planeY = strip.planes.data(), *planeCb = planeY + planeBytes, *planeCr = planeCb + planeBytes;
    Record record{nullptr};
    // Four interleaved tallies, so that runs of one symbol do not wait on one counter.
    uint32_t tally[4][1024] = {};
    const size_t rowItems = kBlockItems * size_t(g.blocksPerMcu) * size_t(g.mcusPerRow);
    int predictor[3] = {128, 128, 128};
    for (int32_t row = 0; row < strip.rows; ++row) {
        // Subsampled chroma is made from the pixels on its own.
        ConvertRows(frame.source, g, (strip.firstRow + row) * g.mcuHeight, planeY, g.subsampled ? nullptr : planeCb,
                    g.subsampled ? nullptr : planeCr);
        if (g.subsampled)
            SubsampleChroma(frame.source, g, (strip.firstRow + row) * g.mcuHeight, strip.chroma.data(), planeCb,
                            planeCr);
        CodeMcuRow(planeY, planeCb, planeCr, g, frame.q, strip.levels.data());
        if (strip.items.size() < record.count + rowItems)
            strip.items.resize(std::max(strip.items.size() * 2, record.count + rowItems));
        record.items = strip.items.data();
        const size_t before = record.count;
        Scan(strip.levels.data(), g.mcusPerRow, g, record, predictor);
        const uint32_t *items = record.items;
        size_t i = before;
        for (; i + 4 <= record.count; i += 4) {
            ++tally[0][items[i] >> 16];
            ++tally[1][items[i + 1] >> 16];
            ++tally[2][items[i + 2] >> 16];
            ++tally[3][items[i + 3] >> 16];
        }
        for (; i < record.count; ++i)
            ++tally[0][items[i] >> 16];
    }
    strip.itemCount = record.count;
    for (int k = 0; k < 1024; ++k)
        strip.counts.table[k >> 8][k & 255] = tally[0][k] + tally[1][k] + tally[2][k] + tally[3][k];
}

}  // namespace

struct JpegWriter::State {
    std::vector<Strip> strips;
    std::vector<uint8_t> head;  // the markers before the scan's data
};

JpegWriter::JpegWriter() : state_(new State) {}
JpegWriter::~JpegWriter() = default;

void JpegWriter::Write(const uint8_t *pixels, ptrdiff_t rowBytes, JpegPixels layout, int32_t width, int32_t height,
                       int quantiser, bool subsampled, int threads, std::vector<uint8_t> &out) {
    Write(pixels, rowBytes, layout, width, height, quantiser, subsampled, threads, [&out](size_t size) {
        out.resize(size);
        return out.data();
    });
}

size_t JpegWriter::Write(const uint8_t *pixels, ptrdiff_t rowBytes, JpegPixels layout, int32_t width, int32_t height,
                         int quantiser, bool subsampled, int threads, uint8_t *out, size_t room) {
    return Write(pixels, rowBytes, layout, width, height, quantiser, subsampled, threads,
                 [out, room](size_t size) { return size <= room ? out : nullptr; });
}

size_t JpegWriter::Write(const uint8_t *pixels, ptrdiff_t rowBytes, JpegPixels layout, int32_t width, int32_t height,
                         int quantiser, bool subsampled, int threads, const std::function<uint8_t *(size_t)> &place) {
    if (width <= 0 || height <= 0)
        return 0;  // an image has a pixel at least
    quantiser = std::clamp(quantiser, 1, 31);
    const Geometry g = GeometryOf(width, height, subsampled);
    const Source source{pixels, rowBytes, layout};
    Quantiser q;
    MakeQuantiser(quantiser, q);

    // Strips of whole MCU rows, each within the longest restart interval: three a thread, so that
    // a thread the machine holds up or a strip of more detail delays the frame less.
    int strips = threads <= 1 ? 1 : std::min(threads * 3, g.mcuRows);
    int32_t rowsPerStrip = (g.mcuRows + strips - 1) / strips;
    if (strips > 1 && int64_t(rowsPerStrip) * g.mcusPerRow > kMaxRestartInterval)
        rowsPerStrip = std::max(1, kMaxRestartInterval / g.mcusPerRow);
    strips = (g.mcuRows + rowsPerStrip - 1) / rowsPerStrip;
    if (strips > 1 && g.mcusPerRow > kMaxRestartInterval)
        strips = 1, rowsPerStrip = g.mcuRows;  // wider than any interval: one segment

    State &state = *state_;
    const size_t mcuLevels = size_t(64 * g.blocksPerMcu);
    if (state.strips.size() != size_t(strips))
        std::vector<Strip>(size_t(strips)).swap(state.strips);
    const size_t planeBytes = size_t(g.paddedWidth) * size_t(g.mcuHeight);
    for (int i = 0; i < strips; ++i) {
        Strip &strip = state.strips[size_t(i)];
        strip.firstRow = i * rowsPerStrip;
        strip.rows = std::min(rowsPerStrip, g.mcuRows - strip.firstRow);
        strip.planes.resize(planeBytes * 3);
        if (g.subsampled)
            strip.chroma.resize(size_t(2 * (g.mcuHeight + 2 * kChromaContext + 1) * (g.paddedWidth / 2)));
        strip.levels.resize(mcuLevels * size_t(g.mcusPerRow));
    }
    // Workers see the state through these pointers only.
    Strip *stripData = state.strips.data();

    // The jobs below capture only `frame`, which std::function keeps without allocating.
    Frame frame{source, g, q, planeBytes, stripData, nullptr};
    qtcore::ParallelFor(strips, threads, [&frame](int i) { MeasureStrip(frame, frame.strips[i]); });

    // One set of tables for the frame, from every strip's counts.
    Counts total{};
    for (int i = 0; i < strips; ++i)
        for (int t = 0; t < 4; ++t)
            for (int s = 0; s < 256; ++s)
                total.table[t][s] += stripData[i].counts.table[t][s];
    uint8_t bits[4][17], symbols[4][256];
    int symbolCount[4];
    HuffmanCode codes[4];
    for (int t = 0; t < 4; ++t) {
        symbolCount[t] = JpegHuffmanTable(total.table[t], bits[t], symbols[t]);
        MakeCode(bits[t], symbols[t], codes[t]);
    }

    frame.codes = codes;
    qtcore::ParallelFor(strips, threads, [&frame](int i) {
        Strip &strip = frame.strips[i];
        Coder coder(frame.codes, strip.coded);
        coder.Code(strip.items.data(), strip.itemCount);
        strip.size = coder.Finish();
    });

    // SOI, JFIF, the quantisation table, the frame, the Huffman tables, restarts, the scan.
    std::vector<uint8_t> &out = state.head;
    out.clear();
    out.push_back(0xFF);
    out.push_back(0xD8);
    static const uint8_t kJfif[14] = {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0};
    Marker(out, 0xE0, 16);
    out.insert(out.end(), kJfif, kJfif + 14);
    Marker(out, 0xDB, 67);
    out.push_back(0);
    uint8_t table[64];
    JpegQuantTable(quantiser, table);
    out.insert(out.end(), table, table + 64);
    Marker(out, 0xC0, 17);
    out.push_back(8);
    Put16(out, unsigned(height));
    Put16(out, unsigned(width));
    out.push_back(3);
    const uint8_t components[3][3] = {{1, uint8_t(subsampled ? 0x22 : 0x11), 0}, {2, 0x11, 0}, {3, 0x11, 0}};
    for (const auto &component : components)
        out.insert(out.end(), component, component + 3);
    unsigned dhtLength = 2;
    for (int t = 0; t < 4; ++t)
        dhtLength += 17 + unsigned(symbolCount[t]);
    Marker(out, 0xC4, dhtLength);
    static const uint8_t kTableIds[4] = {0x00, 0x10, 0x01, 0x11};  // DC 0, AC 0, DC 1, AC 1
    for (int t = 0; t < 4; ++t) {
        out.push_back(kTableIds[t]);
        out.insert(out.end(), bits[t] + 1, bits[t] + 17);
        out.insert(out.end(), symbols[t], symbols[t] + symbolCount[t]);
    }
    if (strips > 1) {
        Marker(out, 0xDD, 4);
        Put16(out, unsigned(rowsPerStrip * g.mcusPerRow));
    }
    Marker(out, 0xDA, 12);
    static const uint8_t kScan[10] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    out.insert(out.end(), kScan, kScan + 10);
    // The strips joined by restart markers, then EOI.
    size_t bytes = out.size() + 2;
    for (int i = 0; i < strips; ++i)
        bytes += stripData[i].size + (i > 0 ? 2 : 0);
    uint8_t *image = place(bytes);
    if (image == nullptr)
        return 0;
    uint8_t *at = std::copy(out.begin(), out.end(), image);
    for (int i = 0; i < strips; ++i) {
        if (i > 0) {
            *at++ = 0xFF;
            *at++ = uint8_t(0xD0 + (i - 1) % 8);
        }
        at = std::copy(stripData[i].coded.data(), stripData[i].coded.data() + stripData[i].size, at);
    }
    *at++ = 0xFF;
    *at++ = 0xD9;
    return bytes;
}

}  // namespace qticm
