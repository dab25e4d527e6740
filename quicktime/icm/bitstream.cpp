/*
 * Converts encoder output into the forms movie files store. SplitAnnexB is the base of the H.264
 * half: AvcConfiguration picks parameter sets from its units, and AppendLengthPrefixed writes
 * units out as a sample. EsdsPayload separately nests MPEG-4 set-up bytes in descriptors.
 */
#include "icm/bitstream.h"
#include "core/bytes.h"

namespace qticm {
namespace {

using qtcore::PutU16;
using qtcore::PutU32;

// An MPEG-4 descriptor: tag, length in four 7-bit groups (the form every reader accepts), body.
void PutDescriptor(std::vector<uint8_t> &out, uint8_t tag, const std::vector<uint8_t> &body) {
    // The length field is always four bytes, so it holds bodies below 2^28 bytes: 300 is written
    // as 80 80 82 2C.
    out.push_back(tag);
    const size_t n = body.size();
    out.push_back(uint8_t(0x80 | (n >> 21 & 0x7F)));
    out.push_back(uint8_t(0x80 | (n >> 14 & 0x7F)));
    out.push_back(uint8_t(0x80 | (n >> 7 & 0x7F)));
    out.push_back(uint8_t(n & 0x7F));
    out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

// The units point into `data`, which must outlive them. Bytes before the first start code are
// dropped, and no unit is empty, so callers may read its first byte.
std::vector<NalUnit> SplitAnnexB(const uint8_t *data, size_t size) {
    std::vector<NalUnit> units;
    size_t i = 0, start = SIZE_MAX;
    while (i + 3 <= size) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                // In 00 00 00 01 the match starts at the second zero, so the first would otherwise
                // end the previous unit.
                while (end > start && data[end - 1] == 0)  // the leading zero of a 4-byte start code
                    --end;
                if (end > start)
                    units.push_back(NalUnit{data + start, end - start});
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX && start < size)
        units.push_back(NalUnit{data + start, size - start});
    return units;
}

void AppendLengthPrefixed(const std::vector<NalUnit> &units, std::vector<uint8_t> &out) {
    for (const NalUnit &unit : units) {
        PutU32(out, uint32_t(unit.size));
        out.insert(out.end(), unit.data, unit.data + unit.size);
    }
}

std::vector<uint8_t> AvcConfiguration(const uint8_t *annexB, size_t size) {
    std::vector<NalUnit> sps, pps;
    for (const NalUnit &unit : SplitAnnexB(annexB, size)) {
        const uint8_t type = unit.data[0] & 0x1F;
        // Four bytes are needed because the record copies bytes 1 to 3, the profile, compatibility
        // and level.
        if (type == 7 && unit.size >= 4)
            sps.push_back(unit);
        else if (type == 8)
            pps.push_back(unit);
    }
    // The record counts sequence sets in five bits and picture sets in eight.
    if (sps.empty() || sps.size() > 31 || pps.size() > 255)
        return {};
    // The low two bits of 0xFF hold the length size less one, so 3 announces the 4-byte lengths
    // AppendLengthPrefixed writes. One sequence set makes the last byte E1.
    std::vector<uint8_t> record = {1, sps[0].data[1], sps[0].data[2], sps[0].data[3], 0xFF, uint8_t(0xE0 | sps.size())};
    for (const NalUnit &unit : sps) {
        PutU16(record, uint32_t(unit.size));
        record.insert(record.end(), unit.data, unit.data + unit.size);
    }
    record.push_back(uint8_t(pps.size()));
    for (const NalUnit &unit : pps) {
        PutU16(record, uint32_t(unit.size));
        record.insert(record.end(), unit.data, unit.data + unit.size);
    }
    return record;
}

std::vector<uint8_t> EsdsPayload(const uint8_t *setup, size_t size) {
    std::vector<uint8_t> specific(setup, setup + size);
    // Descriptors are built from the inside out, since each header needs the finished size of its
    // body.
    std::vector<uint8_t> config = {0x20,      // object type: MPEG-4 Visual
                                   0x11,      // stream type visual, upstream 0, reserved 1
                                   0, 0, 0};  // buffer size
    PutU32(config, 0);                        // maximum bit rate
    PutU32(config, 0);                        // average bit rate
    PutDescriptor(config, 0x05, specific);
    std::vector<uint8_t> es = {0, 1, 0};  // ES_ID 1, no dependence, URL or OCR stream
    PutDescriptor(es, 0x04, config);
    PutDescriptor(es, 0x06, {0x02});  // SL config: predefined for MP4 files
    // Version and flags, which EsdsDecoderConfig skips when reading such a payload.
    std::vector<uint8_t> payload = {0, 0, 0, 0};
    PutDescriptor(payload, 0x03, es);
    return payload;
}

}  // namespace qticm
