#include "quickdraw/colortables.h"

namespace qtquickdraw {
namespace {

const Rgb8 kPalette2[4] = {{0xFF, 0xFF, 0xFF}, {0xAC, 0xAC, 0xAC}, {0x55, 0x55, 0x55}, {0x00, 0x00, 0x00}};

const Rgb8 kPalette4[16] = {
    {0xFF, 0xFF, 0xFF}, {0xFC, 0xF3, 0x05}, {0xFF, 0x64, 0x02}, {0xDD, 0x08, 0x06},
    {0xF2, 0x08, 0x84}, {0x46, 0x00, 0xA5}, {0x00, 0x00, 0xD4}, {0x02, 0xAB, 0xEA},
    {0x1F, 0xB7, 0x14}, {0x00, 0x64, 0x11}, {0x56, 0x2C, 0x05}, {0x90, 0x71, 0x3A},
    {0xC0, 0xC0, 0xC0}, {0x80, 0x80, 0x80}, {0x40, 0x40, 0x40}, {0x00, 0x00, 0x00},
};

const uint8_t kCubeSteps[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
const uint8_t kRampSteps[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};

// 6x6x6 cube with red slowest (index 0 white), then red, green, blue and gray ramps, then black.
std::vector<Rgb8> Palette8() {
    std::vector<Rgb8> palette;
    palette.reserve(256);
    for (uint8_t r : kCubeSteps)
        for (uint8_t g : kCubeSteps)
            for (uint8_t b : kCubeSteps)
                if (palette.size() < 215)
                    palette.push_back({r, g, b});
    for (uint8_t v : kRampSteps)
        palette.push_back({v, 0, 0});
    for (uint8_t v : kRampSteps)
        palette.push_back({0, v, 0});
    for (uint8_t v : kRampSteps)
        palette.push_back({0, 0, v});
    for (uint8_t v : kRampSteps)
        palette.push_back({v, v, v});
    palette.push_back({0, 0, 0});
    return palette;
}

std::vector<Rgb8> GrayPalette(int32_t entries) {
    std::vector<Rgb8> palette;
    for (int32_t i = 0; i < entries; ++i) {
        const uint8_t v = static_cast<uint8_t>(255 - i * 255 / (entries - 1));
        palette.push_back({v, v, v});
    }
    return palette;
}

}  // namespace

std::vector<Rgb8> DefaultPalette(int32_t depthCode) {
    switch (depthCode) {
    case 1:
    case 33: return GrayPalette(2);
    case 2: return std::vector<Rgb8>(kPalette2, kPalette2 + 4);
    case 4: return std::vector<Rgb8>(kPalette4, kPalette4 + 16);
    case 8: return Palette8();
    case 34: return GrayPalette(4);
    case 36: return GrayPalette(16);
    case 40: return GrayPalette(256);
    default: return {};
    }
}

void PutColourTable(qtcore::Bytes &out, const std::vector<Rgb8> &palette, bool device) {
    qtcore::PutU32(out, 0);
    qtcore::PutU16(out, device ? 0x8000 : 0);
    qtcore::PutU16(out, uint32_t(palette.size() - 1));
    for (size_t i = 0; i < palette.size(); ++i) {
        qtcore::PutU16(out, uint32_t(i));
        qtcore::PutU16(out, palette[i].r * 257u);
        qtcore::PutU16(out, palette[i].g * 257u);
        qtcore::PutU16(out, palette[i].b * 257u);
    }
}

bool ReadColourTable(qtcore::ByteReader &r, size_t slots, std::vector<Rgb8> &palette) {
    r.Skip(4);  // seed
    const uint16_t flags = r.U16();
    const int32_t entries = r.S16() + 1;
    if (r.Failed() || entries < (slots == 0 ? 1 : 0) || entries > 256 || r.Remaining() < size_t(entries) * 8)
        return false;
    palette.assign(slots == 0 ? size_t(entries) : slots, Rgb8{0, 0, 0});
    for (int32_t i = 0; i < entries; ++i) {
        const uint16_t value = r.U16();
        const uint8_t red = uint8_t(r.U16() >> 8), green = uint8_t(r.U16() >> 8), blue = uint8_t(r.U16() >> 8);
        // Device tables (flag 0x8000) are in index order; others name each entry's index.
        const size_t index = flags & 0x8000 ? size_t(i) : value;
        if (index < palette.size())
            palette[index] = {red, green, blue};
    }
    return !r.Failed();
}

}  // namespace qtquickdraw
