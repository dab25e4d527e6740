/*
 * Turns the codec parameters libavformat found for a stream into a QuickTime sample description,
 * or into a sentence saying why none fits. MakeSampleEntry picks the sound or video path; each
 * path chooses a four-character type, builds the extension atom that type needs, and wraps both at
 * the end. Set-up data comes from the codec's extradata, and for AAC, H.264 and HEVC the stream's
 * first packet can stand in for it. The entry also tells the importer how to treat later packets:
 * as fixed-size frames, as ADTS frames to strip, or as byte streams to convert. No state is kept
 * between calls.
 */
#include "import/sample_entries.h"

#include "core/bytes.h"
#include "import/annexb.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

namespace qtimport {
namespace {

using qtatoms::Bytes;
using qtatoms::FourCC;

constexpr uint32_t kVideoType = FourCC("vide");
constexpr uint32_t kSoundType = FourCC("soun");
// Linear PCM format flags of version 2 sound descriptions.
constexpr uint32_t kPcmFloat = 0x1, kPcmBigEndian = 0x2, kPcmSigned = 0x4, kPcmPacked = 0x8;
// Indexed by the four-bit rate field of an ADTS header. The table has 13 entries, so AdtsConfig
// refuses the field values 13 to 15.
constexpr uint32_t kAdtsRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350};

Bytes Leaf(uint32_t type, const Bytes &payload) { return qtatoms::AtomBytes(qtatoms::MakeLeaf(type, payload)); }

// Gives an empty result for a null pointer or a size of zero or less, so callers test only for
// emptiness.
Bytes Extradata(const AVCodecParameters &codec) {
    if (codec.extradata == nullptr || codec.extradata_size <= 0)
        return {};
    return Bytes(codec.extradata, codec.extradata + codec.extradata_size);
}

// An MPEG-4 descriptor: tag, a four-byte length, the body.
void PutDescriptor(Bytes &out, uint8_t tag, const Bytes &body) {
    out.push_back(tag);
    const uint32_t size = uint32_t(body.size());
    // Seven bits go into each byte, the highest first, and the top bit says that another byte
    // follows. A body of 200 bytes gives 80 80 81 48: 200 is 1 * 128 + 72. Four bytes hold lengths
    // below 2^28.
    for (int shift = 21; shift > 0; shift -= 7)
        out.push_back(uint8_t(0x80 | ((size >> shift) & 0x7F)));
    out.push_back(uint8_t(size & 0x7F));
    qtatoms::PutBytes(out, body);
}

// 'esds': an elementary stream descriptor of that object type and stream type around the set-up.
Bytes Esds(uint8_t objectType, uint8_t streamType, const Bytes &config, int64_t bitRate) {
    Bytes decoder;
    decoder.push_back(objectType);
    // The stream type fills the upper six bits and the lowest bit is reserved as one: 0x05 for
    // sound becomes 0x15, 0x04 for video becomes 0x11.
    decoder.push_back(uint8_t(streamType << 2 | 1));
    qtatoms::PutU24(decoder, 0);  // buffer size
    // The rate is only informative, so one that is unknown or too large is written as zero. The
    // same value serves as the maximum and the average.
    const uint32_t rate = bitRate > 0 && bitRate < INT32_MAX ? uint32_t(bitRate) : 0;
    qtatoms::PutU32(decoder, rate);
    qtatoms::PutU32(decoder, rate);
    // MPEG-4 video may arrive with no extradata; its descriptor is then left out rather than
    // written empty.
    if (!config.empty())
        PutDescriptor(decoder, 0x05, config);
    Bytes stream;
    qtatoms::PutU16(stream, 0);  // ES ID
    stream.push_back(0);         // no dependence, URL or OCR stream
    // Descriptors are built from the inside out, because each one's length stands before its body
    // and must be known first.
    PutDescriptor(stream, 0x04, decoder);
    PutDescriptor(stream, 0x06, Bytes{0x02});  // SL config: predefined for MP4
    Bytes payload;
    qtatoms::PutVersionFlags(payload, 0, 0);
    PutDescriptor(payload, 0x03, stream);
    return Leaf(FourCC("esds"), payload);
}

// The AudioSpecificConfig an ADTS header describes.
Bytes AdtsConfig(const uint8_t *header, size_t size) {
    // Seven bytes is the shortest ADTS header, and the twelve set bits are its sync word. Anything
    // else yields an empty result, which SoundEntry reports as a missing configuration.
    if (header == nullptr || size < 7 || header[0] != 0xFF || (header[1] & 0xF0) != 0xF0)
        return {};
    // ADTS stores the object type less one, so a field of 1 means type 2, AAC-LC.
    const uint32_t objectType = uint32_t(header[2] >> 6) + 1;
    const uint32_t rateIndex = (header[2] >> 2) & 0xF;
    // The three-bit channel field straddles two bytes: its top bit ends byte 2 and its other two
    // begin byte 3.
    const uint32_t channels = uint32_t(header[2] & 1) << 2 | header[3] >> 6;
    if (rateIndex >= std::size(kAdtsRates))
        return {};
    // Five bits of object type, four of rate index, four of channels, then three zero bits. Header
    // bytes 2 and 3 of 50 80 give type 2, index 4 (44100 Hz) and 2 channels: 0x1000 | 0x200 | 0x10
    // is 0x1210, stored as 12 10.
    const uint16_t config = uint16_t(objectType << 11 | rateIndex << 7 | channels << 3);
    return Bytes{uint8_t(config >> 8), uint8_t(config)};
}

// Fields of the classic sound description. Its rate is 16.16 fixed point, so only rates below
// 65536 Hz fit; SoundEntry uses WideSoundFields or refuses the stream above that.
qtatoms::SoundFields SoundFields(uint32_t channels, uint32_t bits, uint32_t rate) {
    qtatoms::SoundFields s;
    s.channels = uint16_t(channels);
    s.sampleSize = uint16_t(bits);
    s.sampleRate = rate < 0x10000 ? rate << 16 : 0;
    return s;
}

// Version 2 fields: any rate and channel count.
qtatoms::SoundFields WideSoundFields(uint32_t channels, uint32_t bits, uint32_t rate, uint32_t flags,
                                     uint32_t bytesPerPacket, uint32_t framesPerPacket) {
    qtatoms::SoundFields s;
    // In version 2 the older fields hold fixed values that the format prescribes, whatever the
    // sound is. The real rate, channel count and sample size are in the v2 fields, so changing
    // these constants to match the stream would make the description invalid.
    s.version = 2;
    s.channels = 3;
    s.sampleSize = 16;
    s.compressionId = -2;
    s.sampleRate = 0x00010000;
    s.v2SampleRate = double(rate);
    s.v2Channels = channels;
    s.v2BitsPerChannel = bits;
    s.v2FormatFlags = flags;
    s.v2BytesPerPacket = bytesPerPacket;
    s.v2FramesPerPacket = framesPerPacket;
    return s;
}

// How one libavcodec PCM codec stores a sample: its width in bits, and the flags that describe it
// when the type is 'lpcm'.
struct PcmLayout {
    AVCodecID codec;
    uint32_t bits;
    uint32_t flags;
};
// A codec must appear here at most once, since the search in SoundEntry runs to the end of the
// table. One that is absent falls through to the switch there.
const PcmLayout kPcmLayouts[] = {
    {AV_CODEC_ID_PCM_U8, 8, kPcmPacked},
    {AV_CODEC_ID_PCM_S8, 8, kPcmSigned | kPcmPacked},
    {AV_CODEC_ID_PCM_S16LE, 16, kPcmSigned | kPcmPacked},
    {AV_CODEC_ID_PCM_S16BE, 16, kPcmSigned | kPcmPacked | kPcmBigEndian},
    {AV_CODEC_ID_PCM_S24LE, 24, kPcmSigned | kPcmPacked},
    {AV_CODEC_ID_PCM_S24BE, 24, kPcmSigned | kPcmPacked | kPcmBigEndian},
    {AV_CODEC_ID_PCM_S32LE, 32, kPcmSigned | kPcmPacked},
    {AV_CODEC_ID_PCM_S32BE, 32, kPcmSigned | kPcmPacked | kPcmBigEndian},
    {AV_CODEC_ID_PCM_F32LE, 32, kPcmFloat | kPcmPacked},
    {AV_CODEC_ID_PCM_F32BE, 32, kPcmFloat | kPcmPacked | kPcmBigEndian},
    {AV_CODEC_ID_PCM_F64LE, 64, kPcmFloat | kPcmPacked},
    {AV_CODEC_ID_PCM_F64BE, 64, kPcmFloat | kPcmPacked | kPcmBigEndian},
};

std::optional<SampleEntry> SoundEntry(const AVCodecParameters &codec, const uint8_t *firstPacket,
                                      size_t firstPacketSize, std::string *why) {
    const uint32_t channels = uint32_t(codec.ch_layout.nb_channels);
    const uint32_t rate = codec.sample_rate > 0 ? uint32_t(codec.sample_rate) : 0;
    if (channels == 0 || rate == 0) {
        *why = "sound without channel count or sample rate";
        return std::nullopt;
    }
    SampleEntry entry;
    entry.mediaType = kSoundType;
    // With the sample rate as time scale one PCM frame lasts exactly one unit, which is the
    // duration AddTrack gives each frame.
    entry.timeScale = rate;
    qtatoms::SoundFields fields;
    uint32_t format = 0;
    Bytes extensions;
    for (const PcmLayout &pcm : kPcmLayouts) {
        if (pcm.codec != codec.codec_id)
            continue;
        entry.layout = SampleLayout::kFrames;
        // One sample of every channel: six channels of 24 bits make 18 bytes. The importer divides
        // packet sizes by this to count samples and cuts off a partial frame.
        entry.bytesPerFrame = channels * pcm.bits / 8;
        // The classic types cannot express wider samples, more than two channels or high rates.
        // Stereo 16-bit little-endian at 44100 Hz becomes 'sowt'; the same sound at 96000 Hz, or
        // with 24 bits, becomes 'lpcm'.
        if (pcm.bits <= 16 && channels <= 2 && rate < 0x10000 && !(pcm.flags & kPcmFloat)) {
            // The classic forms every reader knows: 'raw ' unsigned 8-bit, 'twos' big-endian, 'sowt' little.
            const bool little = pcm.bits == 16 && !(pcm.flags & kPcmBigEndian);
            format = !(pcm.flags & kPcmSigned) ? FourCC("raw ") : little ? FourCC("sowt") : FourCC("twos");
            fields = SoundFields(channels, pcm.bits, rate);
        } else {
            format = FourCC("lpcm");
            fields = WideSoundFields(channels, pcm.bits, rate, pcm.flags, entry.bytesPerFrame, 1);
        }
    }
    // A format still at zero means that the PCM table had no match.
    if (format == 0) {
        switch (codec.codec_id) {
        case AV_CODEC_ID_PCM_MULAW:
        case AV_CODEC_ID_PCM_ALAW:
            // These two types are written only with the classic fields, so what those cannot hold
            // is refused here instead of going to version 2.
            if (channels > 2 || rate >= 0x10000) {
                *why = "companded sound of more than two channels or a rate above 65535 Hz";
                return std::nullopt;
            }
            format = codec.codec_id == AV_CODEC_ID_PCM_MULAW ? FourCC("ulaw") : FourCC("alaw");
            // The 16 is the size of a sample once expanded; in the file each takes one byte, hence
            // a frame of as many bytes as there are channels.
            fields = SoundFields(channels, 16, rate);
            entry.layout = SampleLayout::kFrames;
            entry.bytesPerFrame = channels;
            break;
        case AV_CODEC_ID_AAC: {
            Bytes config = Extradata(codec);
            // AAC without extradata is taken to be an ADTS stream. The configuration is read from
            // the first packet's header, so that packet must be passed in with its header still
            // on; the adts flag then makes the importer strip the header from every sample.
            if (config.empty()) {
                config = AdtsConfig(firstPacket, firstPacketSize);
                entry.adts = true;
            }
            if (config.empty()) {
                *why = "AAC without an AudioSpecificConfig";
                return std::nullopt;
            }
            format = FourCC("mp4a");
            // Each AAC packet is described as 1024 frames. Bytes per packet is zero because
            // compressed packets vary in size.
            fields = rate < 0x10000 ? SoundFields(channels, 16, rate) : WideSoundFields(channels, 0, rate, 0, 0, 1024);
            extensions = Esds(0x40, 0x05, config, codec.bit_rate);
            break;
        }
        case AV_CODEC_ID_MP3:
            format = FourCC(".mp3");
            fields = rate < 0x10000 ? SoundFields(channels, 16, rate) : WideSoundFields(channels, 0, rate, 0, 0, 1152);
            // Marks packets of varying size. It is set after the choice above so that both kinds
            // of fields carry it.
            fields.compressionId = -2;
            break;
        case AV_CODEC_ID_ALAC: {
            Bytes config = Extradata(codec);
            // Extradata of 36 bytes is already a whole 'alac' atom: size, type, version and flags
            // take 12 bytes before the 24 of set-up. It is used unchanged, while the bare 24 bytes
            // get the same wrapping below.
            if (config.size() == 36 && std::memcmp(config.data() + 4, "alac", 4) == 0) {
                extensions = config;
            } else if (config.size() == 24) {
                Bytes payload;
                qtatoms::PutVersionFlags(payload, 0, 0);
                qtatoms::PutBytes(payload, config);
                extensions = Leaf(FourCC("alac"), payload);
            } else {
                *why = "ALAC without its set-up";
                return std::nullopt;
            }
            format = FourCC("alac");
            const uint32_t bits = codec.bits_per_raw_sample > 0 ? uint32_t(codec.bits_per_raw_sample) : 16;
            fields =
                rate < 0x10000 ? SoundFields(channels, bits, rate) : WideSoundFields(channels, bits, rate, 0, 0, 4096);
            break;
        }
        case AV_CODEC_ID_FLAC: {
            Bytes config = Extradata(codec);
            Bytes payload;
            qtatoms::PutVersionFlags(payload, 0, 0);
            // With the 'fLaC' marker in front, the metadata blocks after it already have their own
            // headers and are copied whole, without the marker.
            if (config.size() >= 8 && std::memcmp(config.data(), "fLaC", 4) == 0) {
                payload.insert(payload.end(), config.begin() + 4, config.end());
            } else if (config.size() >= 34) {
                // The bare stream info block, marked as the last metadata block.
                qtatoms::PutU8(payload, 0x80);
                // The block header is the last-block flag with type 0, then a 24-bit length of 34.
                // Extradata beyond those 34 bytes is not copied, so the length stays true.
                qtatoms::PutU24(payload, 34);
                payload.insert(payload.end(), config.begin(), config.begin() + 34);
            } else {
                *why = "FLAC without its stream info";
                return std::nullopt;
            }
            format = FourCC("fLaC");
            extensions = Leaf(FourCC("dfLa"), payload);
            const uint32_t bits = codec.bits_per_raw_sample > 0 ? uint32_t(codec.bits_per_raw_sample) : 16;
            fields =
                rate < 0x10000 ? SoundFields(channels, bits, rate) : WideSoundFields(channels, bits, rate, 0, 0, 0);
            break;
        }
        case AV_CODEC_ID_OPUS: {
            const Bytes head = Extradata(codec);
            Bytes payload;
            // 'dOps' is the OpusHead after its magic, with its numbers big-endian.
            const bool haveHead = head.size() >= 19 && std::memcmp(head.data(), "OpusHead", 8) == 0;
            qtatoms::PutU8(payload, 0);
            qtatoms::PutU8(payload, uint8_t(channels));
            // The pre-skip, input rate and output gain sit at offsets 10, 12 and 16 of an
            // OpusHead, little-endian. Without a usable head the defaults given here are written,
            // and the mapping family is 0.
            qtatoms::PutU16(payload, haveHead ? qtcore::LoadLe16(&head[10]) : 312);
            qtatoms::PutU32(payload, haveHead ? qtcore::LoadLe32(&head[12]) : 48000);
            qtatoms::PutU16(payload, haveHead ? qtcore::LoadLe16(&head[16]) : 0);
            const uint8_t family = haveHead ? head[18] : 0;
            qtatoms::PutU8(payload, family);
            if (family != 0) {
                // Any family but 0 is followed by a stream count, a coupled count and one byte per
                // channel. Six channels therefore need 19 + 2 + 6 = 27 bytes; a shorter head would
                // make the copy below run past its end.
                if (head.size() < 21 + channels) {
                    *why = "Opus with a channel mapping it does not give";
                    return std::nullopt;
                }
                payload.insert(payload.end(), head.begin() + 19, head.begin() + 21 + channels);
            }
            format = FourCC("Opus");
            extensions = Leaf(FourCC("dOps"), payload);
            // Opus is timed at 48 kHz whatever rate the original sound had, so this replaces the
            // codec's rate set above.
            entry.timeScale = 48000;
            fields = SoundFields(channels, 16, 48000);
            break;
        }
        default: {
            const char *name = avcodec_get_name(codec.codec_id);
            *why = std::string("no QuickTime sound type for ") + (name ? name : "this codec");
            return std::nullopt;
        }
        }
    }
    entry.description = qtatoms::MakeSoundDescription(format, 1, fields, extensions);
    return entry;
}

// The ProRes flavour: the stream's own tag when it names one, else its profile.
uint32_t ProResType(const AVCodecParameters &codec) {
    static const uint32_t kFlavours[] = {FourCC("apco"), FourCC("apcs"), FourCC("apcn"),
                                         FourCC("apch"), FourCC("ap4h"), FourCC("ap4x")};
    const uint32_t tag = codec.codec_tag;
    // A codec tag holds its first letter in the lowest byte. Reversing the four bytes puts that
    // letter on top, as in the constants it is compared with.
    const uint32_t stored = (tag & 0xFF) << 24 | (tag >> 8 & 0xFF) << 16 | (tag >> 16 & 0xFF) << 8 | tag >> 24;
    for (uint32_t flavour : kFlavours)
        if (flavour == stored)
            return flavour;
    // The order of kFlavours must follow libavcodec's ProRes profile numbers, 0 for proxy to 5 for
    // 4444 XQ. A profile outside that range falls back to 'apcn'.
    return codec.profile >= 0 && codec.profile < 6 ? kFlavours[codec.profile] : FourCC("apcn");
}

// Chooses the DV type from the frame size and, at standard definition, the pixel format. Zero
// means that no type matches, which VideoEntry turns into a refusal.
uint32_t DvType(const AVCodecParameters &codec) {
    const auto format = AVPixelFormat(codec.format);
    const bool pal = codec.height == 576;
    if (codec.width == 720 && (codec.height == 480 || pal)) {
        if (format == AV_PIX_FMT_YUV422P)
            return pal ? FourCC("dv5p") : FourCC("dv5n");
        if (pal)
            return format == AV_PIX_FMT_YUV411P ? FourCC("dvpp") : FourCC("dvcp");
        return FourCC("dvc ");
    }
    // Above standard definition the stored size alone decides. These are the narrowed widths DV
    // records, so 1920 or 1280 by 720 does not match.
    if (codec.width == 1440 && codec.height == 1080)
        return FourCC("dvh5");
    if (codec.width == 1280 && codec.height == 1080)
        return FourCC("dvh6");
    if (codec.width == 960 && codec.height == 720)
        return FourCC("dvhp");
    return 0;
}

// 'vpcC' (version 1) from the stream's profile, depth, chroma layout and colour description.
Bytes VpConfig(const AVCodecParameters &codec) {
    const AVPixFmtDescriptor *pixels = av_pix_fmt_desc_get(AVPixelFormat(codec.format));
    // An unknown pixel format is described as 8-bit 4:2:0.
    uint8_t depth = pixels ? uint8_t(pixels->comp[0].depth) : 8;
    uint8_t chroma = 1;  // 4:2:0 co-located with luma
    if (pixels && pixels->log2_chroma_w == 1 && pixels->log2_chroma_h == 0)
        chroma = 2;
    else if (pixels && pixels->log2_chroma_w == 0 && pixels->log2_chroma_h == 0)
        chroma = 3;
    Bytes payload;
    qtatoms::PutVersionFlags(payload, 1, 0);
    qtatoms::PutU8(payload, uint8_t(codec.profile >= 0 ? codec.profile : 0));
    qtatoms::PutU8(payload, uint8_t(codec.level > 0 ? codec.level : 10));
    // Depth takes the upper four bits, chroma the next three and full range the last. 10-bit 4:2:0
    // in limited range gives 0xA0 | 0x02 = 0xA2; 8-bit 4:4:4 in full range gives 0x80 | 0x06 |
    // 0x01 = 0x87.
    qtatoms::PutU8(payload, uint8_t(depth << 4 | chroma << 1 | (codec.color_range == AVCOL_RANGE_JPEG ? 1 : 0)));
    qtatoms::PutU8(payload, uint8_t(codec.color_primaries));
    qtatoms::PutU8(payload, uint8_t(codec.color_trc));
    qtatoms::PutU8(payload, uint8_t(codec.color_space));
    // The length of the codec's initialization data, of which VP8 and VP9 have none.
    qtatoms::PutU16(payload, 0);
    return Leaf(FourCC("vpcC"), payload);
}

// The configuration record of a byte stream, from its set-up or else its first packet.
Bytes ByteStreamConfiguration(const Bytes &setup, const uint8_t *firstPacket, size_t firstPacketSize,
                              std::vector<uint8_t> (*make)(const uint8_t *, size_t)) {
    // The maker also runs when there is no set-up, so it must accept size zero with a pointer that
    // may be null, and answer with an empty record when it finds no parameter sets.
    Bytes record = make(setup.data(), setup.size());
    return record.empty() && firstPacket != nullptr ? make(firstPacket, firstPacketSize) : record;
}

std::optional<SampleEntry> VideoEntry(const AVCodecParameters &codec, const uint8_t *firstPacket,
                                      size_t firstPacketSize, std::string *why) {
    SampleEntry entry;
    // Width and height are stored in 16 bits; without this check the casts further down would
    // silently wrap.
    if (codec.width <= 0 || codec.height <= 0 || codec.width > 0xFFFF || codec.height > 0xFFFF) {
        *why = "video without a usable frame size";
        return std::nullopt;
    }
    const Bytes setup = Extradata(codec);
    uint32_t format = 0;
    Bytes extensions;
    switch (codec.codec_id) {
    case AV_CODEC_ID_H264: {
        Bytes record = setup;
        // A configuration record starts with version 1, whereas a start code begins with a zero
        // byte. Extradata of the first kind is kept as it is. Otherwise the record is built, and
        // byteStream makes the importer replace start codes with lengths, since 'avc1' samples are
        // length-prefixed.
        if (setup.empty() || setup[0] != 1) {
            record = ByteStreamConfiguration(setup, firstPacket, firstPacketSize, AvcConfiguration);
            entry.byteStream = true;
        }
        if (record.empty()) {
            *why = "H.264 whose parameter sets are not at its start";
            return std::nullopt;
        }
        format = FourCC("avc1");
        extensions = Leaf(FourCC("avcC"), record);
        break;
    }
    case AV_CODEC_ID_HEVC: {
        Bytes record = setup;
        // As for H.264, but a record must also have the 23 bytes that precede its parameter set
        // arrays.
        if (setup.size() < 23 || setup[0] != 1) {
            record = ByteStreamConfiguration(setup, firstPacket, firstPacketSize, HevcConfiguration);
            entry.byteStream = true;
        }
        if (record.empty()) {
            *why = "HEVC whose parameter sets are not at its start";
            return std::nullopt;
        }
        format = FourCC("hvc1");
        extensions = Leaf(FourCC("hvcC"), record);
        break;
    }
    case AV_CODEC_ID_AV1:
        // The first byte of an av1C record is a marker bit and version 1, together 0x81, and its
        // fixed part is four bytes long.
        if (setup.size() < 4 || setup[0] != 0x81) {
            *why = "AV1 without an av1C configuration";
            return std::nullopt;
        }
        format = FourCC("av01");
        extensions = Leaf(FourCC("av1C"), setup);
        break;
    case AV_CODEC_ID_MPEG4:
        format = FourCC("mp4v");
        extensions = Esds(0x20, 0x04, setup, codec.bit_rate);
        break;
    case AV_CODEC_ID_VP9:
        format = FourCC("vp09");
        extensions = VpConfig(codec);
        break;
    case AV_CODEC_ID_VP8:
        format = FourCC("vp08");
        extensions = VpConfig(codec);
        break;
    case AV_CODEC_ID_MJPEG: format = FourCC("jpeg"); break;
    case AV_CODEC_ID_PRORES: format = ProResType(codec); break;
    case AV_CODEC_ID_DNXHD: format = FourCC("AVdn"); break;
    case AV_CODEC_ID_PNG: format = FourCC("png "); break;
    case AV_CODEC_ID_TIFF: format = FourCC("tiff"); break;
    case AV_CODEC_ID_CINEPAK: format = FourCC("cvid"); break;
    case AV_CODEC_ID_QTRLE: format = FourCC("rle "); break;
    case AV_CODEC_ID_SVQ1: format = FourCC("SVQ1"); break;
    case AV_CODEC_ID_H263: format = FourCC("h263"); break;
    case AV_CODEC_ID_TARGA: format = FourCC("tga "); break;
    case AV_CODEC_ID_JPEG2000: format = FourCC("mjp2"); break;
    case AV_CODEC_ID_DVVIDEO:
        format = DvType(codec);
        if (format == 0) {
            *why = "DV of a frame size QuickTime has no type for";
            return std::nullopt;
        }
        break;
    default: {
        const char *name = avcodec_get_name(codec.codec_id);
        *why = std::string("no QuickTime video type for ") + (name ? name : "this codec");
        return std::nullopt;
    }
    }
    qtatoms::VideoFields fields;
    fields.width = uint16_t(codec.width);
    fields.height = uint16_t(codec.height);
    fields.temporalQuality = 512;
    fields.spatialQuality = 512;
    const AVCodecDescriptor *descriptor = avcodec_descriptor_get(codec.codec_id);
    fields.compressorName = descriptor && descriptor->long_name ? descriptor->long_name : "";
    // The name is stored as a length byte and at most 31 characters, in a field of 32 bytes.
    if (fields.compressorName.size() > 31)
        fields.compressorName.resize(31);
    const AVPixFmtDescriptor *pixels = av_pix_fmt_desc_get(AVPixelFormat(codec.format));
    // A depth of 32 tells readers that the pictures carry alpha; an unknown pixel format counts as
    // opaque.
    fields.depth = pixels && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA) ? 32 : 24;
    entry.mediaType = kVideoType;
    entry.description = qtatoms::MakeVideoDescription(format, 1, fields, extensions);
    return entry;
}

}  // namespace

// The first packet matters only when the extradata lacks the set-up, and may be null. The reason
// must point to a string, which is written only when nothing is returned. The importer calls this
// once per stream, at its first packet, and skips the stream's packets if it is refused.
std::optional<SampleEntry> MakeSampleEntry(const AVCodecParameters &codec, const uint8_t *firstPacket,
                                           size_t firstPacketSize, std::string *why) {
    if (codec.codec_type == AVMEDIA_TYPE_AUDIO)
        return SoundEntry(codec, firstPacket, firstPacketSize, why);
    if (codec.codec_type == AVMEDIA_TYPE_VIDEO)
        return VideoEntry(codec, firstPacket, firstPacketSize, why);
    *why = "neither sound nor video";
    return std::nullopt;
}

}  // namespace qtimport
