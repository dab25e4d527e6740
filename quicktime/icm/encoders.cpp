#include "icm/encoders.h"

#include <algorithm>
#include <iterator>

namespace qticm {
namespace {

constexpr uint32_t Code(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

// In the order of QuickTime's codec constants. Types without an encoder here (mjpb, 8BPS, WRLE, SVQ3,
// pxlt, IV41) are decode-only and never listed.
const Compressor kCompressors[] = {
    {Code("raw "),
     "rawvideo",
     "None",
     {{24, AV_PIX_FMT_RGB24}},
     SizeRule::Any,
     QualityKind::None,
     true,
     SetupAtom::None,
     0},
    {Code("cvid"),
     "cinepak",
     "Cinepak",
     {{24, AV_PIX_FMT_RGB24}},
     SizeRule::Multiple4,
     QualityKind::Lambda,
     false,
     SetupAtom::None,
     0},
    {Code("smc "),
     "smc",
     "Graphics",
     {{8, AV_PIX_FMT_PAL8}},
     SizeRule::Any,
     QualityKind::None,
     false,
     SetupAtom::None,
     0},
    {Code("rle "),
     "qtrle",
     "Animation",
     {{24, AV_PIX_FMT_RGB24}, {16, AV_PIX_FMT_RGB555BE}, {32, AV_PIX_FMT_ARGB}},
     SizeRule::Any,
     QualityKind::None,
     false,
     SetupAtom::None,
     0},
    {Code("rpza"),
     "rpza",
     "Video",
     {{16, AV_PIX_FMT_RGB555LE}},
     SizeRule::Rpza,
     QualityKind::None,
     false,
     SetupAtom::None,
     0},
    // Uncompressed 4:2:2: the raw encoder flips the chroma sign bit for this tag.
    {Code("yuv2"),
     "rawvideo",
     "Component Video",
     {{24, AV_PIX_FMT_YUYV422}},
     SizeRule::EvenWidth,
     QualityKind::None,
     true,
     SetupAtom::None,
     2},
    // JPEG frames of 24-bit, 32-bit and indexed worlds come from the layer's own writer
    // (jpeg_writer.h) at the same quantiser and sampling; mjpeg writes those of 16-bit ones.
    {Code("jpeg"),
     "mjpeg",
     "JPEG",
     {{24, AV_PIX_FMT_YUVJ420P}},
     SizeRule::Any,
     QualityKind::QScale,
     true,
     SetupAtom::None,
     0},
    {Code("mjpa"),
     "mjpeg",
     "Motion JPEG A",
     {{24, AV_PIX_FMT_YUVJ420P}},
     SizeRule::Any,
     QualityKind::QScale,
     true,
     SetupAtom::None,
     0},
    {Code("h261"),
     "h261",
     "H.261",
     {{24, AV_PIX_FMT_YUV420P}},
     SizeRule::H261,
     QualityKind::QScale,
     false,
     SetupAtom::None,
     0},
    {Code("h263"),
     "h263",
     "H.263",
     {{24, AV_PIX_FMT_YUV420P}},
     SizeRule::H263,
     QualityKind::QScale,
     false,
     SetupAtom::None,
     0},
    {Code("dvc "),
     "dvvideo",
     "DV NTSC",
     {{24, AV_PIX_FMT_YUV411P}},
     SizeRule::Ntsc,
     QualityKind::None,
     true,
     SetupAtom::None,
     0},
    {Code("dvcp"),
     "dvvideo",
     "DV PAL",
     {{24, AV_PIX_FMT_YUV420P}},
     SizeRule::Pal,
     QualityKind::None,
     true,
     SetupAtom::None,
     0},
    {Code("dvpp"),
     "dvvideo",
     "DVCPRO PAL",
     {{24, AV_PIX_FMT_YUV411P}},
     SizeRule::Pal,
     QualityKind::None,
     true,
     SetupAtom::None,
     0},
    {Code("tga "),
     "targa",
     "Targa",
     {{24, AV_PIX_FMT_BGR24},
      {32, AV_PIX_FMT_BGRA},
      {16, AV_PIX_FMT_RGB555LE},
      {8, AV_PIX_FMT_PAL8},
      {40, AV_PIX_FMT_GRAY8}},
     SizeRule::Any,
     QualityKind::None,
     true,
     SetupAtom::None,
     0},
    {Code("png "),
     "png",
     "PNG",
     {{24, AV_PIX_FMT_RGB24}, {32, AV_PIX_FMT_RGBA}, {8, AV_PIX_FMT_PAL8}, {40, AV_PIX_FMT_GRAY8}},
     SizeRule::Any,
     QualityKind::None,
     true,
     SetupAtom::None,
     0},
    {Code("tiff"),
     "tiff",
     "TIFF",
     {{24, AV_PIX_FMT_RGB24}, {32, AV_PIX_FMT_RGBA}, {8, AV_PIX_FMT_PAL8}, {40, AV_PIX_FMT_GRAY8}},
     SizeRule::Any,
     QualityKind::None,
     true,
     SetupAtom::None,
     0},
    // Pictures narrower or lower than 4 come out of the decoder as noise.
    {Code("SVQ1"),
     "svq1",
     "Sorenson",
     {{24, AV_PIX_FMT_YUV410P}},
     SizeRule::Side4,
     QualityKind::Lambda,
     false,
     SetupAtom::None,
     0},
    {Code("dv5n"),
     "dvvideo",
     "DVCPRO50 NTSC",
     {{24, AV_PIX_FMT_YUV422P}},
     SizeRule::Ntsc,
     QualityKind::None,
     true,
     SetupAtom::None,
     0},
    {Code("dv5p"),
     "dvvideo",
     "DVCPRO50 PAL",
     {{24, AV_PIX_FMT_YUV422P}},
     SizeRule::Pal,
     QualityKind::None,
     true,
     SetupAtom::None,
     0},
    {Code("mjp2"),
     "jpeg2000",
     "JPEG 2000",
     {{24, AV_PIX_FMT_RGB24}, {40, AV_PIX_FMT_GRAY8}},
     SizeRule::Any,
     QualityKind::Lambda,
     true,
     SetupAtom::None,
     0},
    {Code("mp4v"),
     "mpeg4",
     "MPEG-4 Visual",
     {{24, AV_PIX_FMT_YUV420P}},
     SizeRule::Any,
     QualityKind::QScale,
     false,
     SetupAtom::Esds,
     0},
    {Code("avc1"),
     "libx264",
     "H.264",
     {{24, AV_PIX_FMT_YUV420P}},
     SizeRule::Even,
     QualityKind::Crf,
     false,
     SetupAtom::AvcC,
     0},
};

// Component references of the list: a kind number the object registry never hands out, then the
// entry's position, so they can never be mistaken for another reference.
constexpr uint32_t kComponentBase = 0x30u << 26;

bool Available(const Compressor &compressor) { return avcodec_find_encoder_by_name(compressor.encoder) != nullptr; }

int32_t RoundUp(int32_t value, int32_t step) { return (value + step - 1) / step * step; }

}  // namespace

const Compressor *FindCompressor(uint32_t codecType) {
    for (const Compressor &compressor : kCompressors)
        if (compressor.codecType == codecType)
            return Available(compressor) ? &compressor : nullptr;
    return nullptr;
}

int AvailableCompressors(const Compressor **list, int capacity) {
    int count = 0;
    for (const Compressor &compressor : kCompressors)
        if (Available(compressor)) {
            if (count < capacity)
                list[count] = &compressor;
            ++count;
        }
    return count;
}

CompressorComponent ComponentOf(const Compressor &compressor) {
    const uint32_t index = uint32_t(&compressor - kCompressors);
    return reinterpret_cast<CompressorComponent>(uintptr_t(kComponentBase | (index + 1)));
}

const Compressor *CompressorOfComponent(CompressorComponent component) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(component);
    if ((value & ~uintptr_t(0xFFFF)) != kComponentBase)
        return nullptr;
    const uintptr_t index = (value & 0xFFFF) - 1;
    return index < std::size(kCompressors) ? &kCompressors[index] : nullptr;
}

DepthFormat FormatFor(const Compressor &compressor, int16_t depth) {
    // Indexed colour depths go to 8 bits and grays to 256 grays where the encoder has them.
    const int16_t wanted = (depth == 1 || depth == 2 || depth == 4) ? 8 : (depth >= 33 && depth <= 39) ? 40 : depth;
    for (const DepthFormat &entry : compressor.formats)
        if (entry.depth != 0 && entry.depth == wanted)
            return entry;
    return compressor.formats[0];
}

bool CodedSize(const Compressor &compressor, int32_t width, int32_t height, int32_t *codedWidth, int32_t *codedHeight) {
    if (width <= 0 || height <= 0)
        return false;
    int32_t w = width, h = height;
    switch (compressor.size) {
    case SizeRule::Any: break;
    case SizeRule::EvenWidth: w = RoundUp(w, 2); break;
    case SizeRule::Even:
        w = RoundUp(w, 2);
        h = RoundUp(h, 2);
        break;
    case SizeRule::Multiple4:
        w = RoundUp(w, 4);
        h = RoundUp(h, 4);
        break;
    case SizeRule::Side4:
        w = std::max(w, 4);
        h = std::max(h, 4);
        break;
    case SizeRule::Rpza:
        // The encoder's packet holds 6 bytes a pixel and is not checked while it is written: the
        // 4-byte header and 32 bytes for each 4x4 block, however little of it the picture covers,
        // overflow it for pictures with a side of 1 and a few others (2x2, 2x5, 5x2).
        if (int64_t(w) * h * 6 < 4 + 32 * int64_t(RoundUp(w, 4) / 4) * (RoundUp(h, 4) / 4)) {
            w = std::max(w, 4);
            h = std::max(h, 4);
        }
        break;
    case SizeRule::H261:
        // QCIF for small pictures, CIF for the rest.
        if (w <= 176 && h <= 144)
            w = 176, h = 144;
        else
            w = 352, h = 288;
        break;
    case SizeRule::H263: {
        static const int32_t sizes[][2] = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
        const int32_t *chosen = sizes[4];
        for (const auto &size : sizes)
            if (w <= size[0] && h <= size[1]) {
                chosen = size;
                break;
            }
        w = chosen[0];
        h = chosen[1];
        break;
    }
    case SizeRule::Ntsc: w = 720, h = 480; break;
    case SizeRule::Pal: w = 720, h = 576; break;
    }
    if (w > 16384 || h > 16384)
        return false;
    *codedWidth = w;
    *codedHeight = h;
    return true;
}

}  // namespace qticm
