#include "quickdraw/packbits.h"

#include <cstring>

namespace qtdraw {

void PackBytes(const uint8_t *data, size_t count, std::vector<uint8_t> &out) {
    size_t i = 0;
    while (i < count) {
        size_t run = 1;
        while (i + run < count && run < 128 && data[i + run] == data[i])
            ++run;
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(data[i]);
            i += run;
            continue;
        }
        // A literal stretch lasts until a run of at least three identical bytes starts (a run of two
        // inside literals costs the same either way).
        size_t literal = 1;
        while (i + literal < count && literal < 128) {
            const size_t j = i + literal;
            if (j + 2 < count && data[j] == data[j + 1] && data[j] == data[j + 2])
                break;
            ++literal;
        }
        out.push_back(static_cast<uint8_t>(literal - 1));
        out.insert(out.end(), data + i, data + i + literal);
        i += literal;
    }
}

bool UnpackBits(const uint8_t *packed, size_t packedSize, size_t itemSize, uint8_t *out, size_t count) {
    // A run reaching past `count` is cut: some writers pad rows beyond what the reader needs.
    size_t in = 0, produced = 0;
    while (produced < count) {
        if (in >= packedSize)
            return false;
        const uint8_t control = packed[in++];
        if (control == 0x80)
            continue;
        const bool literal = control < 0x80;
        const size_t items = literal ? static_cast<size_t>(control) + 1 : 257 - static_cast<size_t>(control);
        const size_t inputBytes = literal ? items * itemSize : itemSize;
        if (inputBytes > packedSize - in)
            return false;
        const size_t kept = items < count - produced ? items : count - produced;
        if (literal) {
            std::memcpy(out + produced * itemSize, packed + in, kept * itemSize);
        } else {
            for (size_t k = 0; k < kept; ++k)
                std::memcpy(out + (produced + k) * itemSize, packed + in, itemSize);
        }
        in += inputBytes;
        produced += kept;
    }
    return true;
}

}  // namespace qtdraw
