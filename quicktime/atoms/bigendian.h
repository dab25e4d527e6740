// Big-endian fields of movie file atoms. Atom parsers use the throwing reader, so every parser can be
// written as straight-line code and still never overrun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace qtatoms {

using qtcore::Bytes;
using qtcore::FormatError;
using qtcore::PutBytes;
using qtcore::PutU16;
using qtcore::PutU24;
using qtcore::PutU32;
using qtcore::PutU64;
using qtcore::PutU8;
using qtcore::PutZeros;
using Reader = qtcore::ByteReader;

constexpr uint32_t FourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

// Printable form of a four-character code; the copyright sign of text items shows as "©".
std::string FourCCText(uint32_t code);

// Version byte and 24-bit flags that start most atoms.
struct VersionFlags {
    uint8_t version = 0;
    uint32_t flags = 0;
};
inline VersionFlags ReadVersionFlags(Reader &in) {
    VersionFlags vf;
    vf.version = in.U8();
    vf.flags = in.U24();
    return vf;
}
inline void PutVersionFlags(Bytes &out, uint8_t version, uint32_t flags) {
    PutU8(out, version);
    PutU24(out, flags);
}

// How mvhd, tkhd and mdhd open: version and flags, creation and modification times, one 32-bit field
// (the time scale, or the track ID followed by `gap` reserved bytes) and the duration; the times and
// the duration take 32 bits in version 0 and 64 in version 1.
struct HeaderTimes {
    uint8_t version = 0;
    uint32_t flags = 0;
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t field = 0;
    uint64_t duration = 0;
};
inline HeaderTimes ReadHeaderTimes(Reader &in, const char *atom, size_t gap) {
    HeaderTimes t;
    const VersionFlags vf = ReadVersionFlags(in);
    t.version = vf.version;
    t.flags = vf.flags;
    if (t.version > 1)
        throw FormatError(std::string(atom) + ": unknown version " + std::to_string(t.version));
    const bool wide = t.version == 1;
    t.creationTime = wide ? in.U64() : in.U32();
    t.modificationTime = wide ? in.U64() : in.U32();
    t.field = in.U32();
    in.Skip(gap);
    t.duration = wide ? in.U64() : in.U32();
    return t;
}
// Version 1 when the header was version 1 or a value needs more than 32 bits.
inline void PutHeaderTimes(Bytes &out, const HeaderTimes &t, size_t gap) {
    const bool wide =
        t.version == 1 || t.duration > UINT32_MAX || t.creationTime > UINT32_MAX || t.modificationTime > UINT32_MAX;
    PutVersionFlags(out, wide ? 1 : 0, t.flags);
    if (wide) {
        PutU64(out, t.creationTime);
        PutU64(out, t.modificationTime);
    } else {
        PutU32(out, uint32_t(t.creationTime));
        PutU32(out, uint32_t(t.modificationTime));
    }
    PutU32(out, t.field);
    PutZeros(out, gap);
    if (wide)
        PutU64(out, t.duration);
    else
        PutU32(out, uint32_t(t.duration));
}

// Display matrix a b u c d v x y w: 16.16 except u, v, w which are 2.30.
constexpr int32_t kIdentityMatrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
inline void ReadMatrix(Reader &in, int32_t (&matrix)[9]) {
    for (int32_t &value : matrix)
        value = in.S32();
}
inline void PutMatrix(Bytes &out, const int32_t (&matrix)[9]) {
    for (int32_t value : matrix)
        PutU32(out, uint32_t(value));
}

// Text helpers for the dumps.
std::string FixedText(double value);  // shortest decimal form
std::string MatrixText(const int32_t (&matrix)[9]);
std::string Quoted(const std::string &text);  // printable, escaped, in quotes

}  // namespace qtatoms
