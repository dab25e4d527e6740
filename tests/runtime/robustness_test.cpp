// Parsers of outside data fed with mutated input: they refuse or accept, and never read past what
// they are given (the sanitizer build checks the reads).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "declarations.h"
#include "dib.h"

namespace {

// Feeds randomly damaged bytes to the packed-DIB reader and the declaration parser and checks that
// what they accept is consistent. Mutate makes one to four edits, each overwriting, flipping a
// bit, truncating or inserting, and stops once nothing is left, since a position is taken modulo
// the size. SampleDIB and the literal declarations are the valid starting points. Both generators
// have fixed seeds, so a failing round comes back in the next run.
std::vector<uint8_t> Mutate(std::vector<uint8_t> bytes, std::mt19937 &random) {
    int edits = 1 + int(random() % 4);
    for (int i = 0; i < edits && !bytes.empty(); ++i) {
        size_t at = random() % bytes.size();
        switch (random() % 4) {
        case 0: bytes[at] = uint8_t(random()); break;
        case 1: bytes[at] ^= uint8_t(1u << (random() % 8)); break;
        case 2: bytes.resize(at); break;  // truncate
        case 3: bytes.insert(bytes.begin() + long(at), uint8_t(random())); break;
        }
    }
    return bytes;
}

// Rows are padded to 32 bits: nine pixels of 1 bit take (9 + 31) / 32 = 1 word, or 4 bytes. With
// two rows and two colours the block is 40 + 8 + 8 = 56 bytes.
std::vector<uint8_t> SampleDIB(int bits, uint32_t compression, int width, int height, int colors) {
    std::vector<uint8_t> dib(40, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            dib[at + i] = uint8_t(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, uint32_t(width));
    put32(8, uint32_t(height));
    dib[12] = 1;
    dib[14] = uint8_t(bits);
    put32(16, compression);
    put32(32, uint32_t(colors));
    // Compression 3 means bit fields: three 32-bit masks, here red, green and blue of 5-6-5
    // pixels, stand between the header and the rest.
    if (compression == 3)
        for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu})
            for (int i = 0; i < 4; ++i)
                dib.push_back(uint8_t(mask >> (8 * i)));
    dib.insert(dib.end(), size_t(colors) * 4, 0x40);
    size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    // A negative height marks rows stored from the top down, so its absolute value counts the
    // rows.
    dib.insert(dib.end(), stride * size_t(height < 0 ? -height : height), 0x5A);
    return dib;
}

TEST(Robustness, MutatedDIBsAreReadWithinTheirBlock) {
    const std::vector<uint8_t> samples[] = {
        SampleDIB(24, 0, 3, 2, 0), SampleDIB(8, 0, 5, -3, 16), SampleDIB(16, 3, 4, 4, 0),
        SampleDIB(1, 0, 9, 2, 2),  SampleDIB(32, 0, 2, 2, 0),
    };
    // The samples must be accepted unchanged and measure exactly their own size; otherwise the
    // rounds below would start from input that is refused anyway.
    for (const auto &sample : samples) {
        qzruntime::RGBImage image;
        ASSERT_TRUE(qzruntime::RGBFromPackedDIB(sample.data(), sample.size(), image));
        EXPECT_EQ(qzruntime::PackedDIBSize(sample.data(), sample.size()), sample.size());
    }
    std::mt19937 random(1234);
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> mutated = Mutate(samples[round % 5], random);
        qzruntime::RGBImage image;
        // An exact-size copy, so that any read past the end is caught.
        std::vector<uint8_t> block(mutated.begin(), mutated.end());
        if (qzruntime::RGBFromPackedDIB(block.data(), block.size(), image)) {
            EXPECT_EQ(image.pixels.size(), size_t(image.width) * size_t(image.height) * 3);
            // The size may be smaller than the block, because an inserted byte can leave one over
            // at the end.
            EXPECT_LE(qzruntime::PackedDIBSize(block.data(), block.size()), block.size());
        }
    }
}

TEST(Robustness, MutatedDeclarationsParseOrAreRefused) {
    const std::string samples[] = {
        "NewVideoTrack(width As Integer, height As Integer, frameRate As double) As QTVideoTrack",
        "GetUserData(ByRef value As String, index as integer = 1) as boolean",
        "F(a As Double = -2.5e3, c As String = \"q\"\"uote\") As Picture",
    };
    std::mt19937 random(99);
    for (int round = 0; round < 20000; ++round) {
        const std::string &sample = samples[round % 3];
        std::vector<uint8_t> mutated = Mutate(std::vector<uint8_t>(sample.begin(), sample.end()), random);
        // A mutation can put a NUL into the text; the parsers get c_str() and see only what comes
        // before it.
        std::string text(mutated.begin(), mutated.end());
        auto declaration = qzruntime::ParseDeclaration(text.c_str());
        if (declaration) {
            EXPECT_FALSE(declaration->name.empty());
        }
        // No result is checked here; the call only has to return without a bad read.
        qzruntime::ParseConstant(text.c_str());
    }
}

}  // namespace
