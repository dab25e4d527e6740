// Big-endian byte streams for the picture format: a bounds-checked reader that never reads past its
// end (a failed read latches `failed` and yields zeros) and an appending writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qtcore {

struct ByteReader {
    const uint8_t *data;
    size_t size;
    size_t offset = 0;
    bool failed = false;

    size_t Remaining() const { return failed ? 0 : size - offset; }
    bool Skip(size_t count) {
        if (failed || count > size - offset) {
            failed = true;
            return false;
        }
        offset += count;
        return true;
    }
    // Pointer to the next `count` bytes, consumed; null (and failed) when they are not all there.
    const uint8_t *Take(size_t count) {
        const uint8_t *start = data + offset;
        return Skip(count) ? start : nullptr;
    }
    uint8_t U8() {
        const uint8_t *p = Take(1);
        return p ? p[0] : 0;
    }
    uint16_t U16() {
        const uint8_t *p = Take(2);
        return p ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
    }
    int16_t S16() { return static_cast<int16_t>(U16()); }
    uint32_t U32() {
        const uint8_t *p = Take(4);
        return p ? static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3] : 0;
    }
};

struct ByteWriter {
    std::vector<uint8_t> bytes;

    void U8(uint8_t value) { bytes.push_back(value); }
    void U16(uint32_t value) {
        bytes.push_back(static_cast<uint8_t>(value >> 8));
        bytes.push_back(static_cast<uint8_t>(value));
    }
    void U32(uint32_t value) {
        U16(value >> 16);
        U16(value & 0xFFFF);
    }
    void Append(const uint8_t *data, size_t count) { bytes.insert(bytes.end(), data, data + count); }
    void PadToEven() {
        if (bytes.size() % 2 != 0)
            bytes.push_back(0);
    }
};

}  // namespace qtcore
