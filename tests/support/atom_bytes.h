// Atom container images written byte by byte, for tests that check the layout the layer writes
// and feed it containers it did not write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fourcc.h"
#include "qt/quicktime.h"

namespace atom_bytes {

using Bytes = std::vector<uint8_t>;

inline void PutU32(Bytes &out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// One atom: header, then either data (no children) or the children's bytes.
inline Bytes Atom(uint32_t type, int32_t id, const Bytes &body, uint16_t childCount = 0) {
    Bytes out;
    PutU32(out, static_cast<uint32_t>(20 + body.size()));
    PutU32(out, type);
    PutU32(out, static_cast<uint32_t>(id));
    out.push_back(0);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(childCount >> 8));
    out.push_back(static_cast<uint8_t>(childCount));
    PutU32(out, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes U32Data(uint32_t value) {
    Bytes out;
    PutU32(out, value);
    return out;
}

inline Bytes Join(const std::vector<Bytes> &parts) {
    Bytes out;
    for (const Bytes &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The 10-byte header and a root ('sean', ID 1) holding the children.
inline Bytes Container(const std::vector<Bytes> &children) {
    Bytes out(10, 0);
    const Bytes root = Atom(0x7365616E, 1, Join(children), static_cast<uint16_t>(children.size()));
    out.insert(out.end(), root.begin(), root.end());
    return out;
}

inline Handle ToHandle(const Bytes &bytes) {
    Handle h = nullptr;
    PtrToHand(bytes.data(), &h, static_cast<Size>(bytes.size()));
    return h;
}

inline Bytes FromHandle(Handle h) { return Bytes(*h, *h + GetHandleSize(h)); }

using qztest::Code;

}  // namespace atom_bytes
