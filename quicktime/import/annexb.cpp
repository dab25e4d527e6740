/*
 * Splits an H.264 or HEVC buffer at its start codes and rebuilds the units as a length-prefixed
 * sample or a decoder configuration record. Each conversion first runs NalUnits, whose results
 * point into the caller's buffer instead of copying it, so that buffer must stay unchanged until
 * the call returns. The two record builders sort the units by type and return an empty vector when
 * a required kind is absent. Nothing is kept between calls.
 */
#include "import/annexb.h"

#include "core/bytes.h"

#include <algorithm>

namespace qtimport {
namespace {

struct NalUnit {
    const uint8_t *data;
    size_t size;
};

// The NAL units between start codes, trailing zero bytes dropped.
std::vector<NalUnit> NalUnits(const uint8_t *data, size_t size) {
    std::vector<NalUnit> units;
    // SIZE_MAX means no start code has been met yet, so bytes ahead of the first one belong to no
    // unit and are dropped.
    size_t at = 0, start = SIZE_MAX;
    while (at + 3 <= size) {
        if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) {
            if (start != SIZE_MAX)
                units.push_back({data + start, at - start});
            at += 3;
            start = at;
        } else {
            ++at;
        }
    }
    if (start != SIZE_MAX)
        units.push_back({data + start, size - start});
    // A four-byte start code is matched at its last three bytes, which leaves its first zero on
    // the end of the unit before. Trimming removes it: 00 00 01 67 00 00 00 01 68 gives the units
    // 67 and 68.
    for (NalUnit &unit : units)
        while (unit.size > 0 && unit.data[unit.size - 1] == 0)
            --unit.size;
    // The record builders read data[0] without a size check, so units that are empty after
    // trimming must go.
    units.erase(std::remove_if(units.begin(), units.end(), [](const NalUnit &u) { return u.size == 0; }), units.end());
    return units;
}

void PutU16(std::vector<uint8_t> &out, size_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

// The first bytes of a NAL unit with emulation prevention bytes (00 00 03) taken out.
std::vector<uint8_t> Unescaped(const NalUnit &unit, size_t count) {
    std::vector<uint8_t> bytes;
    int zeros = 0;
    for (size_t i = 0; i < unit.size && bytes.size() < count; ++i) {
        // The 3 is dropped and the run of zeros starts again, so 00 00 03 01 becomes 00 00 01. The
        // count limits the bytes written, not the bytes read.
        if (zeros >= 2 && unit.data[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = unit.data[i] == 0 ? zeros + 1 : 0;
        bytes.push_back(unit.data[i]);
    }
    return bytes;
}

}  // namespace

bool IsByteStream(const uint8_t *data, size_t size) {
    if (data == nullptr)
        return false;
    return (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
           (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

void ToLengthPrefixed(const uint8_t *data, size_t size, std::vector<uint8_t> &out) {
    out.clear();
    for (const NalUnit &unit : NalUnits(data, size)) {
        qtcore::PutU32(out, uint32_t(unit.size));
        out.insert(out.end(), unit.data, unit.data + unit.size);
    }
}

std::vector<uint8_t> AvcConfiguration(const uint8_t *data, size_t size) {
    constexpr uint8_t kSps = 7, kPps = 8;
    std::vector<NalUnit> sps, pps;
    for (const NalUnit &unit : NalUnits(data, size)) {
        const uint8_t type = unit.data[0] & 0x1F;
        // Bytes 1 to 3 are copied into the record, hence at least 4. Lengths are stored in 16
        // bits, and the SPS count in the low five bits of a byte, hence at most 31; one SPS gives
        // 0xE1.
        if (type == kSps && unit.size >= 4 && unit.size <= 0xFFFF && sps.size() < 31)
            sps.push_back(unit);
        else if (type == kPps && unit.size <= 0xFFFF && pps.size() < 255)
            pps.push_back(unit);
    }
    if (sps.empty() || pps.empty())
        return {};
    // Version 1; profile, compatibility and level as the first SPS says; 4-byte lengths.
    std::vector<uint8_t> record = {1, sps[0].data[1], sps[0].data[2], sps[0].data[3], 0xFF, uint8_t(0xE0 | sps.size())};
    for (const NalUnit &unit : sps) {
        PutU16(record, unit.size);
        record.insert(record.end(), unit.data, unit.data + unit.size);
    }
    record.push_back(uint8_t(pps.size()));
    for (const NalUnit &unit : pps) {
        PutU16(record, unit.size);
        record.insert(record.end(), unit.data, unit.data + unit.size);
    }
    return record;
}

std::vector<uint8_t> HevcConfiguration(const uint8_t *data, size_t size) {
    constexpr uint8_t kVps = 32, kSps = 33, kPps = 34;
    std::vector<NalUnit> sets[3];
    for (const NalUnit &unit : NalUnits(data, size)) {
        // The type sits in the six bits below the top one: a first byte of 0x42 gives 33, an SPS.
        const uint8_t type = (unit.data[0] >> 1) & 0x3F;
        if (type >= kVps && type <= kPps && unit.size >= 2 && unit.size <= 0xFFFF && sets[type - kVps].size() < 16)
            sets[type - kVps].push_back(unit);
    }
    if (sets[0].empty() || sets[kSps - kVps].empty() || sets[2].empty())
        return {};
    // The SPS's profile, tier and level: 12 bytes after its 2-byte header and the byte of sub-layers.
    const std::vector<uint8_t> sps = Unescaped(sets[kSps - kVps][0], 15);
    if (sps.size() < 15)
        return {};
    // The field holds the count less one. With sps[2] = 0x01, subLayers is 1 and nested is 1, and
    // the byte packed below is 8 + 4 + 3 = 0x0F.
    const uint8_t subLayers = uint8_t(((sps[2] >> 1) & 0x7) + 1);
    const uint8_t nested = sps[2] & 1;
    std::vector<uint8_t> record = {1};
    record.insert(record.end(), sps.begin() + 3, sps.begin() + 15);
    record.insert(record.end(), {0xF0, 0x00, 0xFC, 0xFD, 0xF8, 0xF8, 0x00, 0x00});
    record.push_back(uint8_t(subLayers << 3 | nested << 2 | 3));  // 4-byte lengths
    // The number of arrays that follow, which must match the passes of the loop below: VPS, SPS,
    // PPS.
    record.push_back(3);
    for (uint8_t type = kVps; type <= kPps; ++type) {
        const std::vector<NalUnit> &units = sets[type - kVps];
        record.push_back(uint8_t(0x80 | type));
        PutU16(record, units.size());
        for (const NalUnit &unit : units) {
            PutU16(record, unit.size);
            record.insert(record.end(), unit.data, unit.data + unit.size);
        }
    }
    return record;
}

}  // namespace qtimport
