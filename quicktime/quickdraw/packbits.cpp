#include "quickdraw/packbits.h"

#include <cstring>

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#endif

namespace qtquickdraw {

namespace {

// The first position in [from, to) where three identical bytes start, or `to`; every position
// before `to` must have two bytes after it in `data[0, count)`.
size_t FindTriple(const uint8_t *data, size_t from, size_t to, size_t count) {
    size_t j = from;
#if defined(__SSE2__) && defined(__GNUC__)
    // Sixteen positions at a time: lane k is set where bytes k, k+1 and k+2 agree.
    while (j < to && j + 18 <= count) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + j + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + j + 2));
        const int agree = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(a, c)));
        if (agree != 0) {
            j += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(agree)));
            return j < to ? j : to;
        }
        j += 16;
    }
#elif defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight positions at a time: byte k of `differs` is zero exactly where bytes k, k+1, k+2 agree,
    // and the lowest flagged byte of the zero-byte test is always a true zero.
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    while (j < to && j + 10 <= count) {
        uint64_t a, b, c;
        std::memcpy(&a, data + j, 8);
        std::memcpy(&b, data + j + 1, 8);
        std::memcpy(&c, data + j + 2, 8);
        const uint64_t differs = (a ^ b) | (a ^ c);
        const uint64_t zero = (differs - kOnes) & ~differs & kHighs;
        if (zero != 0) {
            j += static_cast<size_t>(__builtin_ctzll(zero)) / 8;
            return j < to ? j : to;
        }
        j += 8;
    }
#endif
    for (; j < to; ++j)
        if (data[j] == data[j + 1] && data[j] == data[j + 2])
            return j;
    return to;
}

}  // namespace

size_t PackBytes(const uint8_t *data, size_t count, uint8_t *out) {
    uint8_t *const start = out;
    // Three identical bytes can only start before here.
    const size_t tripleEnd = count > 2 ? count - 2 : 0;
    size_t i = 0;
    while (i < count) {
        const size_t limit = count - i < 128 ? count : i + 128;
        size_t end = i + 1;
        while (end < limit && data[end] == data[i])
            ++end;
        if (end - i >= 2) {
            *out++ = static_cast<uint8_t>(257 - (end - i));
            *out++ = data[i];
            i = end;
            continue;
        }
        // A literal stretch lasts until a run of at least three identical bytes starts (a run of two
        // inside literals costs the same either way).
        const size_t searchEnd = limit < tripleEnd ? limit : tripleEnd;
        const size_t stop = i + 1 < searchEnd ? FindTriple(data, i + 1, searchEnd, count) : searchEnd;
        const size_t literal = (stop < searchEnd ? stop : limit) - i;
        *out++ = static_cast<uint8_t>(literal - 1);
        std::memcpy(out, data + i, literal);
        out += literal;
        i += literal;
    }
    return static_cast<size_t>(out - start);
}

void PackBytes(const uint8_t *data, size_t count, std::vector<uint8_t> &out) {
    const size_t before = out.size();
    out.resize(before + PackedSizeBound(count));
    out.resize(before + PackBytes(data, count, out.data() + before));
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
        if (out != nullptr && literal) {
            std::memcpy(out + produced * itemSize, packed + in, kept * itemSize);
        } else if (out != nullptr && itemSize == 1) {
            std::memset(out + produced, packed[in], kept);
        } else if (out != nullptr) {
            for (size_t k = 0; k < kept; ++k)
                std::memcpy(out + (produced + k) * itemSize, packed + in, itemSize);
        }
        in += inputBytes;
        produced += kept;
    }
    return true;
}

}  // namespace qtquickdraw
