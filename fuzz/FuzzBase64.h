#pragma once
// Standard base64 with padding, to write back what the parsers read: a text they take must be
// the one spelling of its bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace klx::fuzz {

inline std::string Base64(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            text += kDigits[(n >> shift) & 0x3F];
    }
    if (i + 1 == bytes.size()) {
        const uint32_t n = bytes[i] << 16;
        text += kDigits[(n >> 18) & 0x3F];
        text += kDigits[(n >> 12) & 0x3F];
        text += "==";
    } else if (i + 2 == bytes.size()) {
        const uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        text += kDigits[(n >> 18) & 0x3F];
        text += kDigits[(n >> 12) & 0x3F];
        text += kDigits[(n >> 6) & 0x3F];
        text += '=';
    }
    return text;
}

} // namespace klx::fuzz
