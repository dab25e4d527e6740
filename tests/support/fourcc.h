// Four-character codes from and to their text.
#pragma once

#include <cstdint>
#include <string>

namespace qztest {

constexpr uint32_t Code(const char *text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

inline std::string CodeText(uint32_t code) {
    return std::string{char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

}  // namespace qztest
