// Big-endian bytes, the order of every structure the layer reads and writes: one reader, which either
// throws FormatError or latches a failure (and yields zeros) when a read would pass its end, and one
// writer that appends to a byte vector. Fixed fields at known offsets use Load/Store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qtcore {

using Bytes = std::vector<uint8_t>;

// The single error type for damaged or unsupported data.
struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline uint16_t LoadU16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t LoadU32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void StoreU16(uint8_t *p, uint32_t value) {
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}
inline void StoreU32(uint8_t *p, uint32_t value) {
    StoreU16(p, value >> 16);
    StoreU16(p + 2, value);
}
inline void StoreU64(uint8_t *p, uint64_t value) {
    StoreU32(p, uint32_t(value >> 32));
    StoreU32(p + 4, uint32_t(value));
}

// Little-endian fields, for the one foreign structure the layer reads (packed Windows DIBs).
inline uint16_t LoadLe16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t LoadLe32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void StoreLe32(uint8_t *p, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

class ByteReader {
public:
    // Latching: a read past the end fails the reader, which then yields zeros and null.
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    // Throwing: a read past the end throws FormatError naming `what`.
    ByteReader(const uint8_t *data, size_t size, const char *what) : data_(data), size_(size), what_(what) {}

    size_t Remaining() const { return failed_ ? 0 : size_ - pos_; }
    size_t Position() const { return pos_; }
    bool Failed() const { return failed_; }

    // Pointer to the next `count` bytes, consumed; null when they are not all there.
    const uint8_t *Take(size_t count) {
        if (failed_ || count > size_ - pos_) {
            Fail(count);
            return nullptr;
        }
        const uint8_t *start = data_ + pos_;
        pos_ += count;
        return start;
    }
    bool Skip(size_t count) { return Take(count) != nullptr; }
    Bytes Read(size_t count) {
        const uint8_t *start = Take(count);
        return start ? Bytes(start, start + count) : Bytes();
    }
    Bytes Rest() { return Read(Remaining()); }

    uint8_t U8() {
        const uint8_t *p = Take(1);
        return p ? p[0] : 0;
    }
    uint16_t U16() {
        const uint8_t *p = Take(2);
        return p ? LoadU16(p) : 0;
    }
    uint32_t U24() {
        const uint8_t *p = Take(3);
        return p ? uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2] : 0;
    }
    uint32_t U32() {
        const uint8_t *p = Take(4);
        return p ? LoadU32(p) : 0;
    }
    uint64_t U64() {
        const uint64_t high = U32();
        return high << 32 | U32();
    }
    int16_t S16() { return int16_t(U16()); }
    int32_t S32() { return int32_t(U32()); }
    int64_t S64() { return int64_t(U64()); }

    // An entry count read from the data, refused when that many entries cannot fit in what is left,
    // so a damaged count never drives an allocation.
    uint32_t Count(size_t entrySize) {
        const uint32_t value = U32();
        if (entrySize != 0 && value > Remaining() / entrySize) {
            if (what_ != nullptr)
                throw FormatError(std::string(what_) + ": count " + std::to_string(value) + " does not fit in " +
                                  std::to_string(Remaining()) + " bytes");
            failed_ = true;
            return 0;
        }
        return value;
    }

private:
    void Fail(size_t count) {
        if (what_ != nullptr)
            throw FormatError(std::string(what_) + ": needs " + std::to_string(count) + " bytes, " +
                              std::to_string(size_ - pos_) + " left");
        failed_ = true;
    }

    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    const char *what_ = nullptr;
    bool failed_ = false;
};

inline void PutU8(Bytes &out, uint8_t value) { out.push_back(value); }
inline void PutU16(Bytes &out, uint32_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}
inline void PutU24(Bytes &out, uint32_t value) {
    out.push_back(uint8_t(value >> 16));
    PutU16(out, value & 0xFFFF);
}
inline void PutU32(Bytes &out, uint32_t value) {
    PutU16(out, value >> 16);
    PutU16(out, value & 0xFFFF);
}
inline void PutU64(Bytes &out, uint64_t value) {
    PutU32(out, uint32_t(value >> 32));
    PutU32(out, uint32_t(value));
}
inline void PutBytes(Bytes &out, const uint8_t *data, size_t count) { out.insert(out.end(), data, data + count); }
inline void PutBytes(Bytes &out, const Bytes &bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
inline void PutZeros(Bytes &out, size_t count) { out.insert(out.end(), count, 0); }
inline void PadToEven(Bytes &out) {
    if (out.size() % 2 != 0)
        out.push_back(0);
}

}  // namespace qtcore
