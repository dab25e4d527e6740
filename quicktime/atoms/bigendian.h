// Big-endian byte access for movie file atoms. The reader throws FormatError instead of reading past
// its end, so every parser can be written as straight-line code and still never overrun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace qtff {

using Bytes = std::vector<uint8_t>;

// The single error type for damaged or unsupported movie data.
struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr uint32_t fourcc(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

// Printable form of a four-character code; the copyright sign of text items shows as "©".
std::string fourcc_text(uint32_t code);

class Reader {
public:
    Reader(const uint8_t *data, size_t size, const char *what) : data_(data), size_(size), what_(what) {}

    size_t remaining() const { return size_ - pos_; }
    size_t position() const { return pos_; }

    const uint8_t *take(size_t count) {
        if (count > remaining())
            throw FormatError(std::string(what_) + ": needs " + std::to_string(count) + " bytes, " +
                              std::to_string(remaining()) + " left");
        const uint8_t *start = data_ + pos_;
        pos_ += count;
        return start;
    }
    void skip(size_t count) { take(count); }
    Bytes bytes(size_t count) {
        const uint8_t *start = take(count);
        return Bytes(start, start + count);
    }
    Bytes rest() { return bytes(remaining()); }

    uint8_t u8() { return *take(1); }
    uint16_t u16() {
        const uint8_t *p = take(2);
        return uint16_t(p[0] << 8 | p[1]);
    }
    uint32_t u24() {
        const uint8_t *p = take(3);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    uint32_t u32() {
        const uint8_t *p = take(4);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    uint64_t u64() {
        uint64_t high = u32();
        return high << 32 | u32();
    }
    int16_t s16() { return int16_t(u16()); }
    int32_t s32() { return int32_t(u32()); }
    int64_t s64() { return int64_t(u64()); }

    // An entry count read from the payload, refused when that many entries cannot fit in what is left,
    // so a damaged count never drives an allocation.
    uint32_t count(size_t entry_size) {
        uint32_t value = u32();
        if (entry_size != 0 && value > remaining() / entry_size)
            throw FormatError(std::string(what_) + ": count " + std::to_string(value) + " does not fit in " +
                              std::to_string(remaining()) + " bytes");
        return value;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    const char *what_;
};

inline void put_u8(Bytes &out, uint8_t value) { out.push_back(value); }
inline void put_u16(Bytes &out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}
inline void put_u24(Bytes &out, uint32_t value) {
    out.push_back(uint8_t(value >> 16));
    put_u16(out, uint16_t(value));
}
inline void put_u32(Bytes &out, uint32_t value) {
    put_u16(out, uint16_t(value >> 16));
    put_u16(out, uint16_t(value));
}
inline void put_u64(Bytes &out, uint64_t value) {
    put_u32(out, uint32_t(value >> 32));
    put_u32(out, uint32_t(value));
}
inline void put_bytes(Bytes &out, const Bytes &bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
inline void put_zeros(Bytes &out, size_t count) { out.insert(out.end(), count, 0); }

// Version byte and 24-bit flags that start most atoms.
struct VersionFlags {
    uint8_t version = 0;
    uint32_t flags = 0;
};
inline VersionFlags read_version_flags(Reader &in) {
    VersionFlags vf;
    vf.version = in.u8();
    vf.flags = in.u24();
    return vf;
}
inline void put_version_flags(Bytes &out, uint8_t version, uint32_t flags) {
    put_u8(out, version);
    put_u24(out, flags);
}

// How mvhd, tkhd and mdhd open: version and flags, creation and modification times, one 32-bit field
// (the time scale, or the track ID followed by `gap` reserved bytes) and the duration; the times and
// the duration take 32 bits in version 0 and 64 in version 1.
struct HeaderTimes {
    uint8_t version = 0;
    uint32_t flags = 0;
    uint64_t creation_time = 0;
    uint64_t modification_time = 0;
    uint32_t field = 0;
    uint64_t duration = 0;
};
inline HeaderTimes read_header_times(Reader &in, const char *atom, size_t gap) {
    HeaderTimes t;
    const VersionFlags vf = read_version_flags(in);
    t.version = vf.version;
    t.flags = vf.flags;
    if (t.version > 1)
        throw FormatError(std::string(atom) + ": unknown version " + std::to_string(t.version));
    const bool wide = t.version == 1;
    t.creation_time = wide ? in.u64() : in.u32();
    t.modification_time = wide ? in.u64() : in.u32();
    t.field = in.u32();
    in.skip(gap);
    t.duration = wide ? in.u64() : in.u32();
    return t;
}
// Version 1 when the header was version 1 or a value needs more than 32 bits.
inline void put_header_times(Bytes &out, const HeaderTimes &t, size_t gap) {
    const bool wide =
        t.version == 1 || t.duration > UINT32_MAX || t.creation_time > UINT32_MAX || t.modification_time > UINT32_MAX;
    put_version_flags(out, wide ? 1 : 0, t.flags);
    if (wide) {
        put_u64(out, t.creation_time);
        put_u64(out, t.modification_time);
    } else {
        put_u32(out, uint32_t(t.creation_time));
        put_u32(out, uint32_t(t.modification_time));
    }
    put_u32(out, t.field);
    put_zeros(out, gap);
    if (wide)
        put_u64(out, t.duration);
    else
        put_u32(out, uint32_t(t.duration));
}

// Display matrix a b u c d v x y w: 16.16 except u, v, w which are 2.30.
constexpr int32_t identity_matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
inline void read_matrix(Reader &in, int32_t (&matrix)[9]) {
    for (int32_t &value : matrix)
        value = in.s32();
}
inline void put_matrix(Bytes &out, const int32_t (&matrix)[9]) {
    for (int32_t value : matrix)
        put_u32(out, uint32_t(value));
}

// Text helpers for the dumps.
std::string fixed_text(double value);  // shortest decimal form
std::string matrix_text(const int32_t (&matrix)[9]);
std::string quoted(const std::string &text);  // printable, escaped, in quotes

}  // namespace qtff
