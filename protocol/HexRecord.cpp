/*
 * Converts bootloader records to upper-case Intel HEX lines and back, and also computes a checksum
 * over raw hex text. Encode and Decode both work on one HexCodec's record array and line string,
 * so each caller keeps its own codec. SetRequest fills the record for a one-byte request, ready
 * for Encode.
 */
#include "protocol/HexRecord.h"

namespace klx {

// Only '0'-'9' and 'A'-'F' are accepted; a lower-case letter returns false, and on false value is
// left untouched.
bool HexDigitValue(char c, uint8_t& value) {
    if (c >= '0' && c <= '9') {
        value = static_cast<uint8_t>(c - '0');
        return true;
    }
    if (c >= 'A' && c <= 'F') {
        value = static_cast<uint8_t>(c - 'A' + 10);
        return true;
    }
    return false;
}

char HexDigitChar(int32_t value) {
    return "0123456789ABCDEF"[value & 0x0F];
}

// Checksum of the first pairs digit pairs of text, tolerant of bad characters: a non-digit takes
// the last valid digit's value, or 0 before any. Example: "1G" reads as 0x11, so the result is
// 0xEF.
uint8_t HexTextChecksum(const char* text, int32_t pairs) {
    uint8_t sum = 0;
    uint8_t last = 0; // a non-digit counts as the last valid digit read before it
    for (int32_t i = 0; i < pairs; ++i) {
        uint8_t hi = last, lo;
        if (HexDigitValue(text[2 * i], hi))
            last = hi;
        else
            hi = last;
        lo = last;
        if (HexDigitValue(text[2 * i + 1], lo))
            last = lo;
        else
            lo = last;
        sum = static_cast<uint8_t>(sum + hi * 16 + lo);
    }
    return static_cast<uint8_t>(0 - sum);
}

bool HexCodec::Encode() {
    line.assign(1, ':');
    const uint8_t count = record[0];
    if (count > 64)
        return false;
    line.reserve(2 * count + 11);
    uint8_t sum = 0;
    // Covers count, both address bytes, type and the data. Example: SetRequest(0, 5, 0x31) gives
    // 01 00 00 05 31, sum 0x37, checksum 0xC9, line ":0100000531C9", which is 2*1+11 characters.
    for (int i = 0; i < count + 4; ++i) {
        line += HexDigitChar(record[i] >> 4);
        line += HexDigitChar(record[i]);
        sum = static_cast<uint8_t>(sum + record[i]);
    }
    const uint8_t checksum = static_cast<uint8_t>(0 - sum);
    line += HexDigitChar(checksum >> 4);
    line += HexDigitChar(checksum);
    return true;
}

bool HexCodec::Decode() {
    const std::string& text = line;
    if (text.size() < 11 || text[0] != ':')
        return false;
    uint8_t hi, lo;
    if (!HexDigitValue(text[1], hi) || !HexDigitValue(text[2], lo))
        return false;
    const int count = hi * 16 + lo;
    record[0] = static_cast<uint8_t>(count); // stored before it is tested
    if (count > 64 || text.size() != static_cast<size_t>(2 * count + 11))
        return false;
    for (int k = 1; k <= count + 4; ++k) {
        if (!HexDigitValue(text[2 * k + 1], hi) || !HexDigitValue(text[2 * k + 2], lo))
            return false;
        record[k] = static_cast<uint8_t>(hi * 16 + lo);
    }
    uint8_t sum = 0;
    // Adds all count+5 bytes, checksum included, so a correct record totals zero mod 256.
    for (int k = 0; k <= count + 4; ++k)
        sum = static_cast<uint8_t>(sum + record[k]);
    return sum == 0;
}

void HexCodec::SetRequest(uint16_t address, uint8_t type, uint8_t data) {
    record[0] = 1;
    record[1] = static_cast<uint8_t>(address >> 8);
    record[2] = static_cast<uint8_t>(address & 0xFF);
    record[3] = type;
    record[4] = data;
}

} // namespace klx
