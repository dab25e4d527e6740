// The layer's JPEG writer on its own: its Huffman tables keep codes within 16 bits, and a frame
// written in strips on several threads decodes in libavcodec to the pixels of the one-thread frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "icm/jpeg_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace {

using qticm::JpegHuffmanTable;
using qticm::JpegWriter;

// Code lengths by symbol from a table as a DHT segment lists it.
std::vector<int> LengthsOf(const uint8_t bits[17], const uint8_t *symbols) {
    std::vector<int> lengths(256, 0);
    int at = 0;
    for (int length = 1; length <= 16; ++length)
        for (int i = 0; i < bits[length]; ++i)
            lengths[symbols[at++]] = length;
    return lengths;
}

TEST(JpegHuffmanTable, SkewedCountsStayWithinSixteenBits) {
    struct Case {
        const char *name;
        std::vector<uint32_t> counts;  // by symbol
    };
    std::vector<uint32_t> fibonacci(40), single(1, 7), flat(256, 3);
    fibonacci[0] = fibonacci[1] = 1;
    for (size_t i = 2; i < fibonacci.size(); ++i)
        fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];  // an unlimited code would reach 39 bits
    std::vector<uint32_t> spread(256, 0);
    for (int i = 0; i < 256; i += 5)
        spread[size_t(i)] = 1u << (i / 10);
    const Case cases[] = {{"fibonacci", fibonacci}, {"one symbol", single}, {"flat", flat}, {"spread", spread}};
    for (const Case &c : cases) {
        uint32_t counts[256] = {};
        std::copy(c.counts.begin(), c.counts.end(), counts);
        uint8_t bits[17], symbols[256];
        const int count = JpegHuffmanTable(counts, bits, symbols);
        int used = 0, listed = 0;
        for (uint32_t n : counts)
            used += n != 0;
        for (int length = 1; length <= 16; ++length)
            listed += bits[length];
        ASSERT_EQ(count, used) << c.name;
        ASSERT_EQ(listed, used) << c.name;
        const std::vector<int> lengths = LengthsOf(bits, symbols);
        // A prefix code with room left for the all-ones code no symbol may have.
        double kraft = 0;
        for (int symbol = 0; symbol < 256; ++symbol) {
            EXPECT_EQ(lengths[size_t(symbol)] != 0, counts[symbol] != 0) << c.name << " symbol " << symbol;
            if (lengths[size_t(symbol)] != 0)
                kraft += std::ldexp(1.0, -lengths[size_t(symbol)]);
        }
        EXPECT_LT(kraft, 1.0) << c.name;
        // Near the best a prefix code can do: within a bit a symbol of the counts' entropy.
        double total = 0, bits16 = 0, entropy = 0;
        for (uint32_t n : counts)
            total += n;
        for (int symbol = 0; symbol < 256; ++symbol)
            if (counts[symbol] != 0) {
                bits16 += double(counts[symbol]) * lengths[size_t(symbol)];
                entropy -= double(counts[symbol]) * std::log2(counts[symbol] / total);
            }
        EXPECT_LE(bits16, entropy + total) << c.name;
    }
}

// A test picture as R, G, B rows: gradients, a sharp-edged box and some noise.
std::vector<uint8_t> Picture(int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    uint32_t seed = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const bool box = x > width / 3 && x < width / 2 && y > height / 4 && y < height * 3 / 4;
            uint8_t *p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            p[0] = uint8_t(box ? 240 : x * 255 / width);
            p[1] = uint8_t(box ? 16 : y * 255 / height);
            p[2] = uint8_t((seed >> 24) / 4 + 96);
        }
    return rgb;
}

// libavcodec's decode of one image as its planes, one after another; empty when it fails.
std::vector<uint8_t> Decode(const std::vector<uint8_t> &image) {
    av_log_set_level(AV_LOG_QUIET);
    std::vector<uint8_t> planes;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext *context = avcodec_alloc_context3(codec);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    context->err_recognition = AV_EF_EXPLODE;
    if (avcodec_open2(context, codec, nullptr) == 0 && av_new_packet(packet, int(image.size())) == 0) {
        std::memcpy(packet->data, image.data(), image.size());
        if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0 &&
            frame->decode_error_flags == 0)
            for (int plane = 0; plane < 3; ++plane) {
                const int shift = plane > 0 && frame->format == AV_PIX_FMT_YUVJ420P ? 1 : 0;
                const int w = (frame->width + shift) >> shift, h = (frame->height + shift) >> shift;
                for (int y = 0; y < h; ++y) {
                    const uint8_t *row = frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane];
                    planes.insert(planes.end(), row, row + w);
                }
            }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return planes;
}

bool HasMarker(const std::vector<uint8_t> &image, uint8_t marker) {
    for (size_t i = 0; i + 1 < image.size(); ++i)
        if (image[i] == 0xFF && image[i + 1] == marker)
            return true;
    return false;
}

TEST(JpegWriter, StripsOnThreadsDecodeAsOneStrip) {
    struct Case {
        int width, height, quantiser;
        bool subsampled;
        qticm::JpegPixels layout;
    } cases[] = {
        {333, 203, 2, false, qticm::kJpegRgb24},  // odd sizes: partial MCUs at both edges
        {333, 203, 9, true, qticm::kJpegRgb24},
        {64, 200, 31, true, qticm::kJpegBgr24},
        {1, 40, 1, false, qticm::kJpegArgb32},
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> rgb = Picture(c.width, c.height);
        // The picture in the case's layout, rows padded as a world's are.
        const ptrdiff_t rowBytes = ptrdiff_t(c.width) * c.layout.bytes + 12;
        std::vector<uint8_t> pixels(size_t(rowBytes) * size_t(c.height), 0xAA);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint8_t *in = &rgb[(size_t(y) * size_t(c.width) + size_t(x)) * 3];
                uint8_t *out = &pixels[size_t(y * rowBytes) + size_t(x * c.layout.bytes)];
                out[c.layout.red] = in[0], out[c.layout.green] = in[1], out[c.layout.blue] = in[2];
            }
        JpegWriter writer;
        std::vector<uint8_t> one, many, again;
        writer.Write(pixels.data(), rowBytes, c.layout, c.width, c.height, c.quantiser, c.subsampled, 1, one);
        writer.Write(pixels.data(), rowBytes, c.layout, c.width, c.height, c.quantiser, c.subsampled, 6, many);
        writer.Write(pixels.data(), rowBytes, c.layout, c.width, c.height, c.quantiser, c.subsampled, 1, again);
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(again, one) << name << ": buffers kept from the frame before change nothing";
        EXPECT_FALSE(HasMarker(one, 0xDD)) << name;
        EXPECT_EQ(HasMarker(many, 0xDD), c.height > (c.subsampled ? 16 : 8)) << name;
        const std::vector<uint8_t> expected = Decode(one);
        ASSERT_FALSE(expected.empty()) << name;
        EXPECT_EQ(Decode(many), expected) << name;
        // Near the picture: the luma plane against the picture's own luma.
        double error = 0;
        for (size_t i = 0; i < size_t(c.width) * size_t(c.height); ++i) {
            const double y = 0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2];
            error += (y - expected[i]) * (y - expected[i]);
        }
        const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(error / (c.width * c.height), 1e-9));
        EXPECT_GT(psnr, c.quantiser > 9 ? 24.0 : 30.0) << name;
    }
}

}  // namespace
