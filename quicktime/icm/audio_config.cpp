/*
 * Reads the channel count and sample rate from the decoder configuration inside an 'mp4a' sound
 * description and writes them over the entry's fixed fields. CorrectMpeg4AudioFields finds the
 * 'esds' atom, EsdsDecoderConfig unwraps its nested descriptors, and ReadAudioSpecificConfig
 * decodes the bits that come out. A failure at any stage leaves the description as it was, because
 * the fields are written last.
 */
#include "icm/audio_config.h"

#include <algorithm>

#include "core/bytes.h"

namespace qticm {
namespace {

constexpr uint32_t kMp4aType = 0x6D703461;  // 'mp4a'
constexpr uint32_t kEsdsType = 0x65736473;  // 'esds'
constexpr uint32_t kWaveType = 0x77617665;  // 'wave'
constexpr uint32_t kSbrType = 5, kPsType = 29;

constexpr uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
// Channels of each channel configuration; 0 for the reserved ones and for "given elsewhere".
constexpr uint32_t kChannels[] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8, 0};

// Reads bits from the most significant end of each byte. A read past the end returns 0 and sets
// `overrun`, which stays set, so a caller can do many reads and test the flag once.
struct Bits {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool overrun = false;

    uint32_t Read(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++at) {
            if (at >= size * 8) {
                overrun = true;
                return 0;
            }
            value = value << 1 | ((data[at / 8] >> (7 - at % 8)) & 1);
        }
        return value;
    }
    size_t Left() const { return at >= size * 8 ? 0 : size * 8 - at; }
};

uint32_t ObjectType(Bits &bits) {
    // 31 is an escape: six more bits follow, so 11111 000010 gives 32 + 2 = 34.
    const uint32_t type = bits.Read(5);
    return type == 31 ? 32 + bits.Read(6) : type;
}

uint32_t Rate(Bits &bits) {
    const uint32_t index = bits.Read(4);
    // Index 15 means the rate itself follows in 24 bits. Indices 13 and 14 lie past the table and
    // give 0, which the caller takes as no rate.
    if (index == 15)
        return bits.Read(24);
    return index < std::size(kRates) ? kRates[index] : 0;
}

// An MPEG-4 descriptor header: tag and length (up to four 7-bit groups), the length cut to what is left.
bool ReadDescriptor(const uint8_t *&p, const uint8_t *end, uint8_t *tag, size_t *length) {
    if (p >= end)
        return false;
    *tag = *p++;
    size_t value = 0;
    // Each byte with its top bit set announces another: 80 80 80 22 and a lone 22 both give 34.
    // The fourth byte ends the length whatever its top bit says.
    for (int i = 0; i < 4; ++i) {
        if (p >= end)
            return false;
        const uint8_t byte = *p++;
        value = value << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            break;
    }
    *length = std::min(value, size_t(end - p));
    return true;
}

// The payload of the first child atom of that type in [at, end), or null.
const uint8_t *FindAtom(const uint8_t *data, size_t at, size_t end, uint32_t type, size_t *payloadSize) {
    // `at` must not exceed `end`, or the unsigned difference wraps. The size test below keeps this
    // true for each step.
    while (end - at >= 8) {
        const uint32_t atomSize = qtcore::LoadU32(data + at);
        // A size below 8 cannot cover its own header, and a size of 0 would keep the loop on the
        // same atom for ever.
        if (atomSize < 8 || atomSize > end - at)
            return nullptr;
        if (qtcore::LoadU32(data + at + 4) == type) {
            *payloadSize = atomSize - 8;
            return data + at + 8;
        }
        at += atomSize;
    }
    return nullptr;
}

}  // namespace

