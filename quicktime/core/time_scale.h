// Moving a time value between time scales (and rates): the product is formed in 128 bits so that no
// scale or rate the file format allows can overflow it, and the result is clamped to 64 bits.
#pragma once

#include <cstdint>

namespace qtcore {

using Wide = __int128;

enum class Rounding { kDown, kUp };  // toward minus or plus infinity

// value * multiplier / divisor (divisor non-zero), rounded as asked.
inline int64_t ScaleTime(Wide value, Wide multiplier, Wide divisor, Rounding rounding = Rounding::kDown) {
    const Wide product = value * multiplier;
    Wide quotient = product / divisor;
    if (product % divisor != 0) {
        const bool negative = (product < 0) != (divisor < 0);
        if (rounding == Rounding::kDown && negative)
            quotient -= 1;
        else if (rounding == Rounding::kUp && !negative)
            quotient += 1;
    }
    if (quotient > INT64_MAX)
        return INT64_MAX;
    if (quotient < INT64_MIN)
        return INT64_MIN;
    return int64_t(quotient);
}

}  // namespace qtcore
