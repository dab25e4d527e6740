/*
 * Maps a four-character codec type to a libavcodec decoder and, for uncompressed video, to a pixel
 * layout. FindCodec searches one constant table twice, first for the exact code and then with
 * letter case folded by LowerCase. Nothing here changes at run time.
 */
#include "icm/codec_table.h"

#include <cctype>
#include <iterator>

namespace qticm {
namespace {

// Packs four characters with the first in the top byte, so "smc " becomes 0x736D6320. The array of
// five is four characters and the terminator, so a shorter code must be padded with spaces or it
// does not compile. The uint8_t casts stop a negative char from spreading its sign into the higher
// bytes.
constexpr uint32_t Code(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

// Several codes may share a decoder, but a code needs only one row, since FindCodec returns the
// first match. Rows that use the rawvideo decoder must name a pixel format, because that decoder
// cannot tell the layout from the data. A second spelling that differs only in case is needed only
// where the exact code should give a different entry.
const CodecEntry kCodecs[] = {
    {Code("cvid"), AV_CODEC_ID_CINEPAK, AV_PIX_FMT_NONE},
    {Code("smc "), AV_CODEC_ID_SMC, AV_PIX_FMT_NONE},
    {Code("rle "), AV_CODEC_ID_QTRLE, AV_PIX_FMT_NONE},
    {Code("rpza"), AV_CODEC_ID_RPZA, AV_PIX_FMT_NONE},
    {Code("jpeg"), AV_CODEC_ID_MJPEG, AV_PIX_FMT_NONE},
    {Code("mjpa"), AV_CODEC_ID_MJPEG, AV_PIX_FMT_NONE},
    {Code("mjpb"), AV_CODEC_ID_MJPEGB, AV_PIX_FMT_NONE},
    {Code("8BPS"), AV_CODEC_ID_8BPS, AV_PIX_FMT_NONE},
    {Code("WRLE"), AV_CODEC_ID_MSRLE, AV_PIX_FMT_NONE},
    {Code("h261"), AV_CODEC_ID_H261, AV_PIX_FMT_NONE},
    {Code("h263"), AV_CODEC_ID_H263, AV_PIX_FMT_NONE},
    {Code("s263"), AV_CODEC_ID_H263, AV_PIX_FMT_NONE},
    {Code("dvc "), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE},
    {Code("dvcp"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE},
    {Code("dvpp"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE},
    {Code("dv5n"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE},
    {Code("dv5p"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE},
    {Code("dvh5"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE},
    {Code("dvh6"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE},
    {Code("dvhq"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE},
    {Code("dvhp"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE},
    {Code("tga "), AV_CODEC_ID_TARGA, AV_PIX_FMT_NONE},
    {Code("png "), AV_CODEC_ID_PNG, AV_PIX_FMT_NONE},
    {Code("tiff"), AV_CODEC_ID_TIFF, AV_PIX_FMT_NONE},
    {Code("SVQ1"), AV_CODEC_ID_SVQ1, AV_PIX_FMT_NONE},
    {Code("SVQ3"), AV_CODEC_ID_SVQ3, AV_PIX_FMT_NONE},
    {Code("mjp2"), AV_CODEC_ID_JPEG2000, AV_PIX_FMT_NONE},
    {Code("pxlt"), AV_CODEC_ID_PIXLET, AV_PIX_FMT_NONE},
    {Code("mp4v"), AV_CODEC_ID_MPEG4, AV_PIX_FMT_NONE},
    {Code("avc1"), AV_CODEC_ID_H264, AV_PIX_FMT_NONE},
    {Code("IV41"), AV_CODEC_ID_INDEO4, AV_PIX_FMT_NONE},
    {Code("hvc1"), AV_CODEC_ID_HEVC, AV_PIX_FMT_NONE},
    {Code("hev1"), AV_CODEC_ID_HEVC, AV_PIX_FMT_NONE},
    {Code("apco"), AV_CODEC_ID_PRORES, AV_PIX_FMT_NONE},
    {Code("apcs"), AV_CODEC_ID_PRORES, AV_PIX_FMT_NONE},
    {Code("apcn"), AV_CODEC_ID_PRORES, AV_PIX_FMT_NONE},
    {Code("apch"), AV_CODEC_ID_PRORES, AV_PIX_FMT_NONE},
    {Code("ap4h"), AV_CODEC_ID_PRORES, AV_PIX_FMT_NONE},
    {Code("ap4x"), AV_CODEC_ID_PRORES, AV_PIX_FMT_NONE},
    {Code("AVdn"), AV_CODEC_ID_DNXHD, AV_PIX_FMT_NONE},
    {Code("AVdh"), AV_CODEC_ID_DNXHD, AV_PIX_FMT_NONE},
    {Code("av01"), AV_CODEC_ID_AV1, AV_PIX_FMT_NONE},
    {Code("vp09"), AV_CODEC_ID_VP9, AV_PIX_FMT_NONE},
    {Code("vp08"), AV_CODEC_ID_VP8, AV_PIX_FMT_NONE},
    {Code("m1v "), AV_CODEC_ID_MPEG1VIDEO, AV_PIX_FMT_NONE},
    {Code("m2v1"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_NONE},
    {Code("mx5p"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_NONE},
    {Code("mx5n"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_NONE},
    {Code("mx4p"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_NONE},
    {Code("mx4n"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_NONE},
    {Code("mx3p"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_NONE},
    {Code("mx3n"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_NONE},
    {Code("xdv2"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_NONE},
    {Code("xd5c"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_NONE},
    {Code("hdv3"), AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_NONE},
    {Code("dvh3"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE},
    {Code("dvh2"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE},
    {Code("dvh1"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE},
    {Code("dv1n"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE},
    {Code("dv1p"), AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_NONE},
    {Code("hap1"), AV_CODEC_ID_HAP, AV_PIX_FMT_NONE},
    {Code("Hap1"), AV_CODEC_ID_HAP, AV_PIX_FMT_NONE},
    {Code("icod"), AV_CODEC_ID_AIC, AV_PIX_FMT_NONE},
    {Code("v210"), AV_CODEC_ID_V210, AV_PIX_FMT_NONE},
    {Code("v410"), AV_CODEC_ID_V410, AV_PIX_FMT_NONE},
    {Code("r210"), AV_CODEC_ID_R210, AV_PIX_FMT_NONE},
    {Code("avrp"), AV_CODEC_ID_AVRP, AV_PIX_FMT_NONE},
    {Code("cfhd"), AV_CODEC_ID_CFHD, AV_PIX_FMT_NONE},
    {Code("FFV1"), AV_CODEC_ID_FFV1, AV_PIX_FMT_NONE},
    {Code("gif "), AV_CODEC_ID_GIF, AV_PIX_FMT_NONE},
    {Code("VP6F"), AV_CODEC_ID_VP6F, AV_PIX_FMT_NONE},
    // Uncompressed layouts other than 'raw ', read by libavcodec's raw decoder.
    {Code("yuv2"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUYV422},
    {Code("yuvs"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUYV422},
    {Code("2vuy"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_UYVY422},
    {Code("24BG"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGR24},
    {Code("BGRA"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGRA},
    {Code("L555"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_RGB555LE},
    {Code("B565"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_RGB565BE},
    {Code("b16g"), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_GRAY16BE},
};

// Folds each of the four bytes separately: 'SVQ3' (0x53565133) becomes 'svq3' (0x73767133). Digits
// and spaces pass through unchanged, so padding still counts in a comparison.
uint32_t LowerCase(uint32_t code) {
    uint32_t lowered = 0;
    // `shift` is signed so that the loop can end at -8; an unsigned counter would wrap and never
    // fall below zero. Masking to one byte keeps the argument within the range std::tolower
    // accepts.
    for (int shift = 24; shift >= 0; shift -= 8)
        lowered |= uint32_t(std::tolower(int((code >> shift) & 0xFF))) << shift;
    return lowered;
}

}  // namespace

// The result points into the static table, so it stays valid for the life of the program and the
// caller must not free it.
const CodecEntry *FindCodec(uint32_t codecType) {
    // The exact pass runs over the whole table first, so a row with the exact spelling wins over
    // an earlier one that differs only in case: 'Hap1' finds its own row although 'hap1' stands
    // before it.
    for (const CodecEntry &entry : kCodecs)
        if (entry.codecType == codecType)
            return &entry;
    const uint32_t lowered = LowerCase(codecType);
    // Both sides are folded because the table itself holds capitals. 'svq3' misses the exact pass
    // and matches the 'SVQ3' row here, just as 'HVC1' matches 'hvc1'. The returned entry keeps the
    // table's spelling, so its codecType can differ from the code asked for.
    for (const CodecEntry &entry : kCodecs)
        if (LowerCase(entry.codecType) == lowered)
            return &entry;
    return nullptr;
}

}  // namespace qticm