bool ReadAudioSpecificConfig(const uint8_t *config, size_t size, uint32_t *channels, uint32_t *sampleRate) {
    if (config == nullptr || size < 2)
        return false;
    // For example, 12 10 is 00010 0100 0010 000: type 2, rate index 4 (44100) and configuration 2,
    // so two channels.
    Bits bits{config, size};
    uint32_t type = ObjectType(bits);
    uint32_t rate = Rate(bits);
    const uint32_t configuration = bits.Read(4);
    uint32_t count = kChannels[configuration];
    bool sbr = false, ps = false;
    if (type == kSbrType || type == kPsType) {
        // Explicit signalling: the extension's rate, then the core's object type.
        sbr = true;
        ps = type == kPsType;
        const uint32_t extended = Rate(bits);
        type = ObjectType(bits);
        rate = extended != 0 ? extended : rate;
    } else if ((type == 2 || type == 4) && configuration != 0) {
        // Backward-compatible signalling: a sync extension after the GA specific config.
        bits.Read(1);      // frame length flag
        if (bits.Read(1))  // depends on core coder
            bits.Read(14);
        bits.Read(1);  // extension flag
        // The length test comes first so that a configuration ending here does not set `overrun`:
        // the sync word takes 11 bits and the object type 5.
        if (bits.Left() >= 16 && bits.Read(11) == 0x2B7 && ObjectType(bits) == kSbrType && bits.Read(1)) {
            const uint32_t extended = Rate(bits);
            if (extended != 0) {
                sbr = true;
                rate = extended;
            }
            if (bits.Left() >= 12 && bits.Read(11) == 0x548 && bits.Read(1))
                ps = true;
        }
    }
    if (bits.overrun || rate == 0 || count == 0)
        return false;
    // Parametric stereo rebuilds two channels from a mono core.
    if (ps && count == 1)
        count = 2;
    (void)sbr;
    *channels = count;
    *sampleRate = rate;
    return true;
}

std::vector<uint8_t> EsdsDecoderConfig(const uint8_t *payload, size_t size) {
    if (payload == nullptr || size < 4)
        return {};
    const uint8_t *p = payload + 4, *end = payload + size;
    uint8_t tag;
    size_t length;
    // The three bytes required here are the stream's ID and the flags read below.
    if (!ReadDescriptor(p, end, &tag, &length) || tag != 0x03 || length < 3)
        return {};
    // From here the parent's end bounds the search, so a child's length cannot reach beyond its
    // parent.
    end = p + length;
    const uint8_t flags = p[2];
    p += 3;
    // Each flag announces an optional field to step over: a two-byte stream ID, a URL with a
    // length byte before it, and a two-byte clock reference ID.
    if (flags & 0x80)
        p += 2;
    if ((flags & 0x40) && p < end)
        p += 1 + *p;
    if (flags & 0x20)
        p += 2;
    if (p >= end || !ReadDescriptor(p, end, &tag, &length) || tag != 0x04 || length < 13)
        return {};
    end = p + length;
    // Object type, stream type, buffer size and two bit rates: 1 + 1 + 3 + 4 + 4 bytes.
    p += 13;
    if (!ReadDescriptor(p, end, &tag, &length) || tag != 0x05)
        return {};
    return std::vector<uint8_t>(p, p + length);
}

void CorrectMpeg4AudioFields(uint8_t *description, size_t size) {
    if (description == nullptr || size < 36 || qtcore::LoadU32(description + 4) != kMp4aType)
        return;
    size = std::min<size_t>(size, qtcore::LoadU32(description));
    const uint16_t version = uint16_t(description[16] << 8 | description[17]);
    // Child atoms start after the fixed fields: 36 bytes in version 0, and 16 more in version 1.
    // Other versions are left alone.
    const size_t extensions = version == 0 ? 36 : version == 1 ? 52 : 0;
    if (extensions == 0 || size < extensions)
        return;
    size_t esdsSize = 0, waveSize = 0;
    const uint8_t *esds = FindAtom(description, extensions, size, kEsdsType, &esdsSize);
    if (esds == nullptr) {
        if (const uint8_t *wave = FindAtom(description, extensions, size, kWaveType, &waveSize))
            esds = FindAtom(description, size_t(wave - description), size_t(wave - description) + waveSize, kEsdsType,
                            &esdsSize);
    }
    if (esds == nullptr)
        return;
    const std::vector<uint8_t> config = EsdsDecoderConfig(esds, esdsSize);
    uint32_t channels = 0, rate = 0;
    if (!ReadAudioSpecificConfig(config.data(), config.size(), &channels, &rate) || channels > 0xFFFF)
        return;
    description[24] = uint8_t(channels >> 8);
    description[25] = uint8_t(channels);
    // The 16.16 rate field holds rates below 65536 only; a larger one stays as the entry has it.
    if (rate < 0x10000) {
        // 44100 is AC44, stored as AC 44 00 00 with a zero fraction.
        description[32] = uint8_t(rate >> 8);
        description[33] = uint8_t(rate);
        description[34] = 0;
        description[35] = 0;
    }
}

}  // namespace qticm
