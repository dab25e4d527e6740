// The layer's PNG frames read by a reader of our own, stricter than ffmpeg's: every chunk's CRC, the
// zlib stream's Adler-32 (which a wrong join of the pieces' checksums breaks, while the pixels
// still decode) and the unfiltered rows, on one thread and on several.
#include <zlib.h>

#include "support.h"

#include "qt/layer.h"

namespace {

// Five bands, each made for one filter to be the best of its rows: black (none: ties go to it),
// a constant value in each row (sub), a constant value in each column (up), flat grey under
// strong noise (average) and a plane (Paeth). The frame moves the values.
icm_test::Rgb Picture(int32_t width, int32_t height, int32_t frame) {
    icm_test::Rgb image{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    uint32_t seed = uint32_t(frame) * 7919u + 1u;
    auto random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int(seed >> 24);
    };
    std::vector<int> columns(size_t(width) * 3);
    for (int &v : columns)
        v = random();
    for (int32_t y = 0; y < height; ++y) {
        const int band = int(int64_t(y) * 5 / height);
        int rowValue[3] = {random(), random(), random()};
        for (int32_t x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k) {
                int v = 0;
                switch (band) {
                case 0: v = 0; break;
                case 1: v = rowValue[k]; break;
                case 2: v = columns[size_t(x) * 3 + size_t(k)]; break;
                case 3: v = 128 + (random() >> 2) - 32; break;
                default: v = (2 * x + 3 * y + 50 * k + frame) & 255; break;
                }
                image.pixels[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(k)] = uint8_t(v);
            }
    }
    return image;
}

// The frames of a 'png ' sequence of those pictures from a world of `depth`, on `threads` threads.
std::vector<std::vector<uint8_t>> CompressPictures(int16_t depth, int32_t width, int32_t height, int count,
                                                   int32_t threads) {
    const ThreadsSet set(threads);
    icm_test::Settings settings;
    settings.type = icm_test::Code("png ");
    settings.depth = depth;
    const icm_test::Rgb first = Picture(width, height, 0);
    return icm_test::CompressWith(
               settings, OSType(depth), width, height, count,
               [&](int i, GWorldPtr world, ImageSequence sequence, char *buffer, int32_t *size, uint8_t *similarity) {
                   if (i > 0)
                       icm_test::Redraw(world, Picture(width, height, i));
                   Rect bounds{0, 0, int16_t(height), int16_t(width)};
                   return CompressSequenceFrame(sequence, GetGWorldPixMap(world), &bounds, codecFlagUpdatePreviousComp,
                                                buffer, size, similarity, nullptr);
               },
               &first)
        .frames;
}

uint32_t U32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

int Paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

struct Image {
    int32_t width = 0, height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;  // top-down rows, unfiltered
    int rowsByFilter[5] = {};
};

// The image of one PNG, or a failure that says what is wrong with it.
testing::AssertionResult ReadPng(const std::vector<uint8_t> &png, Image &image) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0)
        return testing::AssertionFailure() << "no PNG signature";
    std::vector<uint8_t> zlibStream;
    bool ended = false;
    for (size_t at = 8; at < png.size() && !ended;) {
        if (at + 12 > png.size())
            return testing::AssertionFailure() << "chunk cut short at " << at;
        const uint32_t length = U32(&png[at]);
        if (at + 12 + length > png.size())
            return testing::AssertionFailure() << "chunk longer than the file at " << at;
        const std::string type(png.begin() + long(at) + 4, png.begin() + long(at) + 8);
        const uint8_t *data = &png[at + 8];
        if (uint32_t(crc32(crc32(0, nullptr, 0), &png[at + 4], length + 4)) != U32(data + length))
            return testing::AssertionFailure() << type << " CRC does not match";
        if (type == "IHDR") {
            image.width = int32_t(U32(data));
            image.height = int32_t(U32(data + 4));
            if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0)
                return testing::AssertionFailure() << "not 8-bit RGB or RGBA without interlace";
            image.channels = data[9] == 6 ? 4 : 3;
        } else if (type == "IDAT") {
            zlibStream.insert(zlibStream.end(), data, data + length);
        }
        ended = type == "IEND";
        at += 12 + length;
    }
    if (!ended)
        return testing::AssertionFailure() << "no IEND";
    const size_t rowBytes = size_t(image.width) * size_t(image.channels);
    std::vector<uint8_t> filtered((rowBytes + 1) * size_t(image.height));
    uLongf size = uLongf(filtered.size());
    // uncompress checks the zlib header and the Adler-32 at the stream's end.
    const int result = uncompress(filtered.data(), &size, zlibStream.data(), uLong(zlibStream.size()));
    if (result != Z_OK || size != filtered.size())
        return testing::AssertionFailure() << "zlib stream: " << result << ", " << size << " bytes";
    image.pixels.assign(rowBytes * size_t(image.height), 0);
    const size_t bpp = size_t(image.channels);
    for (size_t y = 0; y < size_t(image.height); ++y) {
        const uint8_t filter = filtered[y * (rowBytes + 1)];
        const uint8_t *in = &filtered[y * (rowBytes + 1) + 1];
        uint8_t *row = &image.pixels[y * rowBytes];
        const uint8_t *above = y > 0 ? row - rowBytes : nullptr;
        for (size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = above ? above[i] : 0,
                      c = above && i >= bpp ? above[i - bpp] : 0;
            const int predicted = filter == 0   ? 0
                                  : filter == 1 ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                  : filter == 4 ? Paeth(a, b, c)
                                                : -1;
            if (predicted < 0)
                return testing::AssertionFailure() << "row " << y << " has filter " << int(filter);
            if (i == 0)
                ++image.rowsByFilter[filter];
            row[i] = uint8_t(in[i] + predicted);
        }
    }
    return testing::AssertionSuccess();
}

struct StreamCase {
    int32_t width, height;
    int16_t depth;
};

class PngStream : public testing::TestWithParam<StreamCase> {};

TEST_P(PngStream, ChecksumsHoldAndRowsAreThePictureOnAnyThreads) {
    const StreamCase c = GetParam();
    constexpr int kFrames = 2;
    std::vector<Image> byThreads[2];
    const int32_t threads[2] = {1, 8};
    for (int t = 0; t < 2; ++t) {
        const std::vector<std::vector<uint8_t>> frames =
            CompressPictures(c.depth, c.width, c.height, kFrames, threads[t]);
        ASSERT_EQ(frames.size(), size_t(kFrames)) << threads[t] << " threads";
        for (int i = 0; i < kFrames; ++i) {
            Image image;
            ASSERT_TRUE(ReadPng(frames[size_t(i)], image)) << threads[t] << " threads, frame " << i;
            ASSERT_EQ(image.width, c.width);
            ASSERT_EQ(image.height, c.height);
            ASSERT_EQ(image.channels, c.depth == 32 ? 4 : 3);
            std::vector<uint8_t> rgb;
            for (size_t p = 0; p < image.pixels.size(); p += size_t(image.channels))
                rgb.insert(rgb.end(), &image.pixels[p], &image.pixels[p] + 3);
            EXPECT_EQ(rgb, Picture(c.width, c.height, i).pixels) << threads[t] << " threads, frame " << i;
            byThreads[t].push_back(std::move(image));
        }
    }
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(byThreads[1][size_t(i)].pixels, byThreads[0][size_t(i)].pixels) << "frame " << i;
    if (c.depth == 24 && c.height >= 250) {
        // The larger RGB frame uses every filter, so that each one's rows are checked (with alpha
        // the black band is no longer zero, and goes to another filter).
        for (int filter = 0; filter < 5; ++filter)
            EXPECT_GT(byThreads[1][0].rowsByFilter[filter] + byThreads[1][1].rowsByFilter[filter], 0)
                << "filter " << filter;
    }
}

// One pixel and a small frame stay on one thread; the larger ones are deflated in many pieces,
// one with rows longer than the bytes a piece is primed with, and the largest over a megabyte
// deflated, which is copied into place on the threads.
INSTANTIATE_TEST_SUITE_P(Frames, PngStream,
                         testing::Values(StreamCase{1, 1, 24}, StreamCase{7, 5, 24}, StreamCase{641, 481, 24},
                                         StreamCase{301, 250, 32}, StreamCase{4001, 21, 24},
                                         StreamCase{2400, 1200, 24}),
                         [](const auto &info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_" +
                                    std::to_string(info.param.depth);
                         });

}  // namespace
